# Module files for the module registry's scan tests (tests/data/registry). The tests find them
# in the build folder and copy them under module-file names (.tlp).
foreach(module module_with_properties module_sdk3 module_plain)
  add_library(tl_registry_${module} MODULE ${CMAKE_SOURCE_DIR}/tests/data/registry/${module}.cpp)
  set_target_properties(tl_registry_${module} PROPERTIES PREFIX "" OUTPUT_NAME "registry_${module}"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/registry-modules)
endforeach()
# The test executables are made after the fragments, so the dependency is added at the end.
function(tl_registry_module_dependencies)
  if(TARGET test_registry)
    add_dependencies(test_registry tl_registry_module_with_properties tl_registry_module_sdk3 tl_registry_module_plain)
  endif()
endfunction()
cmake_language(DEFER CALL tl_registry_module_dependencies)
