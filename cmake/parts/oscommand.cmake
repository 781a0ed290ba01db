# A stand-in program for the "OS Command" tests: it records its arguments, working folder and
# open descriptors. The test executables are made after the fragments, so the link to them is
# added at the end.
add_executable(tl_record_launch ${CMAKE_SOURCE_DIR}/tests/data/record_launch.c)
function(tl_record_launch_links)
  if(TARGET test_modules)
    add_dependencies(test_modules tl_record_launch)
    target_compile_definitions(test_modules PRIVATE TL_RECORD_LAUNCH="$<TARGET_FILE:tl_record_launch>")
  endif()
endfunction()
cmake_language(DEFER CALL tl_record_launch_links)
