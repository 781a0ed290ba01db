#pragma once
// "VoltsToFloat": measures "Volts In" like a meter (RMS, peak or average detectors with
// meter ballistics, or the plain DC value) and sends the reading on "Float Out", in
// decibels or volts, at the "Update Rate". Once the input has gone static, updates continue
// while the reading still changes and then stop until the input streams again.
//
// Registered from a static pin table; the plugs are bound through BindPinVariable.
// Audio thread except construction, BindPinVariable and Open (GUI thread).

#include <cstdint>
#include <iterator>

#include "registry/InterfaceObject.h"
#include "engine/ug_base.h"

class ug_volts_to_float : public ug_base {
public:
    enum pin : int32_t { PN_IN = 0, PN_RESPONSE = 1, PN_RATE = 2, PN_OUT = 3 };
    enum response_kind : int16_t {
        DB_VU = 0,
        DB_PPM = 1,
        DB_PEAK = 2,
        DB_HEADROOM = 3,
        VOLTS_DC_FAST = 4,
        VOLTS_DC_AVERAGE = 5,
        VOLTS_RMS = 6
    };

    static constexpr sdk2_plug_record kPins[] = {
        {u"Volts In", DR_IN, DT_AUDIO, nullptr, u"None,Fast (4 samp),Smooth (30ms)", 0x200, nullptr},
        {u"Response", DR_IN, DT_ENUM, u"4",
         u"dB VU,dB PPM,dB Peak,dB HeadRoom, Volts DC (Fast), Volts DC Average, Volts RMS", 0, nullptr},
        {u"Update Rate", DR_IN, DT_ENUM, u"10", u"1 Hz=1,5 Hz=5,10 Hz=10,20 Hz=20,40 Hz=40", 0, nullptr},
        {u"Float Out", DR_OUT, DT_FLOAT, nullptr, nullptr, 0, nullptr},
    };
    static const sdk2_plug_record* PinTable() { return kPins; }
    static int32_t PinCount() { return static_cast<int32_t>(std::size(kPins)); }

    ug_volts_to_float();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void Open() override;
    void BindPinVariable(int32_t pin_id, UPlug* plug) override;

    void SetupResponse();
    void Update();
    void ProcessRms(int32_t start, int32_t count);
    void ProcessPeak(int32_t start, int32_t count);
    void ProcessAverage(int32_t start, int32_t count);

    int32_t UpdatePeriod() const { return update_period; }

private:
    void SetUpdatePeriod();

    float last_reading = 0.0f;
    int16_t response = DB_PEAK;
    float* input = nullptr;
    float output_value = 0.0f;
    bool static_seen = false;
    bool timer_running = false;
    process_routine detector = &ug_base::ProcessNothing;
    int32_t update_period = 1;
    float attack = 0.0f;
    float release = 0.0f;
    float level = 0.0f;
    int16_t update_rate = 10;
    float mean_square = 0.0f;
    float square_coefficient = 0.0f;
};
