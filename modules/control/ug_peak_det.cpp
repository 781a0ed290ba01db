#include "modules/control/ug_peak_det.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

namespace {

constexpr float kMinimumRate = 0.001f;  // 0.01 V: a 0.01 ms time constant
constexpr double kFlush = 1e-18f;       // float nearest 1e-18, widened

// One level update: toward |x| with the attack factor when rising, else the decay factor.
// Levels below about 1e-34 (denormals included) flush to exactly 0. A non-finite input
// counts as 0, so the level never becomes NaN or infinite.
inline float Follow(float level, float x, float attack, float decay) {
    float m = std::fabs(x);
    m = m <= FLT_MAX ? m : 0.0f;
    const float c = m > level ? attack : decay;
    const float y = m + (level - m) * c;
    return static_cast<float>((static_cast<double>(y) + kFlush) - kFlush);
}

}  // namespace

ug_base* ug_peak_det::CreateInstance() {
    return new (std::nothrow) ug_peak_det();
}

void ug_peak_det::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &input, u"Signal in", DR_IN, u"0", u"", 0x1, u"Input signal");
    audio(d, &attack, u"Attack", DR_IN, u"8", u"", 0x1,
          u"Rate at which current_level rises to track input level");
    audio(d, &decay, u"Decay", DR_IN, u"7", u"", 0x1,
          u"Rate at which current_level falls to track input level");
    audio(d, &output, u"Signal Out", DR_OUT, u"0", u"", 0x0, u"current_level Signal");
}

float ug_peak_det::RateCoefficient(float v) const {
    if (!(v > kMinimumRate)) v = kMinimumRate;
    const float q = -100.0f / (GetSampleRate() * v);
    return std::exp(q);
}

void ug_peak_det::Open() {
    ug_base::Open();
    // Until the rate pins' first notices the coefficients are those of the pin defaults.
    attack_coefficient = RateCoefficient(0.8f);
    decay_coefficient = RateCoefficient(0.7f);
    GetPlug(PN_OUT)->SetState(clock, ST_RUN);
}

void ug_peak_det::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    if (plug->index == PN_ATTACK) attack_coefficient = RateCoefficient(plug->GetCurrentSample());
    if (plug->index == PN_DECAY) decay_coefficient = RateCoefficient(plug->GetCurrentSample());
    if (GetPlug(PN_ATTACK)->state == ST_RUN || GetPlug(PN_DECAY)->state == ST_RUN)
        SetProcessRoutine(&ug_peak_det::ProcessStreamingRates);
    else
        SetProcessRoutine(&ug_peak_det::ProcessFixedRates);
}

void ug_peak_det::ProcessFixedRates(int32_t start, int32_t count) {
    const float* __restrict in = input + start;
    float* __restrict out = output + start;
    const float a = attack_coefficient;
    const float d = decay_coefficient;
    float y = level;
    for (int32_t i = 0; i < count; ++i) {
        y = Follow(y, in[i], a, d);
        out[i] = y;
    }
    level = y;
}

void ug_peak_det::ProcessStreamingRates(int32_t start, int32_t count) {
    const float* __restrict in = input + start;
    const float* __restrict at = attack + start;
    const float* __restrict de = decay + start;
    float* __restrict out = output + start;
    float y = level;
    for (int32_t i = 0; i < count; ++i) {
        y = Follow(y, in[i], RateCoefficient(at[i]), RateCoefficient(de[i]));
        out[i] = y;
    }
    level = y;
}
