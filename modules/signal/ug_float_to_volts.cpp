/*
 * Turns a float pin into an audio-rate voltage that can glide to each new value. A change on the
 * input sets a target and a ramp length in the smart output and installs the output routine, which
 * puts the module back to sleep once the smart output allows it. Open attaches the output plug
 * first, so that targets have somewhere to go.
 */
#include "modules/signal/ug_float_to_volts.h"

#include <new>

#include "engine/UPlug.h"

namespace {

constexpr int32_t kFastRamp = 4;  // samples

}  // namespace

ug_float_to_volts::ug_float_to_volts() {
    volts_out.Init(smart_output::kLinear, kFastRamp);
}

ug_base* ug_float_to_volts::CreateInstance() {
    return new (std::nothrow) ug_float_to_volts();
}

void ug_float_to_volts::BindPinVariable(int32_t pin_id, UPlug* plug) {
    if (plug == nullptr) return;
    if (pin_id == PN_SMOOTHING && plug->datatype == UPlug::DT_ENUM) plug->value = &smoothing;
    if (pin_id == PN_FLOAT_IN && plug->datatype == UPlug::DT_FLOAT) plug->value = &float_in;
}

void ug_float_to_volts::Open() {
    ug_base::Open();
    volts_out.Attach(GetPlug(PN_VOLTS_OUT));
    SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_float_to_volts::Resume() {
    ug_base::Resume();
    volts_out.RestartFill();
}

int32_t ug_float_to_volts::RampLength(int64_t time) const {
    if (time == 0) return 0;  // the first value jumps, whatever the setting
    switch (smoothing) {
        case SM_FAST:
            return kFastRamp;
        case SM_SMOOTH:
            // About 30 ms: 1378 samples at 44100 Hz.
            return static_cast<int32_t>(GetSampleRate()) / 32;
        default:
            return 0;
    }
}

void ug_float_to_volts::OnPlugStateChange(int64_t time, UPlug* plug, int32_t /*state*/) {
    // A new smoothing setting starts nothing by itself; it is read at the next change of the
    // float.
    if (plug->index != PN_FLOAT_IN) return;
    // Audio samples are volts divided by ten: 5 on the input gives a target of 0.5.
    volts_out.SetTarget(time, float_in * 0.1f, RampLength(time));
    SetProcessRoutine(&ug_float_to_volts::ProcessOutput);
}

void ug_float_to_volts::ProcessOutput(int32_t start, int32_t count) {
    bool may_sleep = true;
    volts_out.Process(start, count, &may_sleep);
    if (may_sleep) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
