# The runtime shared object tessaloom.so (exports exactly VSTPluginMain and main) and the
# tool that makes a plug-in from it and a project file. Deferred to the end of the directory:
# the plug-in function comes from the vst fragment, which is included after this one.

function(tl_shell_targets)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/shell/entry/VstPluginMain.cc PROPERTIES LANGUAGE CXX)
  tessaloom_add_vst_plugin(tessaloom
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    SOURCES ${CMAKE_SOURCE_DIR}/shell/entry/VstPluginMain.cc)

  add_executable(tessaloom-bundle ${CMAKE_SOURCE_DIR}/tools/tessaloom-bundle/main.cpp)
  # A JSON description given to the tool is compiled with the project tool's library.
  target_link_libraries(tessaloom-bundle PRIVATE tessaloom_core tessaloom_project_tool)
  target_compile_definitions(tessaloom-bundle PRIVATE TL_DEFAULT_RUNTIME="$<TARGET_FILE:tessaloom>")

  # test_shell loads the bundled plug-in through the host tool.
  if(TARGET test_shell)
    add_dependencies(test_shell tessaloom tessaloom-bundle tessaloom-host)
  endif()
endfunction()
cmake_language(DEFER CALL tl_shell_targets)
