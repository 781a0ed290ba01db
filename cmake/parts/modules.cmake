# Signal modules: the per-sample loops are written to be vectorised. GCC's -O2 cost model
# ("very cheap") refuses loops whose trip count is not known, which is every sub-block loop,
# so these files use the dynamic cost model. The loops are aligned to 32 bytes: a short vector
# loop that straddles a 32-byte fetch window runs up to half again as slow, so without the
# alignment a loop's speed would depend on where the linker happens to place it.
# -fno-trapping-math: nothing here runs with floating-point exceptions unmasked, and without it
# GCC keeps a comparison that selects between two values (a limit, a rounding step) as a
# branch, which stops the loop from vectorising. Results do not change: values are computed
# exactly as written, only the exception flags a loop may raise are not kept.
# The engine's "VST Input" and "VST Output" copy and add whole blocks to and from the host's
# buffers: the same options.
file(GLOB TL_MODULE_DSP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/modules/signal/ug_*.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_midi_device.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_drum_trigger.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_midi_to_cv.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_switch.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_switch2.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_voice_splitter.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_vst_in.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_vst_out.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_logic_not.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_monostable.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_peak_det.cpp
  ${CMAKE_SOURCE_DIR}/modules/control/ug_sample_hold.cpp)
# The module and engine benchmarks compare module loops with plain loops written in the
# benchmark files; both sides are compiled with the same options.
set(TL_DSP_BENCH_SOURCES
  ${CMAKE_SOURCE_DIR}/bench/bench_modules.cpp
  ${CMAKE_SOURCE_DIR}/bench/bench_envelopes.cpp
  ${CMAKE_SOURCE_DIR}/bench/bench_engine.cpp
  ${CMAKE_SOURCE_DIR}/bench/bench_oscillator.cpp)
if(NOT TESSALOOM_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${TL_MODULE_DSP_SOURCES} ${TL_DSP_BENCH_SOURCES} PROPERTIES
    COMPILE_OPTIONS "-ftree-vectorize;-fvect-cost-model=dynamic;-falign-loops=32;-fno-trapping-math")
endif()

# Loops marked "vectorised (checked by the build)" must stay vectorised: the test compiles
# their files as the build does and reads GCC's vectoriser report.
if(NOT TESSALOOM_SANITIZE AND NOT TESSALOOM_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME vectorised_loops
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-vectorised.py ${CMAKE_BINARY_DIR}
        ${TL_MODULE_DSP_SOURCES})
  endif()
endif()
