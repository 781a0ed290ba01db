# The project tool: compiles JSON project descriptions into project files and dumps project
# files (or the project inside a plug-in) as JSON. Its library is shared with test_tools.

find_package(nlohmann_json 3 REQUIRED)

add_library(tessaloom_project_tool STATIC
  ${CMAKE_SOURCE_DIR}/tools/tessaloom-project/ProjectDescription.cpp
  ${CMAKE_SOURCE_DIR}/tools/tessaloom-project/ProjectCompiler.cpp
  ${CMAKE_SOURCE_DIR}/tools/tessaloom-project/ProjectDumper.cpp
  ${CMAKE_SOURCE_DIR}/tools/tessaloom-project/DescriptionFile.cpp
  ${CMAKE_SOURCE_DIR}/tools/tessaloom-project/DescriptionWarnings.cpp
  ${CMAKE_SOURCE_DIR}/tools/tessaloom-project/HostedPluginProbe.cpp
  ${CMAKE_SOURCE_DIR}/tools/tessaloom-project/ListPinValue.cpp
  ${CMAKE_SOURCE_DIR}/tools/common/ChildProcess.cpp
  ${CMAKE_SOURCE_DIR}/tools/common/OutputFile.cpp)
target_include_directories(tessaloom_project_tool PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tessaloom_project_tool PUBLIC tessaloom_core nlohmann_json::nlohmann_json)

add_executable(tessaloom-project ${CMAKE_SOURCE_DIR}/tools/tessaloom-project/main.cpp)
target_link_libraries(tessaloom-project PRIVATE tessaloom_project_tool)

