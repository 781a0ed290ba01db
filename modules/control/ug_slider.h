#pragma once
// "Slider": the DSP side of a panel slider, knob or button. Its value is the module's patch
// parameter, delivered in volts as pin events on "patchValue"; the module scales it to the
// signal convention (1.0 = 10 V) and moves "Signal Out" there: at once for the values applied
// when the graph starts (time 0), in 4 samples for buttons, and in about 30 ms for every other
// appearance. Once the output has settled the module sleeps until the next value.
//
// Threads: construction, ListInterface and Open on the GUI thread (audio stopped); value
// events, Resume and the process routine on the audio thread. Nothing here allocates after
// Open.

#include <cstdint>
#include <vector>

#include "engine/smart_output.h"
#include "modules/control/ug_control.h"

class ug_slider : public ug_control {
public:
    enum pin : int32_t {
        PN_SIGNAL_OUT = 6,
        PN_LO_VALUE = 7,
        PN_HI_VALUE = 8,
        PN_APPEARANCE = 9,
        PN_SHOW_READOUT = 10,
        PN_SHOW_TITLE = 11,
        PN_PATCH_VALUE = 12,
        // 13 "patchValue" (output) and 14 "Hint" are panel-side pins without a DSP plug.
    };

    // Values of "Appearance".
    enum appearance_kind : int16_t {
        AP_NONE = -1,
        AP_PLAIN_SLIDER = 0,
        AP_VERT_SLIDER = 1,
        AP_HORIZ_SLIDER = 2,
        AP_KNOB = 3,
        AP_BUTTON = 4,
        AP_BUTTON_TOGGLE = 5,
        AP_PLAIN_BUTTON = 6,
        AP_SMALL_KNOB = 7,
        AP_SMALL_BUTTON = 8,
        AP_SMALL_BUTTON_TOGGLE = 9,
    };

    static constexpr int32_t kButtonRamp = 4;  // samples

    ug_slider();
    // The registered DSP factory.
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }

    void Resume() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    // Starts moving "Signal Out" to the output value; a jump unless `smooth`.
    void StartMove(bool smooth);
    // The ramp length for a smooth move with the current appearance, in samples.
    int32_t SmoothRampLength() const;
    void ProcessOutput(int32_t start, int32_t count);

    float PatchValue() const { return patch_value; }
    float OutputValue() const { return output_value; }
    int16_t Appearance() const { return appearance; }

private:
    float patch_value = 0.0f;   // volts
    float output_value = 0.0f;  // sample value: patch value x 0.1
    float hi_value = 10.0f;     // carried for the panel; never read here
    float lo_value = 0.0f;
    int16_t appearance = 0;
    smart_output smoothed_output;
};
