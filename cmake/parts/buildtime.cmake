# Build time only: nothing here changes what is compiled or how it behaves.
#
# The check that every document header compiles on its own is a property of the sources, not
# of the compile flags: the release build makes it, the sanitizer builds leave it out. (Its
# fragment comes later, hence at the end too.)
function(tl_buildtime_header_check)
  if(TARGET document_header_check AND (TESSALOOM_SANITIZE OR TESSALOOM_TSAN))
    set_target_properties(document_header_check PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()
cmake_language(DEFER CALL tl_buildtime_header_check)

