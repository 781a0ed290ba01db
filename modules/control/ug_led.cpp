/*
 * Measures a signal between timer ticks and sends the result to the panel through patchValue, as
 * an on/off light or as a peak level. Mode selects a pair of routines in SelectRoutines: one scans
 * each block into level, the other runs once per period, turns level into shown_value and queues
 * the next tick. Open starts the first tick, and OnPlugStateChange starts the timer again after it
 * has stopped. The flag timer_armed keeps a second timer from being queued.
 */
#include "modules/control/ug_led.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "engine/TimerPeriod.h"
#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_led::ug_led() {
    flags |= kTakesVoiceSignals | kPolyphonyBarrier;
}

ug_base* ug_led::CreateInstance() {
    return new (std::nothrow) ug_led();
}

// Set at construction, because Open reads the mode to choose the routines.
ug_peak_meter::ug_peak_meter() {
    mode = MODE_PEAK;
}

ug_base* ug_peak_meter::CreateInstance() {
    return new (std::nothrow) ug_peak_meter();
}

void ug_led::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &input_samples, u"Signal in", DR_IN, u"0", u"", 0x200, u"Input signal");
    module_pins::audio(d, &threshold_samples, u"Threshold", DR_IN, u"3.333", u"100, 0, 10, 0", 0x200,
                       u"Voltage where light switches on");
    module_pins::value(d, &ignored.appearance, u"Appearance", DR_IN, DT_ENUM, u"0", u"LED", 0x100,
                       u"Not currently Used");
    module_pins::value(d, ignored.midi, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0x100);
    module_pins::value(d, ignored.midi, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0x100);
    module_pins::value(d, &patch_value_out, u"patchValue", DR_OUT, DT_FLOAT, u"0", u"", 0x30102);
    module_pins::value(d, nullptr, u"patchValue", DR_OUT, DT_FLOAT, u"", u"", 0x30502);
    module_pins::value(d, nullptr, u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0x500);
}

void ug_peak_meter::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &input_samples, u"Signal in", DR_IN, u"0", u"", 0x200, u"Input signal");
    module_pins::value(d, &response, u"Response", DR_IN, DT_ENUM, u"0", u"Decibel, Linear", 0);
    module_pins::value(d, ignored.midi, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0x100);
    module_pins::value(d, ignored.midi, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0x100);
    // Holds an index so that patchValue is pin 5 here as in the LED's list; SendShownValue uses
    // one pin number for both.
    module_pins::value(d, &ignored.flag, u"Dummy", DR_IN, DT_BOOL, u"0", u"", 0x100);
    module_pins::value(d, &patch_value_out, u"patchValue", DR_OUT, DT_FLOAT, u"0", u"", 0x30102);
    module_pins::value(d, nullptr, u"patchValue", DR_OUT, DT_FLOAT, u"", u"", 0x30502);
    module_pins::value(d, nullptr, u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0x500);
}

// The chosen pair is stored because scanning is switched off and on again while the module runs,
// and both places that resume it need the right routine.
void ug_led::SelectRoutines() {
    if (mode == MODE_LED) {
        measuring_routine = static_cast<process_routine>(&ug_led::ScanThreshold);
        timed_routine = static_cast<call_routine>(&ug_led::OnLedTimer);
    } else {
        measuring_routine = static_cast<process_routine>(&ug_led::ScanPeak);
        timed_routine = static_cast<call_routine>(&ug_led::OnPeakTimer);
    }
    process_function = measuring_routine;
}

void ug_led::Open() {
    ug_base::Open();
    // The peak meter has no Threshold pin, and ScanPeak does not read this buffer.
    if (mode != MODE_LED) threshold_samples = nullptr;
    SelectRoutines();
    period = TimerPeriod(GetSampleRate(), kTicksPerSecond);
    shown_value = -1.0f;  // differs from every first reading, so the first tick sends
    AddCallEvent(0, timed_routine);
    timer_armed = true;
}

