#pragma once
// "Moog Filter": a resonant four-pole low-pass. Four one-pole sections
// y = (in + in') p - k y, inverted feedback r of the last section into the input, and a
// cubic soft clipper on the last section; k, p and the resonance scale follow the cutoff
// through an empirical tuning (tables for positive 1 V/octave pitches).
//
// It sleeps on its own check: every 4 sub-blocks tiny states are zeroed, and once a whole
// output block is constant the output reports stopped and the module leaves the run list.
//
// Audio thread: process routines, OnPlugStateChange, SleepCheck. GUI thread: construction,
// ListInterface, Open.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "modules/signal/filter_tables.h"

class ug_filter_biquad : public ug_base {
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

    // The coefficients of one cutoff in hertz.
    struct tuning {
        float k, p, scale;
    };
    static tuning Tune(float f, float sample_rate);

    ug_filter_biquad() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void ProcessModulated(int32_t start, int32_t count);
    void Process(int32_t start, int32_t count);
    void ProcessStaticInput(int32_t start, int32_t count);

    void SetCoefficients(float pitch, float resonance);
    float K() const { return k_; }
    float P() const { return p_; }
    float Scale() const { return scale_; }
    float R() const { return r_; }

private:
    void SleepCheck();
    // y1' and y2' are copies of y1 and y2, and y3' of y3: the five others cover them.
    bool StatesFinite() const;
    void ResetStates();
    template <bool kFlushSections, bool kModulated>
    void Run(int32_t start, int32_t count);

    int16_t freq_scale = 0;
    int16_t mode = 0;     // one mode only; never read
    float r_ = 0.0f;
    float x1_ = 0.0f;  // previous feedback-corrected input
    float p_ = 0.0f;
    float k_ = 0.0f;
    float y1_ = 0.0f, y1p_ = 0.0f;
    float y2_ = 0.0f, y2p_ = 0.0f;
    float y3_ = 0.0f, y3p_ = 0.0f;
    float y4_ = 0.0f;
    float scale_ = 0.0f;
    moog_tables tables_;
    float* signal = nullptr;
    float* pitch = nullptr;
    float* resonance = nullptr;
    float* output = nullptr;
    float* boost_in = nullptr;
    bool sleeping = true;
    filter_table_source table_source;
};
