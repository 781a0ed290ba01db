# The LD_PRELOAD library of the audio-thread call test (tests/tools/e2e_audio_thread_calls_test):
# it counts allocations, locks, waits and system calls inside a plug-in's audio entry points.
# Release builds only: a sanitizer runtime must come first in the process (and owns the
# functions the in-process counter replaces).
if(NOT TESSALOOM_SANITIZE AND NOT TESSALOOM_TSAN)
  add_library(tl_audio_call_counter MODULE ${CMAKE_SOURCE_DIR}/tests/data/audio_call_counter.c)
  target_link_libraries(tl_audio_call_counter PRIVATE ${CMAKE_DL_LIBS})
  # Its functions take the place of the C library's: they must be exported.
  set_target_properties(tl_audio_call_counter PROPERTIES C_VISIBILITY_PRESET default)
  function(tl_audio_calls_links)
    if(TARGET test_tools)
      add_dependencies(test_tools tl_audio_call_counter)
      target_compile_definitions(test_tools PRIVATE TL_AUDIO_CALL_COUNTER="$<TARGET_FILE:tl_audio_call_counter>")
      # The blocking-call counter of the in-process audio-thread test (tests/support/
      # BlockingCallCounter) replaces these in the test program; exported, they are also what a
      # plug-in it loads with dlopen calls.
      foreach(name pthread_mutex_lock pthread_mutex_trylock pthread_rwlock_rdlock pthread_rwlock_wrlock
              pthread_spin_lock pthread_cond_wait pthread_cond_timedwait pthread_cond_clockwait pthread_join
              sem_wait sem_timedwait nanosleep clock_nanosleep usleep sleep fopen fopen64 fwrite fread
              write read open open64 openat)
        target_link_options(test_tools PRIVATE "LINKER:--export-dynamic-symbol=${name}")
      endforeach()
    endif()
  endfunction()
  cmake_language(DEFER CALL tl_audio_calls_links)
endif()
