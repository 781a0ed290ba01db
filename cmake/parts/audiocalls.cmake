# The LD_PRELOAD library of the audio-thread call test (tests/tools/e2e_audio_thread_calls_test):
# it counts allocations, locks, waits and system calls inside a plug-in's audio entry points.
# Release builds only: a sanitizer runtime must come first in the process.
if(NOT TESSALOOM_SANITIZE AND NOT TESSALOOM_TSAN)
  add_library(tl_audio_call_counter MODULE ${CMAKE_SOURCE_DIR}/tests/data/audio_call_counter.c)
  target_link_libraries(tl_audio_call_counter PRIVATE ${CMAKE_DL_LIBS})
  # Its functions take the place of the C library's: they must be exported.
  set_target_properties(tl_audio_call_counter PROPERTIES C_VISIBILITY_PRESET default)
  function(tl_audio_calls_links)
    if(TARGET test_tools)
      add_dependencies(test_tools tl_audio_call_counter)
      target_compile_definitions(test_tools PRIVATE TL_AUDIO_CALL_COUNTER="$<TARGET_FILE:tl_audio_call_counter>")
    endif()
  endfunction()
  cmake_language(DEFER CALL tl_audio_calls_links)
endif()
