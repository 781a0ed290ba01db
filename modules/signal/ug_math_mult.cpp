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
//
// Whole groups of 16 samples go first, each group one fixed-length loop that becomes a few
// vector operations, and the few samples left over (none for the usual sub-block sizes) go to
// a separate function. The loop the run loop reaches is then a handful of instructions with no
// set-up for a remainder. The groups are inlined into the member loops below, which are the
// clones the run loop calls; the rest is rare and needs no clones.

[[gnu::noinline]] void MultiplyBothRest(const float* __restrict a, const float* __restrict b,
                                        float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(static_cast<double>(a[i]) * 10.0 * static_cast<double>(b[i]));
}

[[gnu::always_inline]] inline void MultiplyBoth(const float* __restrict a, const float* __restrict b,
                                                float* __restrict out, int32_t count) {
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] =
                static_cast<float>(static_cast<double>(a[i + k]) * 10.0 * static_cast<double>(b[i + k]));
    if (whole != count) [[unlikely]]
        MultiplyBothRest(a + whole, b + whole, out + whole, count - whole);
}

[[gnu::noinline]] void MultiplyByValueRest(const float* __restrict a, float x, float* __restrict out,
                                           int32_t count) {
    const double scaled = static_cast<double>(x) * 10.0;  // exact
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(scaled * static_cast<double>(a[i]));
}

[[gnu::always_inline]] inline void MultiplyByValue(const float* __restrict a, float x, float* __restrict out,
                                                   int32_t count) {
    const double scaled = static_cast<double>(x) * 10.0;  // exact
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] = static_cast<float>(scaled * static_cast<double>(a[i + k]));
    if (whole != count) [[unlikely]]
        MultiplyByValueRest(a + whole, x, out + whole, count - whole);
}

}  // namespace

TL_VECTOR_CLONES_WIDE_MEMBER void ug_math_mult::BothLoop(int32_t start, int32_t count) {
    MultiplyBoth(input1 + start, input2 + start, output + start, count);
}

TL_VECTOR_CLONES_WIDE_MEMBER void ug_math_mult::FirstLoop(int32_t start, int32_t count) {
    MultiplyByValue(input1 + start, static2, output + start, count);
}

TL_VECTOR_CLONES_WIDE_MEMBER void ug_math_mult::SecondLoop(int32_t start, int32_t count) {
    MultiplyByValue(input2 + start, static1, output + start, count);
}
