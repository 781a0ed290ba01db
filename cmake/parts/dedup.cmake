# bench_voices checks that note traffic does not allocate on the audio thread with the same
# counting operator new the tests use (tests/support/AllocationCounter). The benchmarks are
# defined after the fragments, so the source is added once they exist.
cmake_language(DEFER CALL tl_dedup_bench_links)
function(tl_dedup_bench_links)
  if(TARGET bench_voices)
    target_sources(bench_voices PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
    target_include_directories(bench_voices PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endif()
endfunction()
