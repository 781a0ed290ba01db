# ThreadSanitizer build (for the queue and parameter-ring tests):
#   cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALOOM_TSAN=ON -DTESSALOOM_BENCH=OFF
# Not combinable with TESSALOOM_SANITIZE (AddressSanitizer).
option(TESSALOOM_TSAN "Build everything with ThreadSanitizer" OFF)
if(TESSALOOM_TSAN)
  if(TESSALOOM_SANITIZE OR TESSALOOM_FUZZ)
    message(FATAL_ERROR "TESSALOOM_TSAN cannot be combined with TESSALOOM_SANITIZE or TESSALOOM_FUZZ")
  endif()
  set(TL_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  # Targets made after this fragment (tests, benchmarks) take the directory options; the
  # ones made before it (the core library, earlier fragments) are given them directly.
  add_compile_options(${TL_TSAN_FLAGS})
  add_link_options(-fsanitize=thread)
  get_property(tl_tsan_existing DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${tl_tsan_existing})
    get_target_property(tl_tsan_type ${target} TYPE)
    if(tl_tsan_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE ${TL_TSAN_FLAGS})
      if(tl_tsan_type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        target_link_options(${target} PRIVATE -fsanitize=thread)
      endif()
    endif()
  endforeach()
endif()
