#include "modules/signal/ug_math_mult.h"

#include <new>

ug_math_mult::ug_math_mult() {
    zero_makes_static = true;
    InstallLoops(&ug_math_mult::BothLoop, &ug_math_mult::FirstLoop, &ug_math_mult::SecondLoop);
}

ug_base* ug_math_mult::CreateInstance() {
    return new (std::nothrow) ug_math_mult();
}

void ug_math_mult::ListInterface(std::vector<InterfaceObject*>& d) {
    ListMathPins(d, 0x200, 0x1, u"The 2 inputs are Multiplied");
}

void ug_math_mult::BothLoop(int32_t start, int32_t count) {
    const float* __restrict a = input1 + start;
    const float* __restrict b = input2 + start;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] * 10.0f * b[i];
}

void ug_math_mult::FirstLoop(int32_t start, int32_t count) {
    const float* __restrict a = input1 + start;
    float* __restrict out = output + start;
    const float x = input2[start];
    for (int32_t i = 0; i < count; ++i) out[i] = x * (a[i] * 10.0f);
}

void ug_math_mult::SecondLoop(int32_t start, int32_t count) {
    const float* __restrict b = input2 + start;
    float* __restrict out = output + start;
    const float x = input1[start];
    for (int32_t i = 0; i < count; ++i) out[i] = x * (b[i] * 10.0f);
}
