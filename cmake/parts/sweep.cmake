# A short bit-flip sweep (scripts/flip-sweep.py): a few random bits of each example's project
# flipped, each damaged plug-in rendered by tessaloom-host. Release builds only (the host loads
# the plug-in into an uninstrumented process); a full sweep is run by hand. The check runs after
# shell.cmake's deferred call has made the plug-in target (this file sorts after it).
cmake_language(DEFER CALL tl_flip_sweep_test)
function(tl_flip_sweep_test)
  if(TESSALOOM_SANITIZE OR TESSALOOM_TSAN OR TESSALOOM_FUZZ)
    return()
  endif()
  if(TARGET tessaloom AND TARGET tessaloom-bundle AND TARGET tessaloom-host)
    add_test(NAME flip_sweep_sample
      COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/flip-sweep.py --build ${CMAKE_BINARY_DIR}
        --sample 6 --seed 1 --examples
        effect-gain.json,effect-invert.json,saw-tone.json,poly-synth.json,all-modules.json,wave-player.json,midi-player.json,gui-scaler.json,gui-list-switch.json,hosted-effect.json)
    set_tests_properties(flip_sweep_sample PROPERTIES TIMEOUT 300)
  endif()
endfunction()
