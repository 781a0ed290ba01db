# test_hostparams_direct: the VST parameter entries and the state chunk tests linked against
# their own sources directly (ahead of the core library), so that they can be checked while
# the core library also carries other definitions of the same classes. Off by default;
# test_params runs the same tests.
option(TESSALOOM_HOSTPARAMS_DIRECT "Build test_hostparams_direct" OFF)
if(TESSALOOM_HOSTPARAMS_DIRECT)
  add_executable(test_hostparams_direct
    ${CMAKE_SOURCE_DIR}/params/vst_parameter.cpp
    ${CMAKE_SOURCE_DIR}/params/param_info_new.cpp
    ${CMAKE_SOURCE_DIR}/params/param_info_patch.cpp
    ${CMAKE_SOURCE_DIR}/params/patch_chunk.cpp
    ${CMAKE_SOURCE_DIR}/tests/params/param_fakes.cpp
    ${CMAKE_SOURCE_DIR}/tests/params/vst_parameter_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/params/chunk_test.cpp)
  target_link_libraries(test_hostparams_direct PRIVATE tessaloom_test_support GTest::gtest_main)
endif()
