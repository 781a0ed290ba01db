# The drawing layer: cairo image surfaces, fontconfig and FreeType for text. Every object
# library whose sources may include a cairo header gets the include folders, and both
# runtime libraries link the three libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TL_GFX REQUIRED IMPORTED_TARGET cairo fontconfig freetype2)
foreach(dir platform panel modulepanels shell hosting)
  if(TARGET tessaloom_${dir}_objects)
    target_link_libraries(tessaloom_${dir}_objects PUBLIC PkgConfig::TL_GFX)
  endif()
endforeach()
target_link_libraries(tessaloom_engine PUBLIC PkgConfig::TL_GFX)
target_link_libraries(tessaloom_core PUBLIC PkgConfig::TL_GFX)
