#include "modules/signal/ug_rectifier.h"

#include <cmath>
#include <new>

#include "platform/VectorClones.h"

ug_base* ug_rectifier::CreateInstance() {
    return new (std::nothrow) ug_rectifier();
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
TL_VECTOR_CLONES void RectifyBlock(const float* __restrict in, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = std::fabs(in[i]);
}

}  // namespace

void ug_rectifier::Process(int32_t start, int32_t count) {
    RectifyBlock(input + start, output + start, count);
}
