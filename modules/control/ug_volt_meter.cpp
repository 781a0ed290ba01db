/*
 * Averages the input or its square one sub-block at a time, while a timer event that queues its
 * own successor sends the reading to the panel. The measuring routine updates average and
 * OnUpdateTimer reads it. Open queues the first tick, and the chain ends when stop_pending is set
 * and a tick sends nothing. OnPlugStateChange then restores the measuring routine and starts a new
 * chain.
 */
#include "modules/control/ug_volt_meter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "engine/TimerPeriod.h"
#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_volt_meter::ug_volt_meter() {
    flags |= kTakesVoiceSignals | kPolyphonyBarrier;
}

ug_base* ug_volt_meter::CreateInstance() {
    return new (std::nothrow) ug_volt_meter();
}

void ug_volt_meter::ListInterface(std::vector<InterfaceObject*>& d) {
    // The listing order must match the pin enum: the first patchValue is the sixth entry, hence
    // PN_PATCH_VALUE = 5.
    module_pins::audio(d, &input_samples, u"Signal in", DR_IN, u"0", u"", 0x200, u"Input signal");
    module_pins::value(d, &mode, u"Mode", DR_IN, DT_ENUM, u"0", u"DC,AC RMS", 0x40000,
                       u"Choose between DC Average Voltage, or AC RMS Voltage Readout");
    module_pins::value(d, &update_rate, u"Update Rate", DR_IN, DT_ENUM, u"0", u"Regular=2, Fast=5", 0x40000,
                       u"Chooses how often the display is updated");
    module_pins::value(d, midi_placeholder, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0x100);
    module_pins::value(d, midi_placeholder, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0x100);
    module_pins::value(d, &patch_value_out, u"patchValue", DR_OUT, DT_FLOAT, u"0", u"", 0x30102);
    module_pins::value(d, nullptr, u"patchValue", DR_OUT, DT_FLOAT, u"", u"", 0x30502);
}

void ug_volt_meter::SelectRoutine() {
    if (mode == MODE_DC)
        measuring_routine = static_cast<process_routine>(&ug_volt_meter::AverageDc);
    else if (mode == MODE_AC_RMS)
        measuring_routine = static_cast<process_routine>(&ug_volt_meter::AverageSquares);
    process_function = measuring_routine;
}

void ug_volt_meter::Open() {
    ug_base::Open();
    SelectRoutine();
    // Differs from the initial average of 0, so the first tick sends a reading even for a silent
    // input.
    shown_value = -1.0f;
    AddCallEvent(0, static_cast<call_routine>(&ug_volt_meter::OnUpdateTimer));
    timer_armed = true;
}

void ug_volt_meter::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    ScheduleIfPending();
    if (plug->index == PN_MODE) {
        SelectRoutine();
    } else if (state != ST_STATIC && state != ST_RUN) {
        return;
    }
    process_function = measuring_routine;
    // An armed timer already has a tick queued. A second one would start another chain, as each
    // tick queues the next.
    if (!timer_armed) {
        timer_armed = true;
        if (update_rate <= 0) update_rate = kDefaultRate;
        AddCallEvent(clock + TimerPeriod(GetSampleRate(), update_rate),
                     static_cast<call_routine>(&ug_volt_meter::OnUpdateTimer));
    }
    stop_pending = false;
}

namespace {

// The mean after a sub-block's sum. A sub-block with a non-finite sample (or whose squares
// overflow) starts the mean again from 0, so no NaN or infinity stays in it.
inline float NextAverage(float average, float sum, int32_t count) {
    // The old mean weighs as 1000 - count samples: 100 samples of 1.0 move a mean of 0.5 to (900 *
    // 0.5 + 100) * 0.001 = 0.55.
    const float next = (static_cast<float>(1000 - count) * average + sum) * 0.001f;
    return std::fabs(next) <= FLT_MAX ? next : 0.0f;
}

}  // namespace

// One-pole mean over about 1000 samples; a call covers one sub-block, always fewer samples.
void ug_volt_meter::AverageDc(int32_t start, int32_t count) {
    const float* in = input_samples + start;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) sum += in[i];
    average = NextAverage(average, sum, count);
}

void ug_volt_meter::AverageSquares(int32_t start, int32_t count) {
    const float* in = input_samples + start;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) sum += in[i] * in[i];
    average = NextAverage(average, sum, count);
}

void ug_volt_meter::OnUpdateTimer() {
    if (update_rate <= 0) update_rate = kDefaultRate;
    period = TimerPeriod(GetSampleRate(), update_rate);
    bool sent = false;
    if (shown_value != average) {  // also true when either is NaN
        if (std::isfinite(shown_value) || std::isfinite(average)) {
            // The mean of the squares is shown as its square root, so AC RMS reads the
            // signal's RMS in volts like DC reads its mean.
            const float shown = mode == MODE_AC_RMS ? std::sqrt(std::max(average, 0.0f)) : average;
            // The max keeps sqrt from a negative mean, which can remain from DC mode because a
            // mode change does not clear average. A mean square of 0.25 is sent as 5.
            patch_value_out = shown * 10.0f;
            // Holds the raw average, not the root, so the next tick compares like with like.
            shown_value = average;
            SendPinValue(clock, GetPlug(PN_PATCH_VALUE));
            sent = true;
        } else {
            average = 0.0f;
        }
    }
    // A tick that sent a value keeps the chain going, so a static input is measured until its
    // average stops moving.
    if (stop_pending && !sent) {
        timer_armed = false;
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    } else {
        process_function = measuring_routine;
        AddCallEvent(clock + period, static_cast<call_routine>(&ug_volt_meter::OnUpdateTimer));
    }
    // Set after the sleep test, so it takes effect at the next tick at the earliest.
    if (GetPlug(PN_SIGNAL_IN)->state != ST_RUN) stop_pending = true;
}
