# The popup-menu test of the X11 backend drives a shown menu from a second X connection with
# the X test extension; test_platform is defined after the fragments, so it is linked late.
cmake_language(DEFER CALL tl_xmenu_test_links)
function(tl_xmenu_test_links)
  if(TARGET test_platform)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TL_XMENU_XTST REQUIRED IMPORTED_TARGET xtst)
    target_link_libraries(test_platform PRIVATE PkgConfig::TL_XMENU_XTST)
  endif()
endfunction()
