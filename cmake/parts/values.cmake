# A stand-alone test executable of the GUI value layer that builds only its own sources and
# the few platform and engine sources they use, so the layer can be tested while the rest
# of the core library is mid-change. Off by default; test_document runs the same tests.
option(TESSALOOM_VALUES_STANDALONE "Build test_values_standalone" OFF)
if(TESSALOOM_VALUES_STANDALONE)
  file(GLOB TL_VALUES_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/document/values/*.cpp)
  file(GLOB TL_VALUES_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/document/values/*.cpp)
  find_package(GTest REQUIRED)
  add_executable(test_values_standalone ${TL_VALUES_SOURCES} ${TL_VALUES_TESTS}
    ${CMAKE_SOURCE_DIR}/platform/conversion.cpp ${CMAKE_SOURCE_DIR}/engine/it_enum_list.cpp
    ${CMAKE_SOURCE_DIR}/platform/Text.cpp
    ${CMAKE_SOURCE_DIR}/platform/File.cpp ${CMAKE_SOURCE_DIR}/platform/MessageBox.cpp
    ${CMAKE_SOURCE_DIR}/platform/Path.cpp)
  target_include_directories(test_values_standalone PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_values_standalone PRIVATE GTest::gtest GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
endif()
