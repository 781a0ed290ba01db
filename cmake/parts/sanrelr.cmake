# Sanitizer builds: the runtime's relative relocations packed into a bitmap (DT_RELR). Under
# AddressSanitizer every global carries a descriptor of addresses, so the runtime has a third
# of a million of them (clang; gcc over a million): their records are a fifth of the file (a
# third with gcc), which the tests' bundles copy and every plug-in load reads again. The release
# build packs its own (shell.cmake). The plug-in target is made by a deferred call of another
# fragment, hence the double deferral.
include(CheckLinkerFlag)
function(tl_sanitizer_relr)
  if(NOT TESSALOOM_SANITIZE OR NOT TARGET tessaloom)
    return()
  endif()
  # glibc applies them only in an object marked as needing that (GLIBC_ABI_DT_RELR), which lld
  # before 15 does not write: then the GNU linker makes this one object.
  check_linker_flag(CXX "LINKER:--fatal-warnings,-z,pack-relative-relocs" TL_SAN_LINKER_PACKS_RELR)
  if(TL_SAN_LINKER_PACKS_RELR)
    target_link_options(tessaloom PRIVATE "LINKER:-z,pack-relative-relocs")
    return()
  endif()
  check_linker_flag(CXX "-fuse-ld=bfd;LINKER:--fatal-warnings,-z,pack-relative-relocs" TL_SAN_BFD_PACKS_RELR)
  if(TL_SAN_BFD_PACKS_RELR)
    target_link_options(tessaloom PRIVATE -fuse-ld=bfd "LINKER:-z,pack-relative-relocs")
  endif()
endfunction()
function(tl_sanitizer_relr_defer_again)
  cmake_language(DEFER CALL tl_sanitizer_relr)
endfunction()
cmake_language(DEFER CALL tl_sanitizer_relr_defer_again)
