# test_shell runs the real runtime: the instance test compiles an example project with the
# project tool, bundles it with tessaloom.so and loads the plug-in in process. Those targets
# are made by deferred calls of other fragments, so this one defers once more to run after.
function(tl_shellrest_test_links)
  if(TARGET test_shell AND TARGET tessaloom AND TARGET tessaloom-bundle AND TARGET tessaloom-project)
    add_dependencies(test_shell tessaloom tessaloom-bundle tessaloom-project)
    target_compile_definitions(test_shell PRIVATE
      TL_RUNTIME_SO="$<TARGET_FILE:tessaloom>"
      TL_BUNDLE_TOOL="$<TARGET_FILE:tessaloom-bundle>"
      TL_PROJECT_TOOL="$<TARGET_FILE:tessaloom-project>"
      TL_EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
  endif()
endfunction()
function(tl_shellrest_defer_again)
  cmake_language(DEFER CALL tl_shellrest_test_links)
endfunction()
cmake_language(DEFER CALL tl_shellrest_defer_again)
