#include "modules/signal/ug_quantiser.h"

#include <new>

#include "registry/pin_list_helpers.h"

ug_quantiser::ug_quantiser() {
    zero_makes_static = false;
    InstallLoops(&ug_quantiser::BothLoop, &ug_quantiser::FirstLoop, &ug_quantiser::SecondLoop);
}

ug_base* ug_quantiser::CreateInstance() {
    return new (std::nothrow) ug_quantiser();
}

void ug_quantiser::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &input1, u"Signal In", DR_IN, u"0", u"", 0x1);
    module_pins::audio(d, &input2, u"Step Size", DR_IN, u"1", u"", 0x1, u"Quantisation step size in Volts");
    module_pins::audio(d, &output, u"Signal Out", DR_OUT, u"", u"", 0x0);
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
inline void QuantiseBoth(const float* __restrict x, const float* __restrict s, float* __restrict out,
                         int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = ug_quantiser::Quantise(x[i], s[i]);
}

inline void QuantiseByStep(const float* __restrict x, float s, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = ug_quantiser::Quantise(x[i], s);
}

inline void QuantiseValue(float x, const float* __restrict s, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = ug_quantiser::Quantise(x, s[i]);
}

}  // namespace

void ug_quantiser::BothLoop(int32_t start, int32_t count) {
    QuantiseBoth(input1 + start, input2 + start, output + start, count);
}

void ug_quantiser::FirstLoop(int32_t start, int32_t count) {
    QuantiseByStep(input1 + start, static2, output + start, count);
}

void ug_quantiser::SecondLoop(int32_t start, int32_t count) {
    QuantiseValue(static1, input2 + start, output + start, count);
}
