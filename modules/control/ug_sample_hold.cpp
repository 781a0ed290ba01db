/*
 * Copies one audio sample at each rising edge of Hold and repeats it until the next.
 * OnPlugStateChange chooses between Process, for streaming inputs, and ProcessStatic, which does
 * the same work but counts down to sleep.
 */
#include "modules/control/ug_sample_hold.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_sample_hold::CreateInstance() {
    return new (std::nothrow) ug_sample_hold();
}

void ug_sample_hold::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &this->audio, u"Audio", DR_IN, u"8", u"", 0x200);
    audio(d, &hold, u"Hold", DR_IN, u"8", u"", 0x1, u"Freezes input signal on leading edge");
    audio(d, &output, u"Output", DR_OUT, u"0", u"", 0x0);
}

void ug_sample_hold::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_sample_hold::Process);
}

void ug_sample_hold::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    // The output can change only at a Hold edge, so a streaming Audio input alone does not make it
    // stream.
    if (plug->index == PN_HOLD) GetPlug(PN_OUT)->SetState(time, state);
    if (GetPlug(PN_AUDIO)->state == ST_RUN || GetPlug(PN_HOLD)->state == ST_RUN) {
        SetProcessRoutine(&ug_sample_hold::Process);
    } else {
        // A notice can itself bring an edge, so processing goes on for a countdown that takes the
        // sample and fills the output before sleep.
        ResetSleepCountdown();
        SetProcessRoutine(&ug_sample_hold::ProcessStatic);
    }
}

void ug_sample_hold::Process(int32_t start, int32_t count) {
    const float* __restrict a = audio + start;
    const float* __restrict h = hold + start;
    float* __restrict out = output + start;
    bool arm = armed;
    float v = held;
    for (int32_t i = 0; i < count; ++i) {
        // With Hold at 0, 1, 1, 0, 1 the second and fifth audio samples are taken.
        const bool high = h[i] > 0.0f;  // false for NaN
        if (high && arm) {
            // A NaN or infinity is held as 0: held, it would stay until the next edge.
            v = std::fabs(a[i]) <= FLT_MAX ? a[i] : 0.0f;
            arm = false;
        } else if (!high && !arm) {
            arm = true;
        }
        out[i] = v;
    }
    // Carried over so that a Hold staying high across calls is not taken as a new edge.
    armed = arm;
    held = v;
}

void ug_sample_hold::ProcessStatic(int32_t start, int32_t count) {
    Process(start, count);
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
