#include "modules/signal/ug_filter_1pole.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

using filter_math::Flush;

ug_base* ug_filter_1pole::CreateInstance() {
    return new (std::nothrow) ug_filter_1pole();
}

ug_base* ug_filter_1pole_hp::CreateInstance() {
    return new (std::nothrow) ug_filter_1pole_hp();
}

void ug_filter_1pole::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &signal, u"Signal", DR_IN, u"0", u"", 0x200);
    audio(d, &pitch, u"Pitch", DR_IN, u"5", u"", 0x1,
          u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable");
    audio(d, &output, u"Output", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &freq_scale, u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40001,
                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

float ug_filter_1pole::PoleFor(float p) const {
    if (!(p < 0.0f) && freq_scale == 0) return table->GetInterpolated(std::isnan(p) ? 1.0f : std::min(p, 1.0f));
    const float sr = GetSampleRate();
    float f = filter_math::PitchToFrequency(p, freq_scale);
    if (!(sr * filter_math::kNyquistLimit > f)) f = sr * filter_math::kNyquistLimit;
    return static_cast<float>(std::exp(static_cast<double>(-filter_math::kTwoPi * f / sr)));
}

void ug_filter_1pole::Open() {
    AddCallEvent(clock, static_cast<call_routine>(&ug_filter_1pole::InitStateFromInput));
    table = OnePolePoleTable(tables, *this, GetSampleRate());
    ug_base::Open();
    if (low_pass)
        SetProcessRoutine(&ug_filter_1pole::ProcessLow);
    else
        SetProcessRoutine(&ug_filter_1pole::ProcessHigh);
    y = 0.0f;
}

void ug_filter_1pole::InitStateFromInput() {
    UPlug* in = GetPlug(PN_SIGNAL);
    if (in->state < ST_RUN) y = in->GetCurrentSample();
}

void ug_filter_1pole::ChooseRoutine() {
    const bool pitch_runs = GetPlug(PN_PITCH)->state == ST_RUN;
    if (low_pass) {
        if (pitch_runs)
            SetProcessRoutine(&ug_filter_1pole::ProcessLow);
        else
            SetProcessRoutine(&ug_filter_1pole::ProcessLowStatic);
    } else {
        if (pitch_runs)
            SetProcessRoutine(&ug_filter_1pole::ProcessHigh);
        else
            SetProcessRoutine(&ug_filter_1pole::ProcessHighStatic);
    }
}

void ug_filter_1pole::OnPlugStateChange(int64_t /*time*/, UPlug* plug, int32_t /*state*/) {
    if (plug == GetPlug(PN_PITCH) || plug == GetPlug(PN_SCALE)) SetPitch(GetPlug(PN_PITCH)->GetCurrentSample());
    if (plug == GetPlug(PN_SIGNAL)) GetPlug(PN_OUT)->SetState(clock, ST_RUN);
    ChooseRoutine();
    if (settled) {
        settled = false;
        SettleCheck();
    }
}

void ug_filter_1pole::SettleCheck() {
    if (!std::isfinite(y)) y = 0.0f;
    if (settled) return;
    UPlug* in = GetPlug(PN_SIGNAL);
    if (in->state != ST_RUN) {
        const float v = in->GetCurrentSample();
        const float next = v + (y - v) * pole_a;
        if (next == y || std::fabs(v - y) < 1e-6f) {
            y = v;
            settled = true;
            ResetSleepCountdown();
            SetProcessRoutine(&ug_filter_1pole::ProcessSettled);
            return;
        }
    }
    AddCallEvent(clock + static_cast<int64_t>(GetSampleRate()), static_cast<call_routine>(&ug_filter_1pole::SettleCheck));
}

// The recursion is serial, so the loops keep the state in a local and write each sample.
void ug_filter_1pole::ProcessLow(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    const float* __restrict p = pitch + start;
    float* __restrict out = output + start;
    float s = y;
    float a = pole_a;
    for (int32_t i = 0; i < count; ++i) {
        a = PoleFor(p[i]);
        s = Flush(in[i] + a * (s - in[i]));
        out[i] = s;
    }
    pole_a = a;
    y = s;
}

void ug_filter_1pole::ProcessHigh(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    const float* __restrict p = pitch + start;
    float* __restrict out = output + start;
    float s = y;
    float a = pole_a;
    for (int32_t i = 0; i < count; ++i) {
        a = PoleFor(p[i]);
        s = Flush(in[i] + a * (s - in[i]));
        out[i] = in[i] - s;
    }
    pole_a = a;
    y = s;
}

void ug_filter_1pole::ProcessLowStatic(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    float* __restrict out = output + start;
    const float a = pole_a;
    float s = y;
    for (int32_t i = 0; i < count; ++i) {
        s = Flush(in[i] + a * (s - in[i]));
        out[i] = s;
    }
    y = s;
}

void ug_filter_1pole::ProcessHighStatic(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    float* __restrict out = output + start;
    const float a = pole_a;
    float s = y;
    for (int32_t i = 0; i < count; ++i) {
        s = Flush(in[i] + a * (s - in[i]));
        out[i] = in[i] - s;
    }
    y = s;
}

void ug_filter_1pole::ProcessSettled(int32_t start, int32_t count) {
    const float value = low_pass ? y : 0.0f;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = value;
    sleep_countdown -= count;
    if (sleep_countdown <= 0) {
        SetProcessRoutine(&ug_base::SleepWhenIdle);
        GetPlug(PN_OUT)->SetState(clock + count, ST_STOP);
    }
}
