#include "modules/signal/ug_math_div.h"

#include <new>

ug_math_div::ug_math_div() {
    zero_makes_static = false;
    InstallLoops(&ug_math_div::BothLoop, &ug_math_div::FirstLoop, &ug_math_div::SecondLoop);
}

ug_base* ug_math_div::CreateInstance() {
    return new (std::nothrow) ug_math_div();
}

void ug_math_div::ListInterface(std::vector<InterfaceObject*>& d) {
    ListMathPins(d, 0x200, 0x1, u"Input 1 is Divided by Input 2");
}

void ug_math_div::BothLoop(int32_t start, int32_t count) {
    const float* __restrict a = input1 + start;
    const float* __restrict b = input2 + start;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] * 0.1f / b[i];
}

void ug_math_div::FirstLoop(int32_t start, int32_t count) {
    const float* __restrict a = input1 + start;
    float* __restrict out = output + start;
    // One division per stretch: the reciprocal of the static divisor, scaled.
    const float x = 0.1f / input2[start];
    for (int32_t i = 0; i < count; ++i) out[i] = x * a[i];
}

void ug_math_div::SecondLoop(int32_t start, int32_t count) {
    const float* __restrict b = input2 + start;
    float* __restrict out = output + start;
    const float x = input1[start] * 0.1f;
    for (int32_t i = 0; i < count; ++i) out[i] = x / b[i];
}
