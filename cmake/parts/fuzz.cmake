# libFuzzer targets: every fuzz/<name>_fuzz.cpp becomes the executable <name>_fuzz.
# With TESSALOOM_SANITIZE as well (clang), one build serves both: the fuzz targets and the
# sanitizer tests, the corpus replays among them.
file(GLOB TL_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
if(TESSALOOM_FUZZ)
  foreach(src ${TL_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE tessaloom_core)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
if(TESSALOOM_SANITIZE)
  # The sanitizer build replays each target's corpus once as a test (fuzz/replay_main.cpp).
  foreach(src ${TL_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" corpus ${name})
    add_executable(${name}_replay ${src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE tessaloom_core)
    add_test(NAME fuzz_replay.${corpus}
             COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${corpus})
  endforeach()
endif()
