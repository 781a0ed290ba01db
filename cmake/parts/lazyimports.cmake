# Lazy imports of the drawing and window libraries into the plug-in: scripts/lazy-imports.py
# writes a stub for every cairo, fontconfig, FreeType, X11 and libpng function the runtime calls
# (libpng decodes the panel's images; zlib comes with it), and
# the plug-in links the stubs and --as-needed instead of the libraries, so a host that loads
# the plug-in to render pays neither their loading nor their relocations; they are loaded when
# the runtime first calls one of them (shell/entry/LazyImports.cc). Release and debug builds
# with GCC or Clang on x86-64; the sanitizer builds link the libraries as before. The plug-in
# target is made by a deferred call of another fragment, hence the double deferral.
if(NOT (TESSALOOM_SANITIZE OR TESSALOOM_TSAN OR TESSALOOM_FUZZ))
  enable_language(ASM)
endif()
function(tl_lazy_imports)
  if(TESSALOOM_SANITIZE OR TESSALOOM_TSAN OR TESSALOOM_FUZZ OR NOT TARGET tessaloom)
    return()
  endif()
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    return()
  endif()
  set(libraries "")
  foreach(lib ${TL_GFX_LINK_LIBRARIES} ${TL_X11_LINK_LIBRARIES} ${PNG_LIBRARIES})
    if(lib MATCHES "/lib(cairo|fontconfig|freetype|X11|png[0-9]*)\\.so")
      list(APPEND libraries ${lib})
    endif()
  endforeach()
  if(NOT libraries)
    return()
  endif()
  set(stubs ${CMAKE_BINARY_DIR}/lazy-imports/lazy_imports.S)
  add_custom_command(OUTPUT ${stubs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lazy-imports
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/lazy-imports.py ${stubs}
      $<TARGET_FILE:tessaloom_core> ${libraries}
    DEPENDS tessaloom_core ${CMAKE_SOURCE_DIR}/scripts/lazy-imports.py
    COMMENT "Writing the plug-in's lazy imports")
  set_source_files_properties(${stubs} PROPERTIES LANGUAGE ASM GENERATED TRUE)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/shell/entry/LazyImports.cc
    ${CMAKE_SOURCE_DIR}/shell/entry/LazyImportFailed.cc PROPERTIES LANGUAGE CXX)
  target_sources(tessaloom PRIVATE ${stubs} ${CMAKE_SOURCE_DIR}/shell/entry/LazyImports.cc
    ${CMAKE_SOURCE_DIR}/shell/entry/LazyImportFailed.cc)
  target_link_options(tessaloom PRIVATE -Wl,--as-needed)
endfunction()
# The same for the host tool: its editor command's X11, X test and PNG functions get stubs
# made from the tool's objects (tessaloom_host_objects), so that a render or an info run,
# which needs none of them, does not load them (the resolver shell/entry/LazyImports.cc).
function(tl_host_lazy_imports)
  if(TESSALOOM_SANITIZE OR TESSALOOM_TSAN OR TESSALOOM_FUZZ OR NOT TARGET tessaloom_host_objects)
    return()
  endif()
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    return()
  endif()
  set(libraries "")
  foreach(lib ${TL_X11_LINK_LIBRARIES} ${TL_XTST_LINK_LIBRARIES} ${PNG_LIBRARIES})
    if(lib MATCHES "/lib(X11|Xtst|png[0-9]*)\\.so")
      list(APPEND libraries ${lib})
    endif()
  endforeach()
  if(NOT libraries)
    return()
  endif()
  set(stubs ${CMAKE_BINARY_DIR}/lazy-imports/host_lazy_imports.S)
  add_custom_command(OUTPUT ${stubs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lazy-imports
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/lazy-imports.py ${stubs}
      $<TARGET_OBJECTS:tessaloom_host_objects> --libraries ${libraries}
    DEPENDS $<TARGET_OBJECTS:tessaloom_host_objects> ${CMAKE_SOURCE_DIR}/scripts/lazy-imports.py
    COMMAND_EXPAND_LISTS
    COMMENT "Writing the host tool's lazy imports")
  set_source_files_properties(${stubs} PROPERTIES LANGUAGE ASM GENERATED TRUE)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/shell/entry/LazyImports.cc
    ${CMAKE_SOURCE_DIR}/tools/tessaloom-host/LazyImportFailed.cc PROPERTIES LANGUAGE CXX)
  target_sources(tessaloom-host PRIVATE ${stubs} ${CMAKE_SOURCE_DIR}/shell/entry/LazyImports.cc
    ${CMAKE_SOURCE_DIR}/tools/tessaloom-host/LazyImportFailed.cc)
  target_link_options(tessaloom-host PRIVATE -Wl,--as-needed)
endfunction()
cmake_language(DEFER CALL tl_host_lazy_imports)
function(tl_lazy_imports_defer_again)
  cmake_language(DEFER CALL tl_lazy_imports)
endfunction()
cmake_language(DEFER CALL tl_lazy_imports_defer_again)
