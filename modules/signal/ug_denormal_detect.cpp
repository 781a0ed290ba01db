#include "modules/signal/ug_denormal_detect.h"

#include <bit>
#include <cstdint>
#include <new>

ug_base* ug_denormal_detect::CreateInstance() {
    return new (std::nothrow) ug_denormal_detect();
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
inline void DetectBlock(const float* __restrict in, float* __restrict out, int32_t count) {
    // Integer tests on the bit pattern: unaffected by flush-to-zero / denormals-are-zero.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(in[i]);
        const bool denormal = (bits & 0x7FF00000u) == 0 && (bits & 0x000FFFFFu) != 0;
        out[i] = denormal ? 5.0f : 0.0f;
    }
}

}  // namespace

void ug_denormal_detect::Process(int32_t start, int32_t count) {
    DetectBlock(input + start, output + start, count);
}
