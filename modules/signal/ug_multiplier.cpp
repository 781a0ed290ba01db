#include "modules/signal/ug_multiplier.h"

#include <new>

#include "platform/VectorClones.h"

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
[[gnu::noinline]] void ProductRest(const float* __restrict a, const float* __restrict b,
                                   float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = b[i] * a[i];
}

[[gnu::noinline]] void ScaleRest(const float* __restrict a, float x, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = x * a[i];
}

[[gnu::always_inline]] inline void Product(const float* __restrict a, const float* __restrict b,
                                           float* __restrict out, int32_t count) {
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] = b[i + k] * a[i + k];
    if (whole != count) [[unlikely]]
        ProductRest(a + whole, b + whole, out + whole, count - whole);
}

[[gnu::always_inline]] inline void Scale(const float* __restrict a, float x, float* __restrict out,
                                         int32_t count) {
    const int32_t whole = count & ~15;
    for (int32_t i = 0; i < whole; i += 16)
        for (int32_t k = 0; k < 16; ++k)  // vectorised (checked by the build)
            out[i + k] = x * a[i + k];
    if (whole != count) [[unlikely]]
        ScaleRest(a + whole, x, out + whole, count - whole);
}

}  // namespace

TL_VECTOR_CLONES_WIDE_MEMBER void ug_multiplier::BothLoop(int32_t start, int32_t count) {
    Product(input1 + start, input2 + start, output + start, count);
}

TL_VECTOR_CLONES_WIDE_MEMBER void ug_multiplier::FirstLoop(int32_t start, int32_t count) {
    Scale(input1 + start, static2, output + start, count);
}

TL_VECTOR_CLONES_WIDE_MEMBER void ug_multiplier::SecondLoop(int32_t start, int32_t count) {
    Scale(input2 + start, static1, output + start, count);
}
