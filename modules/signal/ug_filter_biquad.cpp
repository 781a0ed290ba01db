#include "modules/signal/ug_filter_biquad.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "modules/signal/finite_sample.h"
#include "registry/pin_list_helpers.h"

using filter_math::Flush;

ug_base* ug_filter_biquad::CreateInstance() {
    return new (std::nothrow) ug_filter_biquad();
}

void ug_filter_biquad::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &signal, u"Signal", DR_IN, u"0", u"", 0x200);
    audio(d, &pitch, u"Pitch", DR_IN, u"5", u"", 0x1,
          u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable");
    audio(d, &resonance, u"Resonance", DR_IN, u"5", u"", 0x1, u"Emphasises the Cutoff frequency");
    audio(d, &output, u"Output", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &mode, u"Mode", DR_IN, DT_ENUM, u"0", u"4 Pole LP", 0x100, u"Not used at present");
    audio(d, &boost_in, u"Boost/Cut", DR_IN, u"0", u"10,-10,10,-10", 0x101,
          u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT");
    module_pins::value(d, &freq_scale, u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40001,
                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

ug_filter_biquad::tuning ug_filter_biquad::Tune(float f, float sample_rate) {
    const float w = 2.0f * f / sample_rate;
    const float k = 3.6f * w - 1.6f * w * w - 1.0f;
    const float p = (k + 1.0f) * 0.5f;
    const float scale = static_cast<float>(std::exp(static_cast<double>((1.0f - p) * 1.386249f)));
    return {k, p, scale};
}

void ug_filter_biquad::SetCoefficients(float v, float res) {
    if (v >= 0.0f && freq_scale == 0) {
        const float x = std::min(v, 1.0f);
        k_ = tables_.kp->GetInterpolated(x);
        p_ = (k_ + 1.0f) * 0.5f;
        scale_ = tables_.scale->GetInterpolated(x);
    } else {
        const float sr = GetSampleRate();
        float f = filter_math::PitchToFrequency(v, freq_scale);
        if (!(sr * filter_math::kNyquistLimit > f)) f = sr * filter_math::kNyquistLimit;
        const tuning t = Tune(f, sr);
        k_ = t.k;
        p_ = t.p;
        scale_ = t.scale;
    }
    // A resonance that is no number counts as 0 V: the filter plays on without feedback.
    r_ = scale_ * finite_sample::OrZero(res);
}

void ug_filter_biquad::Open() {
    tables_ = MoogTables(table_source, *this, GetSampleRate());
    ug_base::Open();
    SetProcessRoutine(&ug_filter_biquad::ProcessModulated);
    ResetStates();
}

void ug_filter_biquad::OnPlugStateChange(int64_t /*time*/, UPlug* plug, int32_t /*state*/) {
    if (plug == GetPlug(PN_RESONANCE) || plug == GetPlug(PN_PITCH) || plug == GetPlug(PN_SCALE))
        SetCoefficients(GetPlug(PN_PITCH)->GetCurrentSample(), GetPlug(PN_RESONANCE)->GetCurrentSample());
    if (plug == GetPlug(PN_SIGNAL)) GetPlug(PN_OUT)->SetState(clock, ST_RUN);
    if (GetPlug(PN_PITCH)->state == ST_RUN || GetPlug(PN_RESONANCE)->state == ST_RUN)
        SetProcessRoutine(&ug_filter_biquad::ProcessModulated);
    else if (GetPlug(PN_SIGNAL)->state == ST_RUN)
        SetProcessRoutine(&ug_filter_biquad::Process);
    else
        SetProcessRoutine(&ug_filter_biquad::ProcessStaticInput);
    if (sleeping) {
        sleeping = false;
        AddCallEvent(clock + 50, static_cast<call_routine>(&ug_filter_biquad::SleepCheck));
    }
}

namespace {

// The soft clipper of the last section, t - t^3 / 6. A large input would fold over; where it
// would change sign (t * t above 6) the clipper gives 0. The test reads t * t, which the
// polynomial needs anyway, so it runs beside the polynomial instead of after it, and t * t and
// t / 6 are taken side by side: the clipper stays short on the recursion's dependency chain.
// NaN and infinities give 0, so the output stays finite while the sections before the
// clipper may not be: Run resets them at the end of the call.
inline float SoftClip(float t) {
    const float t2 = t * t;
    const float y = t - t2 * (t * 0.16666667f);
    return t2 <= 6.0f ? y : 0.0f;
}

}  // namespace

// The per-sample recursion with the coefficients as they stand. With kFlushSections the
// first three sections are flushed too, so that a decaying filter reaches exact zeros.
//
// Each section is y = (x + x') p - k y, fed by c = in - r y4. Between two clipper outputs the
// four sections are linear, so each new section value is a part known before the previous
// output (a) minus a multiple of that output (g y4): the only serial work per sample is
// t = a4 - g4 y4 and the clipper. The parts a1..a4 depend on the previous sample's sections
// only, and a4 is written as a flat sum so that its depth stays short too. The values equal
// the cascade as written up to float rounding.
template <bool kFlushSections, bool kModulated>
void ug_filter_biquad::Run(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    const float* __restrict pt = pitch + start;
    const float* __restrict rs = resonance + start;
    float* __restrict out = output + start;
    float k = k_, p = p_, r = r_;
    float xp = x1_, y1 = y1_, y1p = y1p_, y2 = y2_, y2p = y2p_, y3 = y3_, y3p = y3p_, y4 = y4_;
    for (int32_t i = 0; i < count; ++i) {
        if constexpr (kModulated) {
            SetCoefficients(pt[i], rs[i]);
            k = k_, p = p_, r = r_;
        }
        const float p2 = p * p, p3 = p2 * p, p4 = p2 * p2;
        const float g1 = p * r, g2 = p2 * r, g3 = p3 * r, g4 = k + p4 * r;
        const float x = in[i];
        const float a1 = p * (x + xp) - k * y1;
        const float a2 = p * (a1 + y1p) - k * y2;
        const float a3 = p * (a2 + y2p) - k * y3;
        const float a4 = (p4 * (x + xp) + (p3 * y1p - (p3 * k) * y1)) +
                         ((p2 * y2p - (p2 * k) * y2) + (p * y3p - (p * k) * y3));
        const float t = a4 - g4 * y4;
        xp = x - r * y4;
        y1 = a1 - g1 * y4;
        y2 = a2 - g2 * y4;
        y3 = a3 - g3 * y4;
        if constexpr (kFlushSections) {
            y1 = Flush(y1);
            y2 = Flush(y2);
            y3 = Flush(y3);
        }
        y4 = Flush(SoftClip(t));
        y1p = y1;
        y2p = y2;
        y3p = y3;
        out[i] = y4;
    }
    x1_ = Flush(xp);
    y1_ = y1, y1p_ = y1p, y2_ = y2, y2p_ = y2p, y3_ = y3, y3p_ = y3p, y4_ = y4;
    // A non-finite input, resonance or overflow leaves NaN or an infinity in the sections,
    // which the clipper hides from the output: the filter would give 0 for ever. Checked once
    // per call, so the filter plays again from the next one.
    if (!StatesFinite()) ResetStates();
}

bool ug_filter_biquad::StatesFinite() const {
    using filter_math::IsFinite;
    return IsFinite(x1_) & IsFinite(y1_) & IsFinite(y2_) & IsFinite(y3_) & IsFinite(y4_);
}

void ug_filter_biquad::ResetStates() {
    x1_ = y1_ = y1p_ = y2_ = y2p_ = y3_ = y3p_ = y4_ = 0.0f;
}

void ug_filter_biquad::Process(int32_t start, int32_t count) {
    Run<false, false>(start, count);
}

void ug_filter_biquad::ProcessStaticInput(int32_t start, int32_t count) {
    Run<true, false>(start, count);
}

void ug_filter_biquad::ProcessModulated(int32_t start, int32_t count) {
    Run<false, true>(start, count);
}

void ug_filter_biquad::SleepCheck() {
    if (!StatesFinite()) ResetStates();
    if (sleeping) return;
    if (GetPlug(PN_SIGNAL)->state == ST_RUN) {
        AddCallEvent(clock + static_cast<int64_t>(GetSampleRate()), static_cast<call_routine>(&ug_filter_biquad::SleepCheck));
        return;
    }
    const int32_t s = SubBlockSize();
    const int64_t period = 4 * static_cast<int64_t>(s);
    constexpr float kTiny = 1.5e-6f;
    if (std::fabs(x1_) < kTiny) {
        x1_ = 0.0f;
        bool zeroed_output = false;
        if (std::fabs(y4_) < kTiny && y4_ != 0.0f && GetPlug(PN_SIGNAL)->GetCurrentSample() == 0.0f) {
            y4_ = 0.0f;
            zeroed_output = true;
        }
        if (std::fabs(y1_) < kTiny) y1_ = 0.0f;
        if (std::fabs(y2_) < kTiny) y2_ = 0.0f;
        if (std::fabs(y3_) < kTiny) y3_ = 0.0f;
        if (zeroed_output) {
            AddCallEvent(clock + period, static_cast<call_routine>(&ug_filter_biquad::SleepCheck));
            return;
        }
    }
    bool constant = true;
    for (int32_t i = 1; i < s; ++i) {
        if (!(output[i] == output[0])) {
            constant = false;
            break;
        }
    }
    if (constant) {
        sleeping = true;
        GetPlug(PN_OUT)->SetState(clock, ST_STOP);
        SetProcessRoutine(&ug_base::SleepWhenIdle);
        return;
    }
    AddCallEvent(clock + period, static_cast<call_routine>(&ug_filter_biquad::SleepCheck));
}
