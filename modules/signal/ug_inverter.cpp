#include "modules/signal/ug_inverter.h"

#include <bit>
#include <cstdint>
#include <new>

#include "platform/VectorClones.h"

ug_base* ug_inverter::CreateInstance() {
    return new (std::nothrow) ug_inverter();
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
TL_VECTOR_CLONES void InvertBlock(const float* __restrict in, float* __restrict out, int32_t count) {
    // A bit operation, not a subtraction: the sign of zero and NaN payloads must survive.
    for (int32_t i = 0; i < count; ++i)
        out[i] = std::bit_cast<float>(std::bit_cast<uint32_t>(in[i]) ^ 0x80000000u);
}

}  // namespace

void ug_inverter::Process(int32_t start, int32_t count) {
    InvertBlock(input + start, output + start, count);
}
