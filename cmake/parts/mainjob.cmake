# The main job (scripts/main-job.sh) on every example, against this build's tools, and the
# README's commands (scripts/readme-commands.py). They run the release tools in other processes:
# release builds only. The runtime and the tools are made by deferred calls of other fragments,
# so this one defers once more to run after them.
function(tl_main_job_tests)
  if(TESSALOOM_SANITIZE OR TESSALOOM_TSAN OR TESSALOOM_FUZZ)
    return()
  endif()
  if(NOT (TARGET tessaloom AND TARGET tessaloom-bundle AND TARGET tessaloom-host AND TARGET tessaloom-project))
    return()
  endif()
  add_test(NAME main_job_examples
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/scripts/main_job_test.py
      ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(main_job_examples PROPERTIES LABELS tools TIMEOUT 300)
  add_test(NAME readme_commands
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/readme-commands.py
      ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(readme_commands PROPERTIES LABELS tools TIMEOUT 300)
endfunction()
function(tl_main_job_defer_again)
  cmake_language(DEFER CALL tl_main_job_tests)
endfunction()
cmake_language(DEFER CALL tl_main_job_defer_again)
