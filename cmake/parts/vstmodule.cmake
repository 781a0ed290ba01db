# The pass-through test plug-in of the "VST Plugin" module tests, beside the other test
# plug-ins (vst.cmake defines the function and the folder).
tessaloom_add_vst_plugin(tl_test_passthru LIBRARIES tessaloom_vst_layer
  OUTPUT_DIRECTORY ${TL_TEST_PLUGIN_DIR}
  SOURCES ${CMAKE_SOURCE_DIR}/tests/data/vst-plugins/TestPassThrough.cpp)

cmake_language(DEFER CALL tl_vst_module_test_dependencies)
function(tl_vst_module_test_dependencies)
  foreach(area modules document shell tools hosting)
    if(TARGET test_${area})
      add_dependencies(test_${area} tl_test_passthru tl_test_synth)
    endif()
  endforeach()
endfunction()
