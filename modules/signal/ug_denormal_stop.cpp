#include "modules/signal/ug_denormal_stop.h"

#include <bit>
#include <cstdint>
#include <new>

ug_base* ug_denormal_stop::CreateInstance() {
    return new (std::nothrow) ug_denormal_stop();
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
inline void FlushBlock(const float* __restrict in, float* __restrict out, int32_t count) {
    // Done on the bits so the result does not depend on the FTZ/DAZ mode of the caller. A
    // float whose exponent field (bits 23 to 30) is zero is a subnormal or a signed zero: both
    // become +0.0, so nothing subnormal ever leaves.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(in[i]);
        out[i] = std::bit_cast<float>((bits & 0x7F800000u) != 0 ? bits : 0u);
    }
}

}  // namespace

void ug_denormal_stop::Process(int32_t start, int32_t count) {
    FlushBlock(input + start, output + start, count);
}
