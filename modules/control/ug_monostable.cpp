#include "modules/control/ug_monostable.h"

#include <algorithm>
#include <new>

#include "engine/LogicLevel.h"
#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_monostable::CreateInstance() {
    return new (std::nothrow) ug_monostable();
}

void ug_monostable::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &input, u"Signal in", DR_IN, u"0", u"", 0x1);
    audio(d, &length, u"Pulse Length", DR_IN, u"0.1", u"", 0x1, u"10 Volt = 1 Second");
    audio(d, &output, u"Signal Out", DR_OUT, u"", u"", 0x0);
}

void ug_monostable::Open() {
    SetProcessRoutine(&ug_monostable::Process);
    AddCallEvent(clock, static_cast<call_routine>(&ug_monostable::AnnounceOutput));
    ug_base::Open();
}

void ug_monostable::AnnounceOutput() {
    GetPlug(PN_OUT)->SetState(clock, ST_STATIC);
}

void ug_monostable::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    if (plug->index != PN_IN) return;  // the length is read at each edge
    input_state = state;
    if (state == ST_RUN)
        SetProcessRoutine(&ug_monostable::Process);
    else
        CheckTrigger();
}

void ug_monostable::CheckTrigger() {
    if (!FloatToBoolWithHysteresis(GetPlug(PN_IN)->GetCurrentSample(), input_level) || !input_level ||
        output_level != 0.0f)
        return;
    output_level = 0.5f;
    SetProcessRoutine(&ug_monostable::Process);
    ResetSleepCountdown();
    GetPlug(PN_OUT)->SetState(clock, ST_STATIC);
    float samples = GetSampleRate() * GetPlug(PN_LENGTH)->GetCurrentSample();
    if (!(samples > 1.0f)) samples = 1.0f;
    // Lengths beyond the 64-bit clock's reach cannot end; they are held at a bound that no
    // session reaches (about 6.6 years at 44.1 kHz) instead of overflowing the conversion.
    samples = std::min(samples, 9.2e12f);
    end_time = clock + static_cast<int64_t>(samples);
    // Every pulse queues its end: the module may fall asleep before the end time even in a
    // pulse no longer than a sub-block (the sleep countdown runs out at the end time itself).
    AddCallEvent(end_time, static_cast<call_routine>(&ug_monostable::EndPulse));
}

void ug_monostable::EndPulse() {
    // The queued end of a pulse that Process already ended (or a pulse since replaced) is
    // stale; only the end of the running pulse acts.
    if (end_time < 0 || clock < end_time) return;
    end_time = -1;
    output_level = 0.0f;
    SetProcessRoutine(&ug_monostable::Process);
    ResetSleepCountdown();
    GetPlug(PN_OUT)->SetState(clock, ST_STATIC);
}

void ug_monostable::Process(int32_t start, int32_t count) {
    int64_t a = clock;
    int32_t s = start;
    int32_t n = count;
    while (n > 0) {
        if (end_time >= 0 && a >= end_time) {
            clock = a;
            EndPulse();
        }
        // Up to the end of the running pulse, which lies after `a` here: g > 0.
        int32_t g = n;
        if (end_time >= 0) g = static_cast<int32_t>(std::min<int64_t>(n, end_time - a));
        const float* __restrict in = input;
        float* __restrict out = output;
        const float v = output_level;
        int32_t i = s;
        const int32_t stop = s + g;
        if (input_level) {
            for (; i < stop && !(in[i] < kLogicLowThreshold); ++i) out[i] = v;
        } else {
            for (; i < stop && !(in[i] > kLogicHighThreshold); ++i) out[i] = v;
        }
        const int32_t k = i - s;
        clock = a + k;
        if (input_state < ST_RUN) {
            sleep_countdown -= k;
            if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
        }
        if (k < g) {
            CheckTrigger();
            // The crossing sample itself is written on the next turn with the new level.
        }
        a += k;
        s += k;
        n -= k;
    }
}
