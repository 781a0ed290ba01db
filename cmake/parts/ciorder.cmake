# A parallel ctest starts tests in falling COST until it has timings of its own. The Ardour
# tests take a lock and run one after another, and the vectoriser check compiles several
# files: they go first, so that a fresh build's test run does not end with them alone. The
# tests are made by deferred calls of other fragments, so this one defers once more.
function(tl_ciorder_costs)
  foreach(test e2e_ardour_third_party e2e_ardour_example e2e_ardour_saw_example
               e2e_ardour_poly_example e2e_ardour_hosted_example e2e_ardour_song e2e_ardour_panel_gui
               e2e_ardour_touch_program
               vectorised_loops)
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES COST 1000)
    endif()
  endforeach()
endfunction()
function(tl_ciorder_defer_again)
  cmake_language(DEFER CALL tl_ciorder_costs)
endfunction()
cmake_language(DEFER CALL tl_ciorder_defer_again)
