#include "modules/signal/ug_denormal_stop.h"

#include <bit>
#include <cstdint>
#include <new>

ug_base* ug_denormal_stop::CreateInstance() {
    return new (std::nothrow) ug_denormal_stop();
}

void ug_denormal_stop::Process(int32_t start, int32_t count) {
    const float* __restrict in = input + start;
    float* __restrict out = output + start;
    // Done on the bits so the result does not depend on the FTZ/DAZ mode of the caller.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(in[i]);
        out[i] = std::bit_cast<float>((bits & 0x7FF00000u) != 0 ? bits : 0u);
    }
}
