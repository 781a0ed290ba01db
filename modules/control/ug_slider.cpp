/*
 * Turns the control's patch value into a smoothed audio signal. A notice on the patch value pin
 * scales it and calls StartMove, which gives smart_output a target and installs ProcessOutput;
 * that routine runs until the writer allows sleep. The ramp length depends on the control's
 * appearance.
 */
#include "modules/control/ug_slider.h"

#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_slider::ug_slider() {
    smoothed_output.Init(smart_output::kLinear, kButtonRamp);
    // The output must keep being written while the container's voices are suspended.
    flags |= kNeverSuspend;
}

ug_base* ug_slider::CreateInstance() {
    return new (std::nothrow) ug_slider();
}

void ug_slider::ListInterface(std::vector<InterfaceObject*>& d) {
    // The pins of ug_control come first, so a pin added there shifts the indexes of all pins
    // below.
    ug_control::ListInterface(d);
    module_pins::audio(d, nullptr, u"Signal Out", DR_OUT, u"", u"", 0x2000000);
    module_pins::value(d, &lo_value, u"Lo Value", DR_IN, DT_FLOAT, u"0", u"", 0x100);
    module_pins::value(d, &hi_value, u"Hi Value", DR_IN, DT_FLOAT, u"10", u"", 0x100);
    // SmoothRampLength switches on this cell, so the order of the choices has to agree with the
    // AP_ constants.
    module_pins::value(
        d, &appearance, u"Appearance", DR_IN, DT_ENUM, u"1",
        u"None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, Button, Button (toggle),Plain "
        u"Button, Small Knob, Small Button, Small Button (Toggle)",
        0x40000, u"Sets the appearance of the control");
    // This pin and the next share one cell, so its value tells nothing certain about either.
    module_pins::value(d, &ignored.flag, u"Show Readout", DR_IN, DT_BOOL, u"1", u"", 0x40000,
                       u"Adds text readout of value");
    module_pins::value(d, &ignored.flag, u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0x40000,
                       u"Leaves control's title blank on Control Panel");
    module_pins::value(d, &patch_value, u"patchValue", DR_IN, DT_FLOAT, u"0", u"", 0x10100);
    module_pins::value(d, nullptr, u"patchValue", DR_OUT, DT_FLOAT, u"", u"", 0x10500);
    module_pins::value(d, nullptr, u"Hint", DR_OUT, DT_TEXT, u"", u"", 0x40400);
}

void ug_slider::Open() {
    ug_base::Open();
    // Binds the output's block and jumps it to 0; the routine stays SleepWhenIdle until the
    // first value arrives.
    smoothed_output.Attach(GetPlug(PN_SIGNAL_OUT));
}

void ug_slider::Resume() {
    ug_base::Resume();
    smoothed_output.RestartFill();
}

void ug_slider::OnPlugStateChange(int64_t time, UPlug* plug, int32_t /*state*/) {
    if (plug == nullptr || plug->index != PN_PATCH_VALUE) return;
    // Ten on the control's scale is 1.0 in samples, so 5 becomes 0.5.
    output_value = patch_value * 0.1f;
    // Values applied when the graph starts come at time 0 and jump; later ones ramp.
    StartMove(time != 0);
}

int32_t ug_slider::SmoothRampLength() const {
    switch (appearance) {
        case AP_BUTTON:
        case AP_BUTTON_TOGGLE:
        case AP_PLAIN_BUTTON:
        case AP_SMALL_BUTTON:
            // Button types use the fixed length also given to Init, while sliders and knobs get a
            // ramp that grows with the sample rate.
            return kButtonRamp;
        default:
            // About 30 ms (1378 samples at 44100 Hz): the rate truncated, then divided.
            return static_cast<int32_t>(GetSampleRate()) / 32;
    }
}

void ug_slider::StartMove(bool smooth) {
    // A length of 0 makes the output jump.
    const int32_t n = smooth ? SmoothRampLength() : 0;
    smoothed_output.SetTarget(clock, output_value, n);
    // Needed for each move, because ProcessOutput replaces itself with SleepWhenIdle once the
    // output has settled.
    SetProcessRoutine(&ug_slider::ProcessOutput);
}

void ug_slider::ProcessOutput(int32_t start, int32_t count) {
    // Starts true and is left to the writer to clear; while it does so, this routine stays
    // installed.
    bool may_sleep = true;
    smoothed_output.Process(start, count, &may_sleep);
    if (may_sleep) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
