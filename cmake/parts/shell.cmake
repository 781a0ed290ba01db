# The runtime shared object tessaloom.so (exports exactly VSTPluginMain and main) and the
# tool that makes a plug-in from it and a project file. Deferred to the end of the directory:
# the plug-in function comes from the vst fragment, which is included after this one.

include(CheckLinkerFlag)

# The runtime's relative relocations (its vtables, type information and tables of addresses:
# some 24,000) packed into a bitmap (DT_RELR): the loader reads a few kilobytes instead of
# half a megabyte of relocation records at every start. glibc applies them from 2.36 on, and
# the linker marks the object as needing that (GLIBC_ABI_DT_RELR), so an older one refuses it
# with a message instead of running it unrelocated. A linker that cannot pack them (lld
# before 15 only packs without that mark) hands the link to the GNU linker when it can;
# without either the object keeps the usual records. Sanitizer and fuzzing builds keep theirs.
function(tl_pack_relative_relocations target)
  if(TESSALOOM_SANITIZE OR TESSALOOM_FUZZ)
    return()
  endif()
  check_linker_flag(CXX "LINKER:--fatal-warnings,-z,pack-relative-relocs" TL_LINKER_PACKS_RELR)
  if(TL_LINKER_PACKS_RELR)
    target_link_options(${target} PRIVATE "LINKER:-z,pack-relative-relocs")
    return()
  endif()
  check_linker_flag(CXX "-fuse-ld=bfd;LINKER:--fatal-warnings,-z,pack-relative-relocs" TL_BFD_PACKS_RELR)
  if(TL_BFD_PACKS_RELR)
    target_link_options(${target} PRIVATE -fuse-ld=bfd "LINKER:-z,pack-relative-relocs")
  endif()
endfunction()

function(tl_shell_targets)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/shell/entry/VstPluginMain.cc PROPERTIES LANGUAGE CXX)
  tessaloom_add_vst_plugin(tessaloom
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    SOURCES ${CMAKE_SOURCE_DIR}/shell/entry/VstPluginMain.cc)
  tl_pack_relative_relocations(tessaloom)

  add_executable(tessaloom-bundle ${CMAKE_SOURCE_DIR}/tools/tessaloom-bundle/main.cpp)
  # A JSON description given to the tool is compiled with the project tool's library.
  target_link_libraries(tessaloom-bundle PRIVATE tessaloom_core tessaloom_project_tool)
  target_compile_definitions(tessaloom-bundle PRIVATE TL_DEFAULT_RUNTIME="$<TARGET_FILE:tessaloom>")

  # test_shell loads the bundled plug-in through the host tool.
  if(TARGET test_shell)
    add_dependencies(test_shell tessaloom tessaloom-bundle tessaloom-host)
  endif()
endfunction()
cmake_language(DEFER CALL tl_shell_targets)
