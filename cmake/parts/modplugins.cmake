# Module plug-ins: the XML module descriptions read through pugixml, and the test module
# plug-in files (one of each form) that tests/modules load from the build folder.
# The static library where there is one (Debian ships it, position-independent): a plug-in
# then needs no libpugixml on the machine that loads it.
find_library(TL_PUGIXML_LIBRARY_FILE NAMES libpugixml.a pugixml REQUIRED)
target_link_libraries(tessaloom_modules_objects PUBLIC ${TL_PUGIXML_LIBRARY_FILE})
target_link_libraries(tessaloom_core PUBLIC ${TL_PUGIXML_LIBRARY_FILE})

set(TL_TEST_MODULE_PLUGINS sdk2_make_module older_main sdk3_module)
foreach(module ${TL_TEST_MODULE_PLUGINS})
  add_library(tl_plugin_${module} MODULE ${CMAKE_SOURCE_DIR}/tests/data/plugins/${module}.cpp)
  target_include_directories(tl_plugin_${module} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(tl_plugin_${module} PRIVATE -fvisibility=hidden)
  set_target_properties(tl_plugin_${module} PROPERTIES PREFIX "" OUTPUT_NAME "tl_${module}"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/module-plugins)
endforeach()
# The SDK3 test module's window GUI opens X windows of its own.
target_link_libraries(tl_plugin_sdk3_module PRIVATE PkgConfig::TL_X11)
# The SDK2 form whose makeModule throws, for the refusal of such a file.
add_library(tl_plugin_sdk2_throwing MODULE ${CMAKE_SOURCE_DIR}/tests/data/plugins/sdk2_make_module.cpp)
target_include_directories(tl_plugin_sdk2_throwing PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(tl_plugin_sdk2_throwing PRIVATE -fvisibility=hidden)
target_compile_definitions(tl_plugin_sdk2_throwing PRIVATE TL_TEST_MAKE_MODULE_THROWS=1)
set_target_properties(tl_plugin_sdk2_throwing PROPERTIES PREFIX "" OUTPUT_NAME "tl_sdk2_throwing"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/module-plugins)
list(APPEND TL_TEST_MODULE_PLUGINS sdk2_throwing)
function(tl_module_plugin_dependencies)
  foreach(t test_modules test_tools)
    if(TARGET ${t})
      foreach(module ${TL_TEST_MODULE_PLUGINS})
        add_dependencies(${t} tl_plugin_${module})
      endforeach()
      add_dependencies(${t} tl_registry_module_plain)
      target_compile_definitions(${t} PRIVATE TL_MODULE_PLUGIN_DIR="${CMAKE_BINARY_DIR}/module-plugins"
        TL_REGISTRY_MODULE_DIR="${CMAKE_BINARY_DIR}/registry-modules")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL tl_module_plugin_dependencies)
