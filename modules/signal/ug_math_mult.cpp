#include "modules/signal/ug_math_mult.h"

#include <new>

#include "platform/VectorClones.h"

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

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
//
// The product of two floats and 10 needs at most 52 significant bits, so it is exact in
// double: each output is the exact product rounded once to float.
TL_VECTOR_CLONES void MultiplyBoth(const float* __restrict a, const float* __restrict b, float* __restrict out,
                         int32_t count) {
    for (int32_t i = 0; i < count; ++i)  // vectorised (checked by the build)
        out[i] = static_cast<float>(static_cast<double>(a[i]) * 10.0 * static_cast<double>(b[i]));
}

TL_VECTOR_CLONES void MultiplyByValue(const float* __restrict a, float x, float* __restrict out, int32_t count) {
    const double scaled = static_cast<double>(x) * 10.0;  // exact
    for (int32_t i = 0; i < count; ++i)  // vectorised (checked by the build)
        out[i] = static_cast<float>(scaled * static_cast<double>(a[i]));
}

}  // namespace

void ug_math_mult::BothLoop(int32_t start, int32_t count) {
    MultiplyBoth(input1 + start, input2 + start, output + start, count);
}

void ug_math_mult::FirstLoop(int32_t start, int32_t count) {
    MultiplyByValue(input1 + start, static2, output + start, count);
}

void ug_math_mult::SecondLoop(int32_t start, int32_t count) {
    MultiplyByValue(input2 + start, static1, output + start, count);
}
