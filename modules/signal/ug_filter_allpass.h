#pragma once
// "All Pass": a second-order all-pass, H(z) = (a2 - a1 z^-1 + z^-2) / (1 - a1 z^-1 + a2 z^-2)
// with poles of radius R = exp(-pi w q) at angle 2 pi w: unit gain at every frequency, the
// phase turning around the centre set by "Pitch" over a band q times the centre wide. A NaN
// or infinity left in a state at the end of a process call becomes 0.
//
// Audio thread: process routines, OnPlugStateChange, SettleCheck. GUI thread: construction,
// ListInterface, Open.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "modules/signal/filter_tables.h"

class ug_filter_allpass : public ug_base {
public:
    enum pin : int32_t { PN_SIGNAL = 0, PN_PITCH = 1, PN_RESONANCE = 2, PN_OUT = 3, PN_SCALE = 4 };

    ug_filter_allpass() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void Process(int32_t start, int32_t count);
    void ProcessStatic(int32_t start, int32_t count);
    void ProcessSettled(int32_t start, int32_t count);

    // Relative bandwidth of a resonance sample: 0.5 (0 V) to 4.0.
    static float Bandwidth(float resonance);
    void SetCoefficients(float pitch, float resonance);
    float A1() const { return a1_; }
    float A2() const { return a2_; }

private:
    void SettleCheck();
    template <bool kModulated>
    void Run(int32_t start, int32_t count);

    float s1_ = 0.0f;
    float s2_ = 0.0f;
    float settled_output_ = 0.0f;  // the constant input the settled filter passes
    float checked_s1_ = 0.0f;      // the states at the last settle check (NaN: none yet)
    float checked_s2_ = 0.0f;
    float a1_ = 0.0f;
    float a2_ = 0.0f;
    int16_t freq_scale = 0;
    allpass_tables tables_;
    float* signal = nullptr;
    float* pitch = nullptr;
    float* resonance = nullptr;
    float* output = nullptr;
    bool settled = true;
    filter_table_source table_source;
};
