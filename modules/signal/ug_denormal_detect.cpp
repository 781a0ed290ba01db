#include "modules/signal/ug_denormal_detect.h"

#include <bit>
#include <cstdint>
#include <new>

ug_base* ug_denormal_detect::CreateInstance() {
    return new (std::nothrow) ug_denormal_detect();
}

void ug_denormal_detect::Process(int32_t start, int32_t count) {
    const float* __restrict in = input + start;
    float* __restrict out = output + start;
    // Integer tests on the bit pattern: unaffected by flush-to-zero / denormals-are-zero.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(in[i]);
        const bool denormal = (bits & 0x7FF00000u) == 0 && (bits & 0x000FFFFFu) != 0;
        out[i] = denormal ? 5.0f : 0.0f;
    }
}
