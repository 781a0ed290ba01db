/*
 * Compares two signals and writes one of two levels for each sample. A plug's state change picks
 * the loop that fits which inputs are streaming, so a held input is read once per stretch instead
 * of once per sample. With neither input streaming, a constant is written until the sleep
 * countdown runs out and the idle routine takes over.
 */
#include "modules/signal/ug_comparator.h"

#include <algorithm>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

namespace {
// The single-precision 0.1 taken as a double: volts to sample value.
constexpr double kVoltsToSample = 0.1f;
}  // namespace

ug_base* ug_comparator::CreateInstance() {
    return new (std::nothrow) ug_comparator();
}

void ug_comparator::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    // Listed in the order of enum pin, whose numbers are passed to GetPlug; keep the two in step.
    audio(d, &input_a, u"Input A", DR_IN, u"8", u"", 0x1,
          u"The 2 inputs are compared.  The output goes either high or low depending");
    audio(d, &input_b, u"Input B", DR_IN, u"8", u"", 0x1);
    audio(d, &output, u"Output", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &hi_out_val, u"Hi Out Val", DR_IN, DT_DOUBLE, u"5", u"", 0x40000);
    module_pins::value(d, &lo_out_val, u"Lo Out Val", DR_IN, DT_DOUBLE, u"-5", u"", 0x40000);
}

float ug_comparator::HiSample() const {
    // The product is formed in double and rounded once: 5 V gives about 0.5000000075, which
    // becomes 0.5f.
    return static_cast<float>(hi_out_val * kVoltsToSample);
}
float ug_comparator::LoSample() const {
    return static_cast<float>(lo_out_val * kVoltsToSample);
}

// Which plug changed is not looked at: the routine is chosen afresh each time, and with both
// inputs static the countdown restarts, so a new result is written out before sleeping.
void ug_comparator::OnPlugStateChange(int64_t time, UPlug* /*plug*/, int32_t /*state*/) {
    const int32_t a = GetPlug(PN_A)->state;
    const int32_t b = GetPlug(PN_B)->state;
    // Relies on ST_RUN being the highest state: one streaming input is enough to make s ST_RUN,
    // which leaves "B alone" for the last branch.
    const int32_t s = std::max(a, b);
    if (s == ST_RUN) {
        if (a == ST_RUN && b == ST_RUN)
            SetProcessRoutine(&ug_comparator::ProcessBothStreaming);
        else if (a == ST_RUN)
            SetProcessRoutine(&ug_comparator::ProcessAStreaming);
        else
            SetProcessRoutine(&ug_comparator::ProcessBStreaming);
    } else {
        SetProcessRoutine(&ug_comparator::ProcessStatic);
        ResetSleepCountdown();
    }
    GetPlug(PN_OUT)->SetState(time, s);
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
inline void CompareBoth(const float* __restrict a, const float* __restrict b, float hi, float lo,
                        float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] > b[i] ? hi : lo;
}

inline void CompareWithValue(const float* __restrict a, float bv, float hi, float lo, float* __restrict out,
                             int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] > bv ? hi : lo;
}

inline void CompareValueWith(float av, const float* __restrict b, float hi, float lo, float* __restrict out,
                             int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = av > b[i] ? hi : lo;
}

}  // namespace

void ug_comparator::ProcessBothStreaming(int32_t start, int32_t count) {
    CompareBoth(input_a + start, input_b + start, HiSample(), LoSample(), output + start, count);
}

void ug_comparator::ProcessAStreaming(int32_t start, int32_t count) {
    // B is not streaming here, so its first sample stands for the whole stretch.
    CompareWithValue(input_a + start, input_b[start], HiSample(), LoSample(), output + start, count);
}

void ug_comparator::ProcessBStreaming(int32_t start, int32_t count) {
    CompareValueWith(input_a[start], input_b + start, HiSample(), LoSample(), output + start, count);
}

void ug_comparator::ProcessStatic(int32_t start, int32_t count) {
    const float v = input_a[start] > input_b[start] ? HiSample() : LoSample();
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = v;
    // The stretch is already filled, so the switch affects later calls only. With 100 samples left
    // and stretches of 64, the countdown goes to 36, then -28, and the second call puts the module
    // to sleep.
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
