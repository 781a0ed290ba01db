#pragma once
// Sets flush-to-zero and denormals-are-zero in the SSE control register (MXCSR) for the
// lifetime of the guard and restores the caller's register on exit. The shell wraps each
// audio call in one, so that filters decaying towards silence never run on denormals.
// Per thread: MXCSR is thread state, so the guard affects only the thread that made it.

#include <xmmintrin.h>

#include <cstdint>

class ScopedFlushDenormals {
public:
    static constexpr uint32_t kFlushToZero = 0x8000;       // FTZ, bit 15
    static constexpr uint32_t kDenormalsAreZero = 0x0040;  // DAZ, bit 6

    ScopedFlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    uint32_t saved_;
};
