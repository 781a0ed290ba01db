# The pass-through test plug-in of the "VST Plugin" module tests, beside the other test
# plug-ins (vst.cmake defines the function and the folder).
tessaloom_add_vst_plugin(tl_test_passthru LIBRARIES tessaloom_vst_layer
  OUTPUT_DIRECTORY ${TL_TEST_PLUGIN_DIR}
  SOURCES ${CMAKE_SOURCE_DIR}/tests/data/vst-plugins/TestPassThrough.cpp)
# The same plug-in with three parameters.
tessaloom_add_vst_plugin(tl_test_three_params LIBRARIES tessaloom_vst_layer
  OUTPUT_DIRECTORY ${TL_TEST_PLUGIN_DIR}
  SOURCES ${CMAKE_SOURCE_DIR}/tests/data/vst-plugins/TestPassThrough.cpp)
target_compile_definitions(tl_test_three_params PRIVATE TL_PASSTHROUGH_PARAMS=3)
# The same plug-in with an editor that asks for its size once open.
tessaloom_add_vst_plugin(tl_test_growing_editor LIBRARIES tessaloom_vst_layer
  OUTPUT_DIRECTORY ${TL_TEST_PLUGIN_DIR}
  SOURCES ${CMAKE_SOURCE_DIR}/tests/data/vst-plugins/TestPassThrough.cpp)
target_compile_definitions(tl_test_growing_editor PRIVATE TL_PASSTHROUGH_GROWING_EDITOR=1)
# The same plug-in with an editor that records the threads of the editor calls.
tessaloom_add_vst_plugin(tl_test_editor_threads LIBRARIES tessaloom_vst_layer
  OUTPUT_DIRECTORY ${TL_TEST_PLUGIN_DIR}
  SOURCES ${CMAKE_SOURCE_DIR}/tests/data/vst-plugins/TestPassThrough.cpp)
target_compile_definitions(tl_test_editor_threads PRIVATE TL_PASSTHROUGH_EDITOR=1)
# The same plug-in printing to standard output as it loads, works and closes.
tessaloom_add_vst_plugin(tl_test_chatty LIBRARIES tessaloom_vst_layer
  OUTPUT_DIRECTORY ${TL_TEST_PLUGIN_DIR}
  SOURCES ${CMAKE_SOURCE_DIR}/tests/data/vst-plugins/TestPassThrough.cpp)
target_compile_definitions(tl_test_chatty PRIVATE TL_PASSTHROUGH_CHATTY=1)

cmake_language(DEFER CALL tl_vst_module_test_dependencies)
function(tl_vst_module_test_dependencies)
  foreach(area modules document shell tools hosting)
    if(TARGET test_${area})
      add_dependencies(test_${area} tl_test_passthru tl_test_three_params tl_test_growing_editor tl_test_editor_threads tl_test_chatty ${TL_TEST_PLUGINS})
    endif()
  endforeach()
endfunction()

# Ardour with a project that hosts Debian's 3 Band EQ as a module (examples/hosted-effect.json).
# Skipped (exit 77) without Ardour or the plug-in; release builds only, like the other
# Ardour tests.
cmake_language(DEFER CALL tl_vst_module_e2e_test)
function(tl_vst_module_e2e_test)
  if(TESSALOOM_SANITIZE OR TESSALOOM_TSAN OR TESSALOOM_FUZZ)
    return()
  endif()
  if(TARGET tessaloom AND TARGET tessaloom-bundle AND TARGET tessaloom-project)
    add_test(NAME e2e_ardour_hosted_example
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/example-e2e.sh
        $<TARGET_FILE:tessaloom-project> $<TARGET_FILE:tessaloom-bundle> $<TARGET_FILE:tessaloom>
        ${CMAKE_BINARY_DIR}/e2e/ardour-hosted-example hosted)
    set_tests_properties(e2e_ardour_hosted_example PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS e2e
      RESOURCE_LOCK ardour)
  endif()
endfunction()

# Plug-ins that take their host down as they load (a crash, an abort, exit(0), a hang), for the
# tools that look at hosted plug-ins.
foreach(way crash abort exit hang)
  tessaloom_add_vst_plugin(tl_test_load_${way} LIBRARIES tessaloom_vst_layer
    OUTPUT_DIRECTORY ${TL_TEST_PLUGIN_DIR}
    SOURCES ${CMAKE_SOURCE_DIR}/tests/data/vst-plugins/TestBadLoad.cpp)
  string(TOUPPER ${way} way_upper)
  target_compile_definitions(tl_test_load_${way} PRIVATE TL_BAD_LOAD_${way_upper}=1)
endforeach()
cmake_language(DEFER CALL tl_bad_load_test_dependencies)
function(tl_bad_load_test_dependencies)
  if(TARGET test_tools)
    add_dependencies(test_tools tl_test_load_crash tl_test_load_abort tl_test_load_exit tl_test_load_hang)
  endif()
endfunction()
