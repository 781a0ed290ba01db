#include "modules/signal/ug_math_div.h"

#include <new>

#include "platform/VectorClones.h"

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

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
//
// a * 0.1f is exact in double, and a double quotient rounded to float equals the exact
// quotient rounded once (53 bits are more than twice float's 24 plus two).
TL_VECTOR_CLONES void DivideBoth(const float* __restrict a, const float* __restrict b, float* __restrict out,
                       int32_t count) {
    constexpr double kTenth = static_cast<double>(0.1f);
    for (int32_t i = 0; i < count; ++i)  // vectorised (checked by the build)
        out[i] = static_cast<float>(static_cast<double>(a[i]) * kTenth / static_cast<double>(b[i]));
}

TL_VECTOR_CLONES void ScaleBy(const float* __restrict a, float x, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = x * a[i];
}

TL_VECTOR_CLONES void DivideValueBy(float x, const float* __restrict b, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = x / b[i];
}

}  // namespace

void ug_math_div::BothLoop(int32_t start, int32_t count) {
    DivideBoth(input1 + start, input2 + start, output + start, count);
}

void ug_math_div::FirstLoop(int32_t start, int32_t count) {
    // One division per stretch: the reciprocal of the static divisor, scaled.
    ScaleBy(input1 + start, 0.1f / static2, output + start, count);
}

void ug_math_div::SecondLoop(int32_t start, int32_t count) {
    DivideValueBy(static1 * 0.1f, input2 + start, output + start, count);
}
