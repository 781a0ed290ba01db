# libFuzzer targets: every fuzz/<name>_fuzz.cpp becomes the executable <name>_fuzz.
# With TESSALOOM_SANITIZE as well (clang), one build serves both: the fuzz targets and the
# sanitizer tests, the corpus replays among them. Each target's file is compiled once, for its
# fuzzer and its replay alike, and the replay's main once for all of them.
file(GLOB TL_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
if(TESSALOOM_SANITIZE)
  add_library(fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
endif()
foreach(src ${TL_FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  if(NOT TESSALOOM_FUZZ AND NOT TESSALOOM_SANITIZE)
    continue()
  endif()
  # The description reader is the project tool's.
  set(libs tessaloom_core)
  if(name STREQUAL "description_fuzz")
    set(libs tessaloom_project_tool)
  endif()
  add_library(${name}_entry OBJECT ${src})
  target_link_libraries(${name}_entry PUBLIC ${libs})
  if(TESSALOOM_FUZZ)
    add_executable(${name} $<TARGET_OBJECTS:${name}_entry>)
    target_link_libraries(${name} PRIVATE ${libs})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  if(TESSALOOM_SANITIZE)
    # The sanitizer build replays each target's corpus once as a test (fuzz/replay_main.cpp).
    string(REGEX REPLACE "_fuzz$" "" corpus ${name})
    add_executable(${name}_replay $<TARGET_OBJECTS:${name}_entry> $<TARGET_OBJECTS:fuzz_replay_main>)
    target_link_libraries(${name}_replay PRIVATE ${libs})
    add_test(NAME fuzz_replay.${corpus}
             COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${corpus})
  endif()
endforeach()
