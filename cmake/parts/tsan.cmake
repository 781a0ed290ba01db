# ThreadSanitizer build (for the queue and host-value record tests):
#   cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALOOM_TSAN=ON -DTESSALOOM_BENCH=OFF
# Not combinable with TESSALOOM_SANITIZE (AddressSanitizer).
option(TESSALOOM_TSAN "Build everything with ThreadSanitizer" OFF)
if(TESSALOOM_TSAN)
  if(TESSALOOM_SANITIZE OR TESSALOOM_FUZZ)
    message(FATAL_ERROR "TESSALOOM_TSAN cannot be combined with TESSALOOM_SANITIZE or TESSALOOM_FUZZ")
  endif()
  set(TL_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  # Targets made after this fragment (tests, benchmarks) take the directory options; the
  # ones made before it (the core library, earlier fragments) are given them directly.
  add_compile_options(${TL_TSAN_FLAGS})
  add_link_options(-fsanitize=thread)
  get_property(tl_tsan_existing DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${tl_tsan_existing})
    get_target_property(tl_tsan_type ${target} TYPE)
    if(tl_tsan_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE ${TL_TSAN_FLAGS})
      if(tl_tsan_type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        target_link_options(${target} PRIVATE -fsanitize=thread)
      endif()
    endif()
  endforeach()
endif()

# The test files, per test area, that hold the tests the thread-sanitizer run picks
# (scripts/test-all.sh names them by filter) and the helpers they need; in this build each of
# these test programs is made of these files alone.
set(TL_TSAN_TEST_SOURCES_engine queue_messages_test.cpp queue_stress_test.cpp
    queue_byte_queues_test.cpp queue_streams_test.cpp queue_clients_test.cpp
    timed_message_ring_test.cpp event_payload_test.cpp master_test.cpp own_pin_list_test.cpp
    upper_layer_stand_ins.cpp)
set(TL_TSAN_TEST_SOURCES_registry registry_database_test.cpp)
set(TL_TSAN_TEST_SOURCES_params host_value_record_test.cpp)
set(TL_TSAN_TEST_SOURCES_modules signal/multistage_env_test.cpp signal/soundfont_sharing_test.cpp
    control/step_sequencer_test.cpp signal/evaluator_test.cpp signal/wave_shaper_test.cpp
    signal/wave_recorder_test.cpp signal/wave_file_loader_test.cpp)
set(TL_TSAN_TEST_SOURCES_shell tlvst_test.cpp editor_threads_test.cpp
    editor_gesture_audio_thread_test.cpp shell_test_graph.cpp)
set(TL_TSAN_TEST_SOURCES_panel panel_threads_test.cpp)
set(TL_TSAN_TEST_SOURCES_hosting HostedVstPluginTest.cpp hosted_vst_programs_test.cpp)
set(TL_TSAN_TEST_SOURCES_platform window/file_dialog_test.cpp)
set(TL_TSAN_TEST_SOURCES_modulepanels env_editor_threads_test.cpp)
# The bundled plug-in driven by the host's threads at once (it needs the plug-in and the bundle
# tool of this build).
set(TL_TSAN_TEST_SOURCES_tools e2e_parameter_consistency_test.cpp)
