/*
 * Runs a signal through one second-order peaking band and stops computing when the input is
 * constant. OnPlugStateChange redesigns the shared coefficients c_ when a control pin changes and
 * chooses the process routine; the modulated routine also redesigns them at each sample. Both
 * filtering routines go through Run, which carries the delay states from call to call.
 * SettleCheck, first called by Open and then through call events, swaps filtering for a held value
 * once the input no longer runs, and ProcessSettled counts down to sleep. A change on the signal
 * pin starts that cycle again.
 */
#include "modules/signal/ug_filter_eq_parametric.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "modules/signal/filter_tables.h"
#include "registry/pin_list_helpers.h"

// Gives null instead of throwing when the allocation fails.
ug_base* ug_filter_eq_parametric::CreateInstance() {
    return new (std::nothrow) ug_filter_eq_parametric();
}

// The calls stand in the order of the pin enum, Signal 0 to Freq Scale 6, by which the other
// methods look pins up: change both together.
void ug_filter_eq_parametric::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &signal, u"Signal", DR_IN, u"0", u"", 0x200);
    audio(d, &pitch, u"Pitch", DR_IN, u"5", u"", 0x1,
          u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable");
    audio(d, &resonance, u"Resonance", DR_IN, u"5", u"", 0x1, u"Emphasises the Cutoff frequency");
    audio(d, &output, u"Output", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &mode, u"Mode", DR_IN, DT_ENUM, u"0", u"4 Pole LP", 0x0, u"Not used at present");
    audio(d, &boost, u"Boost/Cut", DR_IN, u"0", u"10,-10,10,-10", 0x1,
          u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT");
    module_pins::value(d, &freq_scale, u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40001,
                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

ug_filter_eq_parametric::coefficients ug_filter_eq_parametric::Design(double hz, double octaves, float g,
                                                                       float sample_rate) {
    const coefficients flat{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The square of a is the gain at the centre. A boost sample of 0.1 (1 V) gives 10 dB: a =
    // 10^0.25 = 1.778, squared 3.162. At boost 0, a is 1, numerator and denominator match, and the
    // band passes the signal unchanged.
    const double a = std::pow(10.0, static_cast<double>(g * 100.0f) / 40.0);
    const double w0 = hz * static_cast<double>(filter_math::kTwoPi) / static_cast<double>(sample_rate);
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    if (sn == 0.0) return flat;  // the bandwidth term tends to 0 there
    // Zero octaves make alpha 0, so a2 / a0 becomes exactly 1 and the stability test below returns
    // the flat filter.
    const double alpha = sn * std::sinh(0.34657359027997264 * octaves * w0 / sn);
    const auto b0 = static_cast<float>(1.0 + alpha * a);
    const auto b1 = static_cast<float>(-2.0 * cs);
    const auto b2 = static_cast<float>(1.0 - alpha * a);
    const auto a0 = static_cast<float>(1.0 + alpha / a);
    const auto a2 = static_cast<float>(1.0 - alpha / a);
    coefficients c;
    c.b0 = static_cast<float>(static_cast<double>(b0) / a0);
    c.b1 = b1 / a0;
    c.b2 = static_cast<float>(static_cast<double>(b2) / a0);
    c.a1 = c.b1;
    c.a2 = static_cast<float>(static_cast<double>(a2) / a0);
    // a1 needs no test of its own, being a copy of b1.
    for (const float v : {c.b0, c.b1, c.b2, c.a2})
        if (!std::isfinite(v)) return flat;
    // Both poles inside the unit circle, or the flat filter: a pole on or outside it (float
    // rounding of an extreme band) would ring for ever or grow without bound.
    if (!(std::fabs(c.a2) < 1.0f && std::fabs(c.a1) < 1.0f + c.a2)) return flat;
    return c;
}

void ug_filter_eq_parametric::SetCoefficients(float p, float r, float g) {
    // A negative bandwidth would put the poles outside the unit circle: it is held at 0 (the
    // flat filter, as a NaN gives). The gain is held to the pin's range of +-10 V (+-100 dB).
    if (!(r > 0.0f)) r = 0.0f;
    // std::clamp would hand a NaN back, hence the separate test.
    g = std::isnan(g) ? 0.0f : std::clamp(g, -1.0f, 1.0f);
    // A sample of 1.0 stands for 10 V, so 0.5 (5 V) asks for 5 octaves.
    const double octaves = static_cast<double>(r) * 10.0;
    const double hz = filter_math::PitchToFrequency(p, freq_scale);
    c_ = Design(hz, octaves, g, GetSampleRate());
}

void ug_filter_eq_parametric::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_filter_eq_parametric::ProcessModulated);
    x1_ = x2_ = y1_ = y2_ = held_ = 0.0f;
    // Must come last: with an idle input it installs ProcessSettled, which the SetProcessRoutine
    // call above would otherwise replace.
    SettleCheck();
}

void ug_filter_eq_parametric::OnPlugStateChange(int64_t /*time*/, UPlug* plug, int32_t /*state*/) {
    if (plug == GetPlug(PN_BOOST) || plug == GetPlug(PN_RESONANCE) || plug == GetPlug(PN_PITCH) ||
        plug == GetPlug(PN_SCALE))
        SetCoefficients(GetPlug(PN_PITCH)->GetCurrentSample(), GetPlug(PN_RESONANCE)->GetCurrentSample(),
                        GetPlug(PN_BOOST)->GetCurrentSample());
    if (plug == GetPlug(PN_SIGNAL)) {
        GetPlug(PN_OUT)->SetState(clock, ST_RUN);
        // While settled is false a check is already pending, so a new one is queued only on
        // leaving the settled state; otherwise several chains of checks would run side by side.
        if (settled) {
            settled = false;
            AddCallEvent(clock + static_cast<int64_t>(GetSampleRate()),
                         static_cast<call_routine>(&ug_filter_eq_parametric::SettleCheck));
        }
    }
    if (GetPlug(PN_PITCH)->state == ST_RUN)
        SetProcessRoutine(&ug_filter_eq_parametric::ProcessModulated);
    else
        SetProcessRoutine(&ug_filter_eq_parametric::Process);
}

void ug_filter_eq_parametric::SettleCheck() {
    if (!std::isfinite(y1_) || !std::isfinite(held_)) x1_ = x2_ = y1_ = y2_ = held_ = 0.0f;
    if (settled) return;
    UPlug* in = GetPlug(PN_SIGNAL);
    if (in->state != ST_RUN) {
        // The band has gain 1 at 0 Hz, since b0 + b1 + b2 equals 1 + a1 + a2, so the output for a
        // constant input is that input.
        held_ = in->GetCurrentSample();
        settled = true;
        ResetSleepCountdown();
        SetProcessRoutine(&ug_filter_eq_parametric::ProcessSettled);
        return;
    }
    AddCallEvent(clock + static_cast<int64_t>(GetSampleRate()),
                 static_cast<call_routine>(&ug_filter_eq_parametric::SettleCheck));
}

template <bool kModulated>
void ug_filter_eq_parametric::Run(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    const float* __restrict pt = pitch + start;
    const float* __restrict rs = resonance + start;
    const float* __restrict bc = boost + start;
    float* __restrict out = output + start;
    float x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_;
    for (int32_t i = 0; i < count; ++i) {
        if constexpr (kModulated) SetCoefficients(pt[i], rs[i], bc[i]);
        const coefficients c = c_;
        const float x = in[i];
        const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // The older sample is moved before the newer one is overwritten; the reverse order would
        // lose it.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = y;
    }
    // The recursion would feed a NaN in y1 or y2 back into all later samples, so the states are
    // checked once per call, outside the loop.
    x1_ = filter_math::FiniteOrZero(x1);
    x2_ = filter_math::FiniteOrZero(x2);
    y1_ = filter_math::FiniteOrZero(y1);
    y2_ = filter_math::FiniteOrZero(y2);
}

void ug_filter_eq_parametric::ProcessModulated(int32_t start, int32_t count) {
    Run<true>(start, count);
}

void ug_filter_eq_parametric::Process(int32_t start, int32_t count) {
    Run<false>(start, count);
}

void ug_filter_eq_parametric::ProcessSettled(int32_t start, int32_t count) {
    const float value = held_;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = value;
    // Counts samples, not calls: from 96, blocks of 64 leave 32, then -32, and the second block,
    // already filled with the held value, puts the module to sleep.
    sleep_countdown -= count;
    if (sleep_countdown <= 0) {
        SetProcessRoutine(&ug_base::SleepWhenIdle);
        GetPlug(PN_OUT)->SetState(clock, ST_STOP);
    }
}
