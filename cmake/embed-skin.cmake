# Writes a C++ source holding every file of a skin folder (-DSKIN_DIR, -DOUT): the function
# DefaultSkinFiles() answers them by file name.
file(GLOB files LIST_DIRECTORIES false "${SKIN_DIR}/*")
list(SORT files)
set(body "")
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  file(READ ${f} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "    skin.files[\"${name}\"] = std::vector<std::uint8_t>{${bytes}};\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from skins/default by cmake/embed-skin.cmake; do not edit.\n#include \"tools/tessaloom-project/DefaultSkin.h\"\n\nSkinFiles DefaultSkinFiles() {\n    SkinFiles skin;\n    skin.name = u\"default\";\n${body}    return skin;\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
