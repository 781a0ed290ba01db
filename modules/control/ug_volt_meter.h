#pragma once
// "Volt Meter": a display module that keeps a one-pole mean (time constant about 1000
// samples) of "Signal in" (DC) or of its square (AC RMS, shown as its square root, the RMS) and
// hands it to the panel through "patchValue" (the reading x 10) two ("Regular") or five ("Fast")
// times a second. After the input has become static the tick runs once more, and the module
// sleeps once a tick has nothing new to send; a state change of the input or a new "Mode"
// wakes it.
//
// Threads: construction, ListInterface and Open on the GUI thread (audio stopped); the rest on
// the audio thread. Nothing allocates after Open.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_volt_meter : public ug_base {
public:
    enum pin : int32_t { PN_SIGNAL_IN = 0, PN_MODE = 1, PN_UPDATE_RATE = 2, PN_PATCH_VALUE = 5 };
    enum mode_kind : int16_t { MODE_DC = 0, MODE_AC_RMS = 1 };
    static constexpr int16_t kDefaultRate = 2;  // ticks per second when "Update Rate" is 0

    ug_volt_meter();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    // Chooses the measuring routine for the mode and installs it; other modes keep the
    // routine.
    void SelectRoutine();
    void AverageDc(int32_t start, int32_t count);
    void AverageSquares(int32_t start, int32_t count);
    void OnUpdateTimer();

    float Average() const { return average; }
    float PatchValueOut() const { return patch_value_out; }
    int32_t Period() const { return period; }

private:
    float shown_value = -1.0f;
    int16_t mode = MODE_DC;
    int16_t update_rate = 0;
    bool stop_pending = false;
    bool timer_armed = false;
    float average = 0.0f;
    float patch_value_out = 0.0f;
    process_routine measuring_routine = static_cast<process_routine>(&ug_volt_meter::AverageDc);
    float* input_samples = nullptr;
    int32_t period = 0;
    alignas(void*) unsigned char midi_placeholder[sizeof(void*)] = {};
};
