#pragma once
// "Phase Dist Osc": reads one cosine table (0.5 x cos) at a phase bent, cycle by cycle, along a
// short piecewise-linear curve of breakpoints chosen by "Wave1"; "Modulation Depth" moves the
// breakpoints and morphs the cosine towards saw, square, pulse and other shapes. The resonant
// shapes instead read the cosine at a multiple of the phase under a decaying envelope. With
// "Wave2" set, cycles alternate between the two shapes. A DC tracker (about 7 Hz) removes the
// offset the bent phase leaves. Above the cosine table's band the output is silent.
//
// Threads: construction, ListInterface and Open on the graph-building thread; everything
// else on the audio thread. The cosine table is process-wide and read-only here; the pitch
// table is the instance's shared "osc pitch lookup".

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "modules/signal/osc_pitch_lookup.h"

class ug_oscillator_pd : public ug_base {
public:
    enum pin : int32_t { PN_PITCH = 0, PN_DEPTH = 1, PN_OUT = 2, PN_WAVE1 = 3, PN_WAVE2 = 4, PN_FREQ_SCALE = 5 };
    enum wave : int16_t { W_NONE = -1, W_SAW, W_SQUARE, W_PULSE, W_DBL_SINE, W_SAW_PULSE, W_RESO1, W_RESO2, W_RESO3 };
    struct breakpoint {
        float x;  // rest position, fraction of the cycle
        float y;  // phase to read there, in cycles
        float z;  // shift at full modulation; for resonant waves the envelope level
    };
    static constexpr int kMaxPoints = 18;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    // The increment of a pitch sample; follows whether it lies above the band or is not a
    // finite number (switching to silence and back).
    uint32_t PitchToIncrement(float x);
    void BuildBreakpoints();

    void ProcessStaticPitch(int32_t start, int32_t count);
    void ProcessStreamPitch(int32_t start, int32_t count);
    void ProcessSilence(int32_t start, int32_t count);
    void ProcessSilenceStreamPitch(int32_t start, int32_t count);

    // Read by tests.
    float DcCoefficient() const { return dcCoefficient; }
    uint32_t Increment() const { return increment; }
    bool TooHigh() const { return tooHigh; }

private:
    template <bool kStreamPitch>
    void Render(int32_t start, int32_t count);
    void ChooseProcessRoutine();

    uint32_t phase = 0;
    uint32_t increment = 0;
    osc_pitch_lookup pitchLookup;
    int16_t wave1 = 0;
    int16_t wave2 = 0;
    float dcState = 0.0f;
    bool tooHigh = false;
    int32_t waveStart[8] = {};
    int32_t waveEnd[8] = {};  // one past each wave's last point
    bool resonant[8] = {};
    int32_t currentWave = 0;
    breakpoint breakpoints[kMaxPoints] = {};
    int32_t breakpointIndex = 0;
    int16_t freqScale = 0;
    uint32_t highLimit = 0;
    // Per module, from its own sample rate: instances at different rates each keep theirs.
    float dcCoefficient = 0.0f;
    const float* cosineValues = nullptr;
    float* pitch_in = nullptr;
    float* depth_in = nullptr;
    float* audio_out = nullptr;
    std::vector<std::vector<float>> default_blocks;  // made at Open for inputs without a block
};
