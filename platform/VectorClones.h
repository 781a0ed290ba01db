#pragma once
// TL_VECTOR_CLONES: marks a block loop function to be compiled twice, once for the baseline
// x86-64 instruction set (SSE2) and once for AVX2, with the version chosen once, when the
// shared object is loaded (an ifunc resolver reads the CPU's features; the binary never
// assumes more than the baseline). Use it on plain, non-inline functions that run a whole
// block: the call goes through the resolved pointer, so a function called per sample would pay
// for it. Both versions compute the same values: AVX2 does not bring fused multiply-adds, so
// every operation rounds as written, only more lanes run at once.
//
// Empty where clones are not wanted or not safe: another architecture or compiler, and the
// sanitizer builds, where the ifunc resolvers would run during relocation, before the
// sanitizer runtime has started.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TL_VECTOR_CLONES_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TL_VECTOR_CLONES_SANITIZED 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(TL_VECTOR_CLONES_SANITIZED) && \
    !defined(TL_NO_VECTOR_CLONES)
#define TL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// The same with a third version for AVX-512 F (sixteen lanes), for the loops that are the
// whole work of their module (the arithmetic modules' loops), where halving the instructions
// of a sub-block shows in a long chain. Same values again: no fused multiply-adds.
#define TL_VECTOR_CLONES_WIDE __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TL_VECTOR_CLONES
#define TL_VECTOR_CLONES_WIDE
#endif

// TL_VECTOR_CLONES_MEMBER: the same for a member function defined in a .cpp file, other files
// seeing it as one plain function (GCC names the dispatching symbol as the function itself).
// Empty with Clang, which refuses the attribute on a member already used in the class and gives
// the dispatcher another name than the one other files call.
#if defined(__clang__)
#define TL_VECTOR_CLONES_MEMBER
#else
#define TL_VECTOR_CLONES_MEMBER TL_VECTOR_CLONES
#endif
#if defined(__clang__)
#define TL_VECTOR_CLONES_WIDE_MEMBER
#else
#define TL_VECTOR_CLONES_WIDE_MEMBER TL_VECTOR_CLONES_WIDE
#endif

// For loops written with AVX2 intrinsics, where one source cannot serve both instruction sets:
// TL_TARGET_AVX2 compiles one function for AVX2, and CpuHasAvx2() tells whether the CPU runs
// it. Read the answer once, when the shared object is loaded (a namespace-scope constant), and
// choose per block between the AVX2 function and the baseline one.
#if defined(__x86_64__) && defined(__GNUC__)
#define TL_HAVE_TARGET_AVX2 1
#define TL_TARGET_AVX2 __attribute__((target("avx2")))
inline bool CpuHasAvx2() {
    __builtin_cpu_init();  // may run from a constructor, before the library's own one
    return __builtin_cpu_supports("avx2") != 0;
}
// The same for a few loops with a sixteen-lane form: AVX-512 F (TL_TARGET_AVX512 also allows
// AVX2 instructions, so such a function may hand its last samples to an AVX2 one).
#define TL_TARGET_AVX512 __attribute__((target("avx512f,avx2")))
inline bool CpuHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx2") != 0;
}
#else
#define TL_HAVE_TARGET_AVX2 0
inline bool CpuHasAvx2() { return false; }
inline bool CpuHasAvx512() { return false; }
#endif
