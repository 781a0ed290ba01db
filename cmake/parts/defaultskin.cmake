# The project tool writes the default skin (skins/default, drawn by scripts/make-default-skin.py)
# into every project: its files are compiled into the tool. The tool's library is made by a
# later fragment, so the source is added once every fragment has run.
function(tl_default_skin_source)
  file(GLOB skin_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/skins/default/*)
  set(out ${CMAKE_BINARY_DIR}/generated/DefaultSkinData.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DSKIN_DIR=${CMAKE_SOURCE_DIR}/skins/default -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed-skin.cmake
    DEPENDS ${skin_files} ${CMAKE_SOURCE_DIR}/cmake/embed-skin.cmake
    COMMENT "Embedding the default skin")
  target_sources(tessaloom_project_tool PRIVATE ${out})
endfunction()
cmake_language(DEFER CALL tl_default_skin_source)
