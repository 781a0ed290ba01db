#include "modules/signal/ug_math_sub.h"

#include <new>

#include "platform/VectorClones.h"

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

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
TL_VECTOR_CLONES void SubtractBoth(const float* __restrict a, const float* __restrict b, float* __restrict out,
                         int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] - b[i];
}

TL_VECTOR_CLONES void SubtractValue(const float* __restrict a, float x, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] - x;
}

TL_VECTOR_CLONES void SubtractFromValue(float x, const float* __restrict b, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = x - b[i];
}

}  // namespace

void ug_math_sub::BothLoop(int32_t start, int32_t count) {
    SubtractBoth(input1 + start, input2 + start, output + start, count);
}

void ug_math_sub::FirstLoop(int32_t start, int32_t count) {
    SubtractValue(input1 + start, static2, output + start, count);
}

void ug_math_sub::SecondLoop(int32_t start, int32_t count) {
    SubtractFromValue(static1, input2 + start, output + start, count);
}
