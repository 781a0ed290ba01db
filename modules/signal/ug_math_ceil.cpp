#include "modules/signal/ug_math_ceil.h"

#include <new>

#include "platform/VectorClones.h"

#include "modules/signal/round_down.h"

namespace {
// Single-precision constants widened: the product and sum are taken in double (wider
// than the float inputs, so the step below rounds on the exact value), and only the result is
// rounded to float.
constexpr double kTen = 10.0f;
constexpr double kTenth = 0.1f;
constexpr double kTolerance = 6e-7f;

// The blocks are restrict-qualified parameters (GCC ignores restrict on local pointers): an
// output block never overlaps an input block (each output plug owns its buffer).
TL_VECTOR_CLONES void CeilBlock(const float* __restrict in, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i)  // vectorised (checked by the build)
        out[i] = static_cast<float>(kTenth * -FloorOf(-(kTen * in[i] - kTolerance)));
}

}  // namespace

ug_base* ug_math_ceil::CreateInstance() {
    return new (std::nothrow) ug_math_ceil();
}

void ug_math_ceil::Process(int32_t start, int32_t count) {
    CeilBlock(input + start, output + start, count);
}
