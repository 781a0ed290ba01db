#include "modules/signal/ug_math_ceil.h"

#include <new>

#include "platform/VectorClones.h"

#include "modules/signal/round_down.h"

namespace {

using tenth_step::kTen;
using tenth_step::kTenth;
using tenth_step::kTolerance;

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
