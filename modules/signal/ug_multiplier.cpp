#include "modules/signal/ug_multiplier.h"

#include <new>

ug_multiplier::ug_multiplier() {
    zero_makes_static = true;
    InstallLoops(&ug_multiplier::BothLoop, &ug_multiplier::FirstLoop, &ug_multiplier::SecondLoop);
}

ug_base* ug_multiplier::CreateInstance() {
    return new (std::nothrow) ug_multiplier();
}

void ug_multiplier::ListInterface(std::vector<InterfaceObject*>& d) {
    ListMathPins(
        d, 0x200, 0x200,
        u"The 2 inputs are Multiplied. Then 'normalised' eg 5V multiplied by 2 V = 1V, (5 * 2 ) / 10 ");
}

void ug_multiplier::BothLoop(int32_t start, int32_t count) {
    const float* __restrict a = input1 + start;
    const float* __restrict b = input2 + start;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = b[i] * a[i];
}

void ug_multiplier::FirstLoop(int32_t start, int32_t count) {
    const float* __restrict a = input1 + start;
    float* __restrict out = output + start;
    const float x = input2[start];
    for (int32_t i = 0; i < count; ++i) out[i] = x * a[i];
}

void ug_multiplier::SecondLoop(int32_t start, int32_t count) {
    const float* __restrict b = input2 + start;
    float* __restrict out = output + start;
    const float x = input1[start];
    for (int32_t i = 0; i < count; ++i) out[i] = x * b[i];
}
