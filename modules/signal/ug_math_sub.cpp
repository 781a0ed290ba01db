#include "modules/signal/ug_math_sub.h"

#include <new>

ug_math_sub::ug_math_sub() {
    zero_makes_static = false;
    InstallLoops(&ug_math_sub::BothLoop, &ug_math_sub::FirstLoop, &ug_math_sub::SecondLoop);
}

ug_base* ug_math_sub::CreateInstance() {
    return new (std::nothrow) ug_math_sub();
}

void ug_math_sub::ListInterface(std::vector<InterfaceObject*>& d) {
    ListMathPins(d, 0x1, 0x1, u"Input 2 is Subtracted from Input 1");
}

void ug_math_sub::BothLoop(int32_t start, int32_t count) {
    const float* __restrict a = input1 + start;
    const float* __restrict b = input2 + start;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] - b[i];
}

void ug_math_sub::FirstLoop(int32_t start, int32_t count) {
    const float* __restrict a = input1 + start;
    float* __restrict out = output + start;
    const float x = input2[start];
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] - x;
}

void ug_math_sub::SecondLoop(int32_t start, int32_t count) {
    const float* __restrict b = input2 + start;
    float* __restrict out = output + start;
    const float x = input1[start];
    for (int32_t i = 0; i < count; ++i) out[i] = x - b[i];
}