void ug_led::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    ScheduleIfPending();
    if (plug->index != PN_SIGNAL_IN || (state != ST_STATIC && state != ST_RUN)) return;
    process_function = measuring_routine;
    // After a stop the level is stale, so it is cleared and a full period is measured before the
    // next tick. A running timer keeps its level and its schedule.
    if (!timer_armed) {
        level = 0.0f;
        timer_armed = true;
        AddCallEvent(clock + period, timed_routine);
    }
    // Cancels a stop that an earlier static reading had prepared.
    stop_pending = false;
}

void ug_led::SendShownValue() {
    patch_value_out = shown_value * 10.0f;
    SendPinValue(clock, GetPlug(PN_PATCH_VALUE));
}

// The signal has to exceed the threshold; an equal sample or a NaN does not light the LED.
void ug_led::ScanThreshold(int32_t start, int32_t count) {
    const float* in = input_samples + start;
    const float* th = threshold_samples + start;
    int32_t i = 0;
    while (i < count && !(in[i] > th[i])) ++i;
    if (i == count) return;
    level = kLit;
    // One crossing per period is enough: nothing more to look at until the next tick.
    SetProcessRoutine(&ug_base::ProcessNothing);
    // Sending here avoids waiting for the tick, which then finds shown_value equal to level and
    // sends nothing.
    if (shown_value != kLit) {
        // The module's clock is that of the block; the crossing lights the LED within it.
        shown_value = kLit;
        SendShownValue();
    }
}

void ug_led::OnLedTimer() {
    // With no crossing in the period, level is still 0 and the light goes out here.
    if (shown_value != level) {
        shown_value = level;
        SendShownValue();
    }
    // On the final tick level is not cleared and nothing further is sent, so a steady signal above
    // the threshold leaves the LED lit while the module sleeps.
    if (stop_pending) {
        timer_armed = false;
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    } else {
        level = 0.0f;
        process_function = measuring_routine;
        AddCallEvent(clock + period, timed_routine);
    }
    // Set after the test above, so a signal that has become static is measured for one more full
    // period before the timer stops.
    if (GetPlug(PN_SIGNAL_IN)->state != ST_RUN) stop_pending = true;
}

void ug_led::ScanPeak(int32_t start, int32_t count) {
    const float* in = input_samples + start;
    float m = level;
    // An infinite (or NaN) sample is no peak: it would stay on the display for good.
    for (int32_t i = 0; i < count; ++i) m = in[i] > m && in[i] <= FLT_MAX ? in[i] : m;
    level = m;
}

// Twice the level is the full-scale ratio, so a level of 0.5 gives 1.0 in both scales. In decibels
// 0.05 becomes 0.1, then -10, then 50, and is shown as 0.5. The lower limit before the logarithm
// keeps zero and negative levels finite, and the result stops at -1.0.
float ug_led::PeakDisplayValue(float level, int16_t response) {
    float v = std::fmin(level * 2.0f, FLT_MAX);
    if (response != RESPONSE_DECIBEL) return v;
    v = std::fmax(v, 1e-12f);
    v = static_cast<float>(std::log10(static_cast<double>(v)) * 10.0);
    v = v * 5.0f + 100.0f;
    if (v < -100.0f) v = -100.0f;
    return v * 0.01f;
}

void ug_led::OnPeakTimer() {
    const float v = PeakDisplayValue(level, response);
    float d = v - shown_value;
    // Rises show at once, but a fall is limited to 0.5 per tick: from 1.0 to 0 takes two ticks.
    // The negated test also turns a NaN difference into a fall.
    if (!(d > -0.5f)) d = -0.5f;
    shown_value = shown_value + d;
    // Sent at every tick: the panel needs a first value even when it stays at the floor, and a
    // repeated one does no harm.
    SendShownValue();
    UPlug* in = GetPlug(PN_SIGNAL_IN);
    const float s = in->GetCurrentSample();
    // The timer goes on while the period's peak differs from the current sample, the display is
    // still moving or the input is streaming. Stopping sooner would freeze the meter partway
    // through its fall.
    if (level != s || d != 0.0f || in->state == ST_RUN) {
        AddCallEvent(clock + period, timed_routine);
        level = std::fabs(s) <= FLT_MAX ? s : 0.0f;  // the next period's peak starts from the current sample
    } else {
        timer_armed = false;
    }
}
