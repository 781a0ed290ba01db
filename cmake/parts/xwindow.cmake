# The window layer's X11 backend: Xlib for the runtime (the editor opens inside a host's X
# window), and for tessaloom-host's editor command also the PNG writer and the X test
# extension for injected clicks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TL_X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(TL_XTST REQUIRED IMPORTED_TARGET xtst)
foreach(dir platform)
  if(TARGET tessaloom_${dir}_objects)
    target_link_libraries(tessaloom_${dir}_objects PUBLIC PkgConfig::TL_X11)
  endif()
endforeach()
target_link_libraries(tessaloom_engine PUBLIC PkgConfig::TL_X11)
target_link_libraries(tessaloom_core PUBLIC PkgConfig::TL_X11)
if(TARGET tessaloom_host_objects)
  target_sources(tessaloom_host_objects PRIVATE ${CMAKE_SOURCE_DIR}/platform/gfx/PngWriter.cpp ${CMAKE_SOURCE_DIR}/platform/File.cpp
    ${CMAKE_SOURCE_DIR}/platform/Path.cpp)
  target_link_libraries(tessaloom_host_objects PUBLIC PkgConfig::TL_X11 PkgConfig::TL_XTST PNG::PNG)
endif()
