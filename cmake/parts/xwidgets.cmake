# The panel widgets' X11 test types and clicks from a second X connection with the X test
# extension; test_panel is defined after the fragments, so it is linked late.
cmake_language(DEFER CALL tl_xwidgets_test_links)
function(tl_xwidgets_test_links)
  if(TARGET test_panel)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TL_XWIDGETS_XTST REQUIRED IMPORTED_TARGET xtst)
    target_link_libraries(test_panel PRIVATE PkgConfig::TL_XWIDGETS_XTST)
  endif()
endfunction()
