#pragma once
// FloorOf: std::floor for double written with plain arithmetic and selects, so that a loop
// calling it vectorises with the base x86-64 instruction set (SSE2 has no rounding
// instruction; std::floor there is a library call per sample). Same result as std::floor for
// every input: -0.0, NaN and infinities included.

#include <cmath>

// Adding and taking away 2^52 rounds a magnitude below 2^52 to a whole number (round to
// nearest); one step down where that went above the value. From 2^52 on every double is a
// whole number already. Never compiled with -ffast-math (the addition must not be folded).
inline double FloorOf(double v) {
    constexpr double kTwo52 = 4503599627370496.0;
    const double magnitude = std::fabs(v);
    const double nearest = std::copysign((magnitude + kTwo52) - kTwo52, v);
    const double whole = magnitude < kTwo52 ? nearest : v;
    return whole > v ? whole - 1.0 : whole;
}

// Floor and Ceil step to a tenth. Single-precision constants widened: the product and sum are
// taken in double (wider than the float inputs, so the step rounds on the exact value), and
// only the result is rounded to float.
namespace tenth_step {
inline constexpr double kTen = 10.0f;
inline constexpr double kTenth = 0.1f;
inline constexpr double kTolerance = 6e-7f;
}  // namespace tenth_step
