#pragma once
// "1 Pole LP" and "1 Pole HP": first-order filters whose cutoff follows "Pitch"
// (1 V/octave or 1 V/kHz). y[n] = (1 - a) x[n] + a y[n-1] with a = exp(-2 pi f / sr); the
// high-pass output is x - y.
//
// A filter whose "Signal" stops streaming keeps filtering until its state has converged on
// the input (a check once per second of audio), then holds the value and sleeps. A NaN or
// infinity left in the state at the end of a process call becomes 0.
//
// Audio thread: process routines, OnPlugStateChange, the call-event routines. GUI thread:
// construction, ListInterface, Open.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "modules/signal/filter_tables.h"

class ug_filter_1pole : public ug_base {
public:
    // Powers a, a^2 .. a^16 of the pole the fixed-pole loops last ran with (`of`), so a run
    // does not compute them again.
    struct pole_powers {
        float of = -1.0f;
        float p[16] = {};
    };
    enum pin : int32_t { PN_SIGNAL = 0, PN_PITCH = 1, PN_OUT = 2, PN_SCALE = 3 };

    ug_filter_1pole() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void ProcessLow(int32_t start, int32_t count);
    void ProcessHigh(int32_t start, int32_t count);
    void ProcessLowStatic(int32_t start, int32_t count);
    void ProcessHighStatic(int32_t start, int32_t count);
    void ProcessSettled(int32_t start, int32_t count);
    template <bool kLow>
    void RunModulated(int32_t start, int32_t count);

    // Pitch sample to feedback coefficient (table for positive 1 V/octave pitches).
    float PoleFor(float pitch) const;
    float Pole() const { return pole_a; }

protected:
    bool low_pass = true;

private:
    void SetPitch(float pitch) { pole_a = PoleFor(pitch); }
    void InitStateFromInput();
    void SettleCheck();
    void ChooseRoutine();

    int16_t freq_scale = 0;
    float y = 0.0f;
    float pole_a = 0.0f;
    pole_powers powers_;
    const ULookup* table = nullptr;
    float* signal = nullptr;
    float* pitch = nullptr;
    float* output = nullptr;
    bool settled = true;
    filter_table_source tables;
};

class ug_filter_1pole_hp : public ug_filter_1pole {
public:
    ug_filter_1pole_hp() { low_pass = false; }
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
};
