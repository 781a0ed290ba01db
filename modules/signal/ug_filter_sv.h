#pragma once
// "SV Filter": a two-integrator state-variable filter with low-pass, high-pass, band-pass
// and band-reject outputs. F = 2 pi f / sr (by table for positive 1 V/octave pitches) is
// held below a stability limit that depends on the damping q = 2 - 2 x resonance.
//
// When only "Low Pass" (or only "Hi Pass") is connected at Open, cheaper routines write
// that output alone. A NaN or infinity left in a state at the end of a process call
// becomes 0.
//
// Audio thread: process routines, OnPlugStateChange, the call-event routines. GUI thread:
// construction, ListInterface, Open.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "modules/signal/filter_tables.h"

class ug_filter_sv : public ug_base {
public:
    enum pin : int32_t {
        PN_SIGNAL = 0,
        PN_PITCH = 1,
        PN_RESONANCE = 2,
        PN_LOW = 3,
        PN_HIGH = 4,
        PN_BAND = 5,
        PN_REJECT = 6,
        PN_SCALE = 7
    };

    ug_filter_sv() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void Process(int32_t start, int32_t count);
    void ProcessLowModulated(int32_t start, int32_t count);
    void ProcessLowStatic(int32_t start, int32_t count);
    void ProcessHighStatic(int32_t start, int32_t count);
    void ProcessSettled(int32_t start, int32_t count);

    // Damping and frequency-coefficient limit of a resonance sample.
    void SetResonance(float r);
    float CalcFrequencyCoefficient(float pitch) const;
    float F() const { return f_; }
    float Q() const { return q_; }
    float Limit() const { return limit_; }

    // The low-pass recursion with static coefficients taken eight samples at a time: the
    // eight outputs are the states' share (a, b times l, b) plus the inputs' share (taps g),
    // and the states eight samples on are a 2x2 map of the states now (m) plus the inputs'
    // share (l: the last output's, b: taps hb). Made for the f and q they hold.
    struct low_step {
        float f = -1.0f, q = -1.0f;
        float a[8], b[8];
        float g[16];  // g[8 + k]: output k samples after an input; g[0..7] zero
        float hb[8];  // band state after the step, per input
        float m_ll, m_lb, m_bl, m_bb;
    };

private:
    // F of one pitch sample without the static path's lower floor, before the limit.
    float FrequencyUnlimited(float pitch) const;
    void InitStateFromInput();
    void SettleCheck();
    void MakeLowStep();


    float b_ = 0.0f;
    float l_ = 0.0f;
    float checked_l_ = 0.0f;  // the states at the last settle check (NaN: none yet)
    float checked_b_ = 0.0f;
    const ULookup* cutoff_table = nullptr;
    const ULookup* limit_table = nullptr;
    float limit_ = 1234567.875f;
    int16_t freq_scale = 0;
    bool low_only = false;
    bool high_only = false;
    const float* cutoff_entries = nullptr;
    float f_ = 1234567.875f;
    float q_ = 1234567.875f;
    float* signal = nullptr;
    float* pitch = nullptr;
    float* resonance = nullptr;
    float* low = nullptr;
    float* high = nullptr;
    float* band = nullptr;
    float* reject = nullptr;
    bool settled = true;
    float sample_rate_ = 44100.0f;
    filter_table_source table_source;
    low_step step_;
};
