# The shell's in-process editor test drives a real editor with the X test extension while the
# plug-in plays on an audio thread; test_shell is defined after the fragments, so it is linked
# late.
cmake_language(DEFER CALL tl_polyx_test_links)
function(tl_polyx_test_links)
  if(TARGET test_shell)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TL_POLYX_XTST REQUIRED IMPORTED_TARGET xtst)
    target_link_libraries(test_shell PRIVATE PkgConfig::TL_POLYX_XTST)
  endif()
endfunction()
