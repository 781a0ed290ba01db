#pragma once
// The gamma-2.2 tables of the skin blender, in 14-bit fixed point (16384 is full light).
// Filled once per process by BuildGammaTables (safe to call from every plug-in instance, and
// from several threads at once); read-only afterwards.

#include <cstdint>

extern std::int32_t GammaTable[256];      // 8-bit value -> linear light
extern std::int32_t GammaMidpoints[256];  // [k] = mean of the entries k-1 and k (0 for k = 0)

void BuildGammaTables();

// The 8-bit value whose linear light is nearest `v` (ties to the lower): the largest k with
// GammaMidpoints[k] < v, 0 when there is none. Eight bisection steps.
inline int LinearTo8Bit(std::int32_t v) {
    int k = 0;
    for (int step = 128; step > 0; step >>= 1)
        if (k + step < 256 && GammaMidpoints[k + step] < v) k += step;
    return k;
}
