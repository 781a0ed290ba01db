#pragma once
// "LED Indicator" (ug_led) and "Peak Meter" (ug_peak_meter): display modules that measure
// "Signal in" on every sub-block and hand the shown value to their panel element through the
// "patchValue" output (the shown value x 10), six times a second.
//
// The LED lights (1000.0) at the first sample above "Threshold" and goes dark (0.0) at the
// first tick that ends a period without a crossing. The peak meter keeps the running maximum
// of the signed samples and shows it on a decibel (-1..1 over 100 dB) or linear scale; the
// shown value rises at once and falls by at most 0.5 per tick. Once the input is static and
// the shown value steady, the tick stops and the module sleeps until "Signal in" changes state.
//
// Threads: construction, ListInterface and Open on the GUI thread (audio stopped); the rest on
// the audio thread. Nothing allocates after Open.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_led : public ug_base {
public:
    enum pin : int32_t {
        PN_SIGNAL_IN = 0,
        PN_THRESHOLD = 1,  // LED only
        PN_PATCH_VALUE = 5,
    };
    enum mode_kind : int16_t { MODE_LED = 0, MODE_PEAK = 1 };
    enum response_kind : int16_t { RESPONSE_DECIBEL = 0, RESPONSE_LINEAR = 1 };

    // Ticks per second of both meters.
    static constexpr int32_t kTicksPerSecond = 6;
    static constexpr float kLit = 100.0f;

    ug_led();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    // Repeats the routine choice of Open (and installs the measuring routine).
    void SelectRoutines();

    void ScanThreshold(int32_t start, int32_t count);
    void ScanPeak(int32_t start, int32_t count);
    void OnLedTimer();
    void OnPeakTimer();

    // The peak meter's display value of a level (before the fall limit), single precision.
    static float PeakDisplayValue(float level, int16_t response);

    float ShownValue() const { return shown_value; }
    float PatchValueOut() const { return patch_value_out; }
    int32_t Period() const { return period; }
    bool TimerArmed() const { return timer_armed; }

protected:
    float shown_value = 0.0f;
    int16_t mode = MODE_LED;
    int16_t response = RESPONSE_DECIBEL;
    float* input_samples = nullptr;
    float patch_value_out = 0.0f;
    bool stop_pending = false;
    bool timer_armed = false;
    float level = 0.0f;
    process_routine measuring_routine = &ug_base::ProcessNothing;
    call_routine timed_routine = nullptr;
    int32_t period = 0;
    float* threshold_samples = nullptr;

    // Cells of the pins whose values nothing reads, per module so that instances on different
    // threads never share one.
    struct placeholders {
        int16_t appearance = 0;
        alignas(void*) unsigned char midi[sizeof(void*)] = {};
        bool flag = false;
    } ignored;

private:
    void SendShownValue();
};

class ug_peak_meter : public ug_led {
public:
    ug_peak_meter();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
};
