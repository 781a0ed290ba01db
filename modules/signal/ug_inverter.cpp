#include "modules/signal/ug_inverter.h"

#include <bit>
#include <cstdint>
#include <new>

ug_base* ug_inverter::CreateInstance() {
    return new (std::nothrow) ug_inverter();
}

void ug_inverter::Process(int32_t start, int32_t count) {
    const float* __restrict in = input + start;
    float* __restrict out = output + start;
    // A bit operation, not a subtraction: the sign of zero and NaN payloads must survive.
    for (int32_t i = 0; i < count; ++i)
        out[i] = std::bit_cast<float>(std::bit_cast<uint32_t>(in[i]) ^ 0x80000000u);
}
