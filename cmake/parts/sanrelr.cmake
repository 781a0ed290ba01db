# Sanitizer builds: the runtime's relative relocations packed into a bitmap (DT_RELR). Under
# AddressSanitizer every global carries a descriptor of addresses, so the runtime has well over
# a million of them: their records are a third of the file, which the tests' bundles copy and
# every plug-in load reads again. The release build has its own packing (shell.cmake), marked
# for the glibc it needs; a sanitizer build only runs on the machine that built it. The plug-in
# target is made by a deferred call of another fragment, hence the double deferral.
include(CheckLinkerFlag)
function(tl_sanitizer_relr)
  if(NOT TESSALOOM_SANITIZE OR NOT TARGET tessaloom)
    return()
  endif()
  check_linker_flag(CXX "LINKER:--fatal-warnings,-z,pack-relative-relocs" TL_SAN_LINKER_PACKS_RELR)
  if(TL_SAN_LINKER_PACKS_RELR)
    target_link_options(tessaloom PRIVATE "LINKER:-z,pack-relative-relocs")
    return()
  endif()
  # lld before 15 packs them under another name.
  check_linker_flag(CXX "LINKER:--pack-dyn-relocs=relr" TL_SAN_LINKER_PACKS_DYN_RELR)
  if(TL_SAN_LINKER_PACKS_DYN_RELR)
    target_link_options(tessaloom PRIVATE "LINKER:--pack-dyn-relocs=relr")
  endif()
endfunction()
function(tl_sanitizer_relr_defer_again)
  cmake_language(DEFER CALL tl_sanitizer_relr)
endfunction()
cmake_language(DEFER CALL tl_sanitizer_relr_defer_again)
