#pragma once
// "FloatToVolts": a float value x becomes x volts on "Volts Out", optionally ramped ("Fast":
// 4 samples, "Smooth": about 30 ms). The module sleeps until "Float In" changes, runs while
// the output ramps and for one sub-block after, then sleeps again.
//
// Registered from a static pin table (PinTable) rather than a pin-listing routine; the plugs
// made from it are bound to members through BindPinVariable.
//
// Audio thread except construction, BindPinVariable and Open (GUI thread).

#include <cstdint>
#include <iterator>

#include "engine/smart_output.h"
#include "engine/ug_base.h"
#include "registry/InterfaceObject.h"

class ug_float_to_volts : public ug_base {
public:
    enum pin : int32_t { PN_SMOOTHING = 0, PN_FLOAT_IN = 1, PN_VOLTS_OUT = 2 };
    enum smoothing_mode : int16_t { SM_NONE = 0, SM_FAST = 1, SM_SMOOTH = 2 };

    ug_float_to_volts();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }

    // The registration's pin table, in pin order (the registry registers the type from it).
    static constexpr sdk2_plug_record kPins[] = {
        {u"Smoothing", DR_IN, DT_ENUM, u"2", u"None,Fast (4 samp),Smooth (30ms)", 0, nullptr},
        {u"Float In", DR_IN, DT_FLOAT, nullptr, nullptr, 0, nullptr},
        {u"Volts Out", DR_OUT, DT_AUDIO, nullptr, nullptr, 0, nullptr},
    };
    static const sdk2_plug_record* PinTable() { return kPins; }
    static int32_t PinCount() { return static_cast<int32_t>(std::size(kPins)); }

    void BindPinVariable(int32_t pin_id, UPlug* plug) override;
    void Open() override;
    void Resume() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void ProcessOutput(int32_t start, int32_t count);

    // Ramp length in samples for a change at `time`.
    int32_t RampLength(int64_t time) const;

private:
    float float_in = 0.0f;
    smart_output volts_out;
    int16_t smoothing = SM_SMOOTH;
};
