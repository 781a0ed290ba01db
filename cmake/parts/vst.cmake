# VST 2: the function that builds a TessaLoom shared object, the small VST layer library
# that the host tool and the test plug-ins link, the test plug-ins and tessaloom-host.

set(TL_VST_EXPORT_MAP ${CMAKE_SOURCE_DIR}/platform/vst2/vst2-exports.map)

# tessaloom_add_vst_plugin(<target> [LIBRARIES <libs...>] SOURCES <sources...>)
# A VST 2 shared object that exports exactly VSTPluginMain and main (the sources define
# them with TL_VST_ENTRY_POINTS from platform/vst2/VstEntry.h). Links tessaloom_core
# unless LIBRARIES names what to link instead. The file is <target>.so without "lib".
function(tessaloom_add_vst_plugin target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "LIBRARIES;SOURCES" ${ARGN})
  if(NOT ARG_LIBRARIES)
    set(ARG_LIBRARIES tessaloom_core)
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${TL_VST_EXPORT_MAP})
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  # No vague-linkage "unique" symbols: they would pin the object in memory after dlclose.
  target_compile_options(${target} PRIVATE -fvisibility=hidden $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_options(${target} PRIVATE -Wl,--version-script=${TL_VST_EXPORT_MAP})
  # clang's sanitizer runtimes are not linked into shared objects, so their symbols stay
  # undefined there until the host process provides them.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (TESSALOOM_SANITIZE OR TESSALOOM_FUZZ)))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# The VST layer with the hosting wrapper and the text and message-box helpers it needs,
# for targets that must not pull in the whole runtime (the host tool, test plug-ins).
add_library(tessaloom_vst_layer STATIC
  platform/vst2/AudioEffectX.cpp
  platform/vst2/VstSpeakerArrangement.cpp
  platform/SharedLibrary.cpp
  platform/Text.cpp
  platform/MessageBox.cpp
  hosting/HostedVstPlugin.cpp)
target_include_directories(tessaloom_vst_layer PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tessaloom_vst_layer PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

# Test plug-ins, one source with variants: the full plug-in; one exporting only main; one
# whose entry answers a record without the magic; one without an entry point; one whose
# indexed program names fail; two that declare 2^28 programs or parameters; one without
# chunks; one that reloads its own preset at every program change.
set(TL_TEST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/test-plugins)
set(TL_TEST_PLUGINS "")
foreach(variant synth mainonly badmagic noentry noindexed manyprograms manyparams values reloads)
  set(target tl_test_${variant})
  tessaloom_add_vst_plugin(${target} LIBRARIES tessaloom_vst_layer
    OUTPUT_DIRECTORY ${TL_TEST_PLUGIN_DIR}
    SOURCES ${CMAKE_SOURCE_DIR}/tests/data/vst-plugins/TestSynth.cpp)
  string(TOUPPER ${variant} variant_upper)
  target_compile_definitions(${target} PRIVATE TL_TEST_VARIANT_${variant_upper}=1)
  list(APPEND TL_TEST_PLUGINS ${target})
endforeach()

# The command-line host.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# The tool's code is an object library, whose objects cmake/parts/lazyimports.cmake reads for
# the functions the tool calls in the editor's libraries. libsndfile is not linked: the tool
# loads it when it first reads an audio file (tools/tessaloom-host/WavFile.cpp); only its
# header is used here.
file(GLOB TL_HOST_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/tessaloom-host/*.cpp)
add_library(tessaloom_host_objects OBJECT ${TL_HOST_TOOL_SOURCES} ${CMAKE_SOURCE_DIR}/tools/common/OutputFile.cpp)
target_link_libraries(tessaloom_host_objects PUBLIC tessaloom_vst_layer)
target_include_directories(tessaloom_host_objects PRIVATE ${SNDFILE_INCLUDE_DIRS})
add_executable(tessaloom-host)
target_link_libraries(tessaloom-host PRIVATE tessaloom_host_objects)

# test_hosting runs the test plug-ins and the tool; it is defined after this fragment.
cmake_language(DEFER CALL tl_vst_hosting_test_dependencies)
function(tl_vst_hosting_test_dependencies)
  if(TARGET test_hosting)
    add_dependencies(test_hosting ${TL_TEST_PLUGINS} tessaloom-host)
  endif()
endfunction()
