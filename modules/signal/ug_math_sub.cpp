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
//
// Whole groups of 16 samples go first, each group one fixed-length loop that becomes a few
// vector operations, and the few samples left over (none for the usual sub-block sizes) go to
// a separate function. The loop the run loop reaches is then a handful of instructions with no
// set-up for a remainder. The groups are inlined into the member loops below, which are the
// clones the run loop calls; the rest is rare and needs no clones.

[[gnu::noinline]] void SubtractBothRest(const float* __restrict a, const float* __restrict b,
                                        float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] - b[i];
}

[[gnu::always_inline]] inline void SubtractBoth(const float* __restrict a, const float* __restrict b,
                                                float* __restrict out, int32_t count) {
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] = a[i + k] - b[i + k];
    if (whole != count) [[unlikely]]
        SubtractBothRest(a + whole, b + whole, out + whole, count - whole);
}

[[gnu::noinline]] void SubtractValueRest(const float* __restrict a, float x, float* __restrict out,
                                         int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] - x;
}

[[gnu::always_inline]] inline void SubtractValue(const float* __restrict a, float x, float* __restrict out,
                                                 int32_t count) {
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] = a[i + k] - x;
    if (whole != count) [[unlikely]]
        SubtractValueRest(a + whole, x, out + whole, count - whole);
}

[[gnu::noinline]] void SubtractFromValueRest(float x, const float* __restrict b, float* __restrict out,
                                             int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = x - b[i];
}

[[gnu::always_inline]] inline void SubtractFromValue(float x, const float* __restrict b,
                                                     float* __restrict out, int32_t count) {
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] = x - b[i + k];
    if (whole != count) [[unlikely]]
        SubtractFromValueRest(x, b + whole, out + whole, count - whole);
}

}  // namespace

TL_VECTOR_CLONES_WIDE_MEMBER void ug_math_sub::BothLoop(int32_t start, int32_t count) {
    SubtractBoth(input1 + start, input2 + start, output + start, count);
}

TL_VECTOR_CLONES_WIDE_MEMBER void ug_math_sub::FirstLoop(int32_t start, int32_t count) {
    SubtractValue(input1 + start, static2, output + start, count);
}

TL_VECTOR_CLONES_WIDE_MEMBER void ug_math_sub::SecondLoop(int32_t start, int32_t count) {
    SubtractFromValue(static1, input2 + start, output + start, count);
}
