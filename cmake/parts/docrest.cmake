# Every header of the document layer must compile on its own: one generated translation
# unit per header includes it first (and twice, for the include guard), and the object
# library builds them all. Part of the default build, so a header that leans on its
# includer's includes fails at once.
file(GLOB TL_DOCUMENT_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/document/*.h)
set(TL_DOCUMENT_HEADER_UNITS "")
foreach(header ${TL_DOCUMENT_HEADERS})
  get_filename_component(stem ${header} NAME_WE)
  set(unit ${CMAKE_BINARY_DIR}/header_check/document/${stem}_alone.cpp)
  file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
  list(APPEND TL_DOCUMENT_HEADER_UNITS ${unit})
endforeach()
if(TL_DOCUMENT_HEADER_UNITS)
  add_library(document_header_check OBJECT ${TL_DOCUMENT_HEADER_UNITS})
  target_include_directories(document_header_check PRIVATE ${CMAKE_SOURCE_DIR})
endif()
