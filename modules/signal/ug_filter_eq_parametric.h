#pragma once
// "Parametric EQ": one peaking band (the Audio EQ Cookbook's peaking filter, bandwidth
// form). "Pitch" sets the centre, "Resonance" the bandwidth (1 V per octave) and
// "Boost/Cut" the gain at the centre (10 dB per volt, within +-10 V). A negative bandwidth
// counts as 0 (flat).
//
// Audio thread: process routines, OnPlugStateChange, SettleCheck. GUI thread: construction,
// ListInterface, Open.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_filter_eq_parametric : public ug_base {
public:
    enum pin : int32_t {
        PN_SIGNAL = 0,
        PN_PITCH = 1,
        PN_RESONANCE = 2,
        PN_OUT = 3,
        PN_MODE = 4,
        PN_BOOST = 5,
        PN_SCALE = 6
    };

    struct coefficients {
        float b0, b1, b2, a1, a2;  // normalised by a0
    };

    ug_filter_eq_parametric() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void ProcessModulated(int32_t start, int32_t count);
    void Process(int32_t start, int32_t count);
    void ProcessSettled(int32_t start, int32_t count);

    // The band of a centre frequency in hertz, bandwidth in octaves and boost sample. A
    // centre at 0 Hz (or a multiple of the Nyquist frequency) and any result that is not
    // finite or not stable give the flat filter.
    static coefficients Design(double hz, double octaves, float boost, float sample_rate);
    const coefficients& Coefficients() const { return c_; }

private:
    void SetCoefficients(float pitch, float resonance, float boost);
    void SettleCheck();
    template <bool kModulated>
    void Run(int32_t start, int32_t count);

    int16_t mode = 0;
    int16_t freq_scale = 0;
    float x1_ = 0.0f;
    float held_ = 0.0f;
    float x2_ = 0.0f;
    float y2_ = 0.0f;
    float y1_ = 0.0f;
    coefficients c_{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float* signal = nullptr;
    float* pitch = nullptr;
    float* resonance = nullptr;
    float* output = nullptr;
    float* boost = nullptr;
    bool settled = false;
};