# test_tools and test_e2e are defined after the fragments: link them once they exist.
cmake_language(DEFER CALL tl_tools_test_links)
function(tl_tools_test_links)
  # The load benchmark compiles its projects with the tool's library.
  if(TARGET bench_load)
    target_link_libraries(bench_load PRIVATE tessaloom_project_tool)
    # The fresh-process load runs the plug-in in the command-line host.
    if(TARGET tessaloom AND TARGET tessaloom-bundle AND TARGET tessaloom-host)
      add_dependencies(bench_load tessaloom tessaloom-bundle tessaloom-host)
      target_compile_definitions(bench_load PRIVATE
        TL_HOST_TOOL="$<TARGET_FILE:tessaloom-host>"
        TL_BUNDLE_TOOL="$<TARGET_FILE:tessaloom-bundle>"
        TL_RUNTIME_SO="$<TARGET_FILE:tessaloom>")
    endif()
  endif()
  if(TARGET test_tools)
    target_link_libraries(test_tools PRIVATE tessaloom_project_tool)
    add_dependencies(test_tools tessaloom-project)
    target_compile_definitions(test_tools PRIVATE
      TL_PROJECT_TOOL="$<TARGET_FILE:tessaloom-project>"
      TL_EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
  endif()
endfunction()

# A real third-party host: Ardour's scanner and a headless Ardour session. The first test
# proves the harness with an installed Debian plug-in; the others run it on our bundled
# examples (the effect of examples/effect-gain.json, the saw of examples/saw-tone.json). All report "skipped" (exit 77)
# when Ardour or the plug-in they need is not installed.
cmake_language(DEFER CALL tl_tools_e2e_tests)
function(tl_tools_e2e_tests)
  # A real host loads the plug-in into its own (uninstrumented) process: release builds only.
  if(TESSALOOM_SANITIZE OR TESSALOOM_TSAN OR TESSALOOM_FUZZ)
    return()
  endif()
  # The scripts' way of running Ardour (ardour_lua), with a stand-in that dies like Ardour:
  # an attempt counts only when it ended by itself, and a retry starts from the state before
  # the first. Needs no Ardour.
  add_test(NAME e2e_ardour_lua_retry
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/ardour-lua-retry.sh ${CMAKE_BINARY_DIR}/e2e/ardour-lua-retry)
  set_tests_properties(e2e_ardour_lua_retry PROPERTIES TIMEOUT 120 LABELS e2e)
  set(harness ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/ardour-e2e.sh)
  add_test(NAME e2e_ardour_third_party
    COMMAND bash ${harness} /usr/lib/vst/3BandEQ-vst.so --kind effect --name "3 Band EQ"
      --ins 2 --outs 2 --instrument 0 --param 1=0.3 --same-tol 0.02
      --workdir ${CMAKE_BINARY_DIR}/e2e/ardour-third-party)
  # Two Ardour sessions at once on one machine interfere: ctest runs these one at a time.
  set_tests_properties(e2e_ardour_third_party PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS e2e RESOURCE_LOCK ardour)
  if(TARGET tessaloom AND TARGET tessaloom-bundle)
    add_test(NAME e2e_ardour_example
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/example-e2e.sh
        $<TARGET_FILE:tessaloom-project> $<TARGET_FILE:tessaloom-bundle> $<TARGET_FILE:tessaloom>
        ${CMAKE_BINARY_DIR}/e2e/ardour-example)
    set_tests_properties(e2e_ardour_example PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS e2e RESOURCE_LOCK ardour)
    add_test(NAME e2e_ardour_saw_example
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/example-e2e.sh
        $<TARGET_FILE:tessaloom-project> $<TARGET_FILE:tessaloom-bundle> $<TARGET_FILE:tessaloom>
        ${CMAKE_BINARY_DIR}/e2e/ardour-saw-example saw)
    set_tests_properties(e2e_ardour_saw_example PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS e2e RESOURCE_LOCK ardour)
    add_test(NAME e2e_ardour_poly_example
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/example-e2e.sh
        $<TARGET_FILE:tessaloom-project> $<TARGET_FILE:tessaloom-bundle> $<TARGET_FILE:tessaloom>
        ${CMAKE_BINARY_DIR}/e2e/ardour-poly-example poly)
    set_tests_properties(e2e_ardour_poly_example PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS e2e RESOURCE_LOCK ardour)
    add_test(NAME e2e_ardour_automation
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/example-e2e.sh
        $<TARGET_FILE:tessaloom-project> $<TARGET_FILE:tessaloom-bundle> $<TARGET_FILE:tessaloom>
        ${CMAKE_BINARY_DIR}/e2e/ardour-automation automation)
    set_tests_properties(e2e_ardour_automation PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS e2e RESOURCE_LOCK ardour)
  endif()
  # A sequencer song (tests/e2e/ardour/song.json): Ardour's export, first and after a session
  # reload, is the offline render of the same plug-in sample for sample, from the sample at
  # which Ardour began exporting.
  if(TARGET tessaloom AND TARGET tessaloom-bundle AND TARGET tessaloom-host)
    add_test(NAME e2e_ardour_song
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/song-e2e.sh
        $<TARGET_FILE:tessaloom-bundle> $<TARGET_FILE:tessaloom> $<TARGET_FILE:tessaloom-host>
        ${CMAKE_BINARY_DIR}/e2e/ardour-song)
    set_tests_properties(e2e_ardour_song PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS e2e RESOURCE_LOCK ardour)
  endif()
  # The recorders in a session exported, reopened and exported again: the first takes stay on
  # disk under numbered names, byte for byte, beside the new ones.
  if(TARGET tessaloom AND TARGET tessaloom-bundle)
    add_test(NAME e2e_ardour_recorder_takes
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/recorder-takes-ardour.sh
        $<TARGET_FILE:tessaloom-bundle> $<TARGET_FILE:tessaloom> ${CMAKE_BINARY_DIR}/e2e/ardour-recorder-takes)
    set_tests_properties(e2e_ardour_recorder_takes PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS e2e RESOURCE_LOCK ardour)
  endif()
  # The panel in Ardour's own window under Xvfb: a value typed with the plug-in's keyboard
  # focus, a knob drag recorded in Touch mode, notes played from the computer keyboard. A failed
  # run is tried once more: Ardour driven through its own window now and then leaves the take's
  # track unarmed (one run in four here), which records nothing; a real fault fails both.
  if(TARGET tessaloom AND TARGET tessaloom-bundle)
    add_test(NAME e2e_ardour_panel_gui
      COMMAND bash -c "bash \"$0\" \"$@\"; rc=$?; if [ $rc = 1 ]; then echo 'trying once more'; bash \"$0\" \"$@\"; rc=$?; fi; exit $rc"
        ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/panel-gui-ardour.sh
        $<TARGET_FILE:tessaloom-bundle> $<TARGET_FILE:tessaloom> ${CMAKE_BINARY_DIR}/e2e/ardour-panel-gui)
    set_tests_properties(e2e_ardour_panel_gui PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS e2e RESOURCE_LOCK ardour)
  endif()
  # Programs chosen on the panel during a Touch pass: the Cutoff Ardour saves (the lane's value
  # it plays back right after each change) is the one the saved state plays. A failed run is
  # tried once more, as above: Ardour driven through its window now and then drops a click.
  if(TARGET tessaloom AND TARGET tessaloom-bundle AND TARGET tessaloom-host)
    add_test(NAME e2e_ardour_touch_program
      COMMAND bash -c "bash \"$0\" \"$@\"; rc=$?; if [ $rc = 1 ]; then echo 'trying once more'; bash \"$0\" \"$@\"; rc=$?; fi; exit $rc"
        ${CMAKE_SOURCE_DIR}/tests/e2e/ardour/touch-program-ardour.sh
        $<TARGET_FILE:tessaloom-bundle> $<TARGET_FILE:tessaloom> $<TARGET_FILE:tessaloom-host>
        ${CMAKE_BINARY_DIR}/e2e/ardour-touch-program)
    set_tests_properties(e2e_ardour_touch_program PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS e2e RESOURCE_LOCK ardour)
  endif()
endfunction()
