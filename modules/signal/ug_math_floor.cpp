/*
 * Rounds each input sample down to a whole volt, one volt being 0.1 in sample value: 0.57 scales
 * to 5.7, floors to 5 and leaves as 0.5.
 */
#include "modules/signal/ug_math_floor.h"

#include <cmath>
#include <new>

namespace {
constexpr double kTen = 10.0f;
constexpr double kTenth = 0.1f;
constexpr double kTolerance = 6e-7f;
}  // namespace

ug_base* ug_math_floor::CreateInstance() {
    return new (std::nothrow) ug_math_floor();
}

void ug_math_floor::Process(int32_t start, int32_t count) {
    const float* __restrict in = input + start;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(kTenth * std::floor(kTen * in[i] + kTolerance));
}
