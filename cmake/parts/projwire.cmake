# The end-to-end test of the tool chain (project tool -> bundle -> host render) needs the
# paths of the runtime, the bundle tool and the host tool. Those targets are made by deferred
# calls of other fragments, so this one defers once more to run after them.
function(tl_projwire_test_links)
  if(TARGET test_tools AND TARGET tessaloom AND TARGET tessaloom-bundle AND TARGET tessaloom-host)
    add_dependencies(test_tools tessaloom tessaloom-bundle tessaloom-host)
    target_compile_definitions(test_tools PRIVATE
      TL_RUNTIME_SO="$<TARGET_FILE:tessaloom>"
      TL_BUNDLE_TOOL="$<TARGET_FILE:tessaloom-bundle>"
      TL_HOST_TOOL="$<TARGET_FILE:tessaloom-host>")
  endif()
endfunction()
function(tl_projwire_defer_again)
  cmake_language(DEFER CALL tl_projwire_test_links)
endfunction()
cmake_language(DEFER CALL tl_projwire_defer_again)
