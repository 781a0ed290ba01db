#include "modules/signal/ug_filter_allpass.h"

#include <cmath>
#include <limits>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

using filter_math::FiniteOrZero;
using filter_math::Flush;

ug_base* ug_filter_allpass::CreateInstance() {
    return new (std::nothrow) ug_filter_allpass();
}

void ug_filter_allpass::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &signal, u"Signal", DR_IN, u"0", u"", 0x200);
    audio(d, &pitch, u"Pitch", DR_IN, u"5", u"", 0x1, u"Controls the Filter's 'Cutoff'. 1 Volt per Octave");
    audio(d, &resonance, u"Resonance", DR_IN, u"5", u"", 0x1, u"Controls the rollover frequency band width");
    audio(d, &output, u"Output", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &freq_scale, u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40001,
                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

float ug_filter_allpass::Bandwidth(float r) {
    float q = r * 1.5f + 0.5f;
    if (!(q > 0.5f))
        q = 0.5f;
    else if (!(4.0f > q))
        q = 4.0f;
    return q;
}

void ug_filter_allpass::SetCoefficients(float p, float r) {
    const float q = Bandwidth(r);
    float f = filter_math::PitchToFrequency(p, freq_scale);
    if (freq_scale != 0 && !(f > 0.0f)) f = 0.0f;
    float w = f / GetSampleRate();
    if (!(0.5f > w)) w = 0.5f;
    if (p < 0.0f) {
        const float c = static_cast<float>(std::cos(static_cast<double>(w * filter_math::kTwoPi)));
        a1_ = static_cast<float>(std::exp(static_cast<double>(w * -filter_math::kPi * q))) * 2.0f * c;
        a2_ = static_cast<float>(std::exp(static_cast<double>(-filter_math::kTwoPi * w * q)));
    } else {
        float s = w * q;
        if (!(1.0f > s)) s = 1.0f;
        const float h = s * 0.5f;
        a1_ = tables_.a->GetInterpolated(h) * tables_.b->GetInterpolated(w);
        a2_ = tables_.a->GetInterpolated(s);
    }
}

void ug_filter_allpass::Open() {
    tables_ = AllPassTables(table_source, *this);
    ug_base::Open();
    SetProcessRoutine(&ug_filter_allpass::Process);
    s1_ = s2_ = 0.0f;
}

void ug_filter_allpass::OnPlugStateChange(int64_t /*time*/, UPlug* plug, int32_t /*state*/) {
    if (plug == GetPlug(PN_RESONANCE) || plug == GetPlug(PN_PITCH) || plug == GetPlug(PN_SCALE))
        SetCoefficients(GetPlug(PN_PITCH)->GetCurrentSample(), GetPlug(PN_RESONANCE)->GetCurrentSample());
    if (plug == GetPlug(PN_SIGNAL)) GetPlug(PN_OUT)->SetState(clock, ST_RUN);
    if (GetPlug(PN_PITCH)->state == ST_RUN)
        SetProcessRoutine(&ug_filter_allpass::Process);
    else
        SetProcessRoutine(&ug_filter_allpass::ProcessStatic);
    if (settled) {
        settled = false;
        checked_s1_ = checked_s2_ = std::numeric_limits<float>::quiet_NaN();
        SettleCheck();
    }
}

void ug_filter_allpass::SettleCheck() {
    if (!std::isfinite(s1_)) s1_ = 0.0f;
    if (!std::isfinite(s2_)) s2_ = 0.0f;
    if (settled) return;
    UPlug* in = GetPlug(PN_SIGNAL);
    if (in->state != ST_RUN) {
        // Settled once the states stand still under the input: the next state equals the two
        // before it (within a few float steps of their size). A new step on a settled filter
        // moves the next state by the step, so it is filtered first. The states keep the
        // steady state they reached (v / (1 - a1 + a2), not v), so the filter resumes
        // streaming without a jump; a constant passes an all-pass unchanged.
        // Where the steady state is large (low centre frequencies) the float recursion may
        // end in a small cycle instead: the same states as at the check before count too.
        const float v = in->GetCurrentSample();
        const float next = Flush(a1_ * s1_ + v - a2_ * s2_);
        const float tolerance = 1.5e-6f * std::fmax(1.0f, std::fabs(s1_));
        const bool still = s1_ == checked_s1_ && s2_ == checked_s2_;
        checked_s1_ = s1_;
        checked_s2_ = s2_;
        if (still || (std::fabs(next - s1_) < tolerance && std::fabs(s1_ - s2_) < tolerance)) {
            if (!still) s1_ = s2_ = next;
            settled_output_ = v;
            settled = true;
            ResetSleepCountdown();
            SetProcessRoutine(&ug_filter_allpass::ProcessSettled);
            return;
        }
    }
    AddCallEvent(clock + static_cast<int64_t>(GetSampleRate()), static_cast<call_routine>(&ug_filter_allpass::SettleCheck));
}

template <bool kModulated>
void ug_filter_allpass::Run(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    const float* __restrict pt = pitch + start;
    const float* __restrict rs = resonance + start;
    float* __restrict out = output + start;
    float s1 = s1_, s2 = s2_;
    for (int32_t i = 0; i < count; ++i) {
        if constexpr (kModulated) SetCoefficients(pt[i], rs[i]);
        const float a1 = a1_, a2 = a2_;
        const float g = a1 * s1;
        const float h = in[i] + g - a2 * s2;
        out[i] = s2 + a2 * h - g;
        s2 = s1;
        s1 = Flush(h);
    }
    s1_ = FiniteOrZero(s1);
    s2_ = FiniteOrZero(s2);
}

void ug_filter_allpass::Process(int32_t start, int32_t count) {
    Run<true>(start, count);
}

void ug_filter_allpass::ProcessStatic(int32_t start, int32_t count) {
    Run<false>(start, count);
}

void ug_filter_allpass::ProcessSettled(int32_t start, int32_t count) {
    // The all-pass passes a constant unchanged.
    const float value = settled_output_;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = value;
    sleep_countdown -= count;
    if (sleep_countdown <= 0) {
        SetProcessRoutine(&ug_base::SleepWhenIdle);
        GetPlug(PN_OUT)->SetState(clock + count, ST_STOP);
    }
}
