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
//
// Whole groups of 16 samples go first, each group one fixed-length loop that becomes a few
// vector operations, and the few samples left over (none for the usual sub-block sizes) go to
// a separate function. The loop the run loop reaches is then a handful of instructions with no
// set-up for a remainder. The groups are inlined into the member loops below, which are the
// clones the run loop calls; the rest is rare and needs no clones.

[[gnu::noinline]] void DivideBothRest(const float* __restrict a, const float* __restrict b,
                                      float* __restrict out, int32_t count) {
    constexpr double kTenth = static_cast<double>(0.1f);
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(static_cast<double>(a[i]) * kTenth / static_cast<double>(b[i]));
}

[[gnu::always_inline]] inline void DivideBoth(const float* __restrict a, const float* __restrict b,
                                              float* __restrict out, int32_t count) {
    constexpr double kTenth = static_cast<double>(0.1f);
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] =
                static_cast<float>(static_cast<double>(a[i + k]) * kTenth / static_cast<double>(b[i + k]));
    if (whole != count) [[unlikely]]
        DivideBothRest(a + whole, b + whole, out + whole, count - whole);
}

[[gnu::noinline]] void ScaleByRest(const float* __restrict a, float x, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = x * a[i];
}

[[gnu::always_inline]] inline void ScaleBy(const float* __restrict a, float x, float* __restrict out,
                                           int32_t count) {
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] = x * a[i + k];
    if (whole != count) [[unlikely]]
        ScaleByRest(a + whole, x, out + whole, count - whole);
}

[[gnu::noinline]] void DivideValueByRest(float x, const float* __restrict b, float* __restrict out,
                                         int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = x / b[i];
}

[[gnu::always_inline]] inline void DivideValueBy(float x, const float* __restrict b, float* __restrict out,
                                                 int32_t count) {
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] = x / b[i + k];
    if (whole != count) [[unlikely]]
        DivideValueByRest(x, b + whole, out + whole, count - whole);
}

}  // namespace

TL_VECTOR_CLONES_WIDE_MEMBER void ug_math_div::BothLoop(int32_t start, int32_t count) {
    DivideBoth(input1 + start, input2 + start, output + start, count);
}

void ug_math_div::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    ug_math_base::OnPlugStateChange(time, plug, state);
    first_factor = 0.1f / static2;  // the reciprocal of the static divisor, scaled
    second_dividend = static1 * 0.1f;
}

TL_VECTOR_CLONES_WIDE_MEMBER void ug_math_div::FirstLoop(int32_t start, int32_t count) {
    ScaleBy(input1 + start, first_factor, output + start, count);
}

TL_VECTOR_CLONES_WIDE_MEMBER void ug_math_div::SecondLoop(int32_t start, int32_t count) {
    DivideValueBy(second_dividend, input2 + start, output + start, count);
}
