# The monkey run (scripts/monkey.py): random clicks, drags, wheel turns and keys on every
# example's editor, in the sanitizer build only, briefly (eight gestures an example, four
# examples at once); the command of longer runs by hand is in docs/architecture.md. Deferred as the main job's
# tests are: the runtime and the tools are made by deferred calls of other fragments.
function(tl_monkey_test)
  if(NOT TESSALOOM_SANITIZE)
    return()
  endif()
  if(NOT (TARGET tessaloom AND TARGET tessaloom-bundle AND TARGET tessaloom-host))
    return()
  endif()
  add_test(NAME monkey_examples
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/monkey.py ${CMAKE_BINARY_DIR}
      --seed 72 --gestures 8 --gap 120 --jobs 4)
  set_tests_properties(monkey_examples PROPERTIES LABELS tools TIMEOUT 400)
endfunction()
function(tl_monkey_defer_again)
  cmake_language(DEFER CALL tl_monkey_test)
endfunction()
cmake_language(DEFER CALL tl_monkey_defer_again)
