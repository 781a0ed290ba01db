# Build time only: nothing here changes what is compiled or how it behaves.
#
# Precompiled headers for the test programs: GoogleTest and the standard headers most tests
# include are parsed once per test program instead of once per test file (that parse is a
# third or more of a test file's compile). The same flags as the test files; the headers
# simply come first in each of them. On by default, except with ccache as the compiler
# launcher: ccache caches a compile that uses a precompiled header only with settings of its
# own (sloppiness), so the shared cache of the developers' builds stays as it is.
set(tl_pch_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" OR "$ENV{CMAKE_CXX_COMPILER_LAUNCHER}" MATCHES "ccache")
  set(tl_pch_default OFF)
endif()
option(TESSALOOM_PCH "Precompile the headers the test programs share" ${tl_pch_default})

set(TL_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <algorithm> <atomic> <cmath> <cstdint> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <limits> <memory> <string> <thread> <vector>)

# The test programs are made after the fragments: they get their headers at the end.
function(tl_buildtime_test_headers)
  if(NOT TESSALOOM_PCH)
    return()
  endif()
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(target MATCHES "^test_" AND type STREQUAL "EXECUTABLE")
      target_precompile_headers(${target} PRIVATE ${TL_TEST_PCH_HEADERS})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL tl_buildtime_test_headers)

# The check that every document header compiles on its own is a property of the sources, not
# of the compile flags: the release build makes it, the sanitizer builds leave it out. (Its
# fragment comes later, hence at the end too.)
function(tl_buildtime_header_check)
  if(TARGET document_header_check AND (TESSALOOM_SANITIZE OR TESSALOOM_TSAN))
    set_target_properties(document_header_check PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()
cmake_language(DEFER CALL tl_buildtime_header_check)

