#pragma once
// "Oscillator": sine, saw, ramp, triangle and pulse from the band-limited wavetable sets,
// white and pink noise. Pitch 1 V/octave (5 V = 440 Hz) or 1 V/kHz, pulse width, phase
// modulation with depth, hard sync with an optional 4-sample anti-alias fade. When the pitch
// moves into another table's band the output fades between the two tables over 20 samples.
// The output streams from the start; the module never sleeps.
//
// Routines: one per waveform family and combination of streaming inputs (pitch, phase
// modulation, pulse width), chosen when a plug changes state or a fade starts or ends; the
// table fade and sync detection wrap the chosen routine while they run.
//
// Threads: construction, ListInterface and Open on the graph-building thread; everything
// else on the audio thread. The wavetable sets are process-wide and read-only here; the
// pitch table is the instance's shared "osc pitch lookup". The noise seed is process-wide.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "modules/signal/osc_pitch_lookup.h"
#include "modules/signal/wavetable_set.h"

class ug_oscillator2 : public ug_base {
public:
    enum pin : int32_t {
        PN_PITCH = 0,
        PN_PULSE_WIDTH = 1,
        PN_WAVEFORM = 2,
        PN_OUT = 3,
        PN_SYNC = 4,
        PN_PHASE_MOD = 5,
        PN_FREQ_SCALE = 6,
        PN_PM_DEPTH = 7,
        PN_SMOOTH = 8,
        PN_SYNC_FADE = 9
    };
    enum waveform_kind : int16_t { WS_SINE, WS_SAW, WS_RAMP, WS_TRIANGLE, WS_PULSE, WS_WHITE, WS_PINK };
    static constexpr int32_t kTableFade = 20;  // samples
    static constexpr int32_t kSyncFade = 4;    // samples

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    uint32_t PitchToIncrement(float x) const { return pitchLookup.Increment(x); }
    // Phase units of a "Phase Mod" sample at a "PM Depth" (wraps with the cycle).
    static uint32_t PhaseModOffset(float m, float d);
    // Phase distance between the two saw readings of a pulse of width w (-1..1 = 0..100 %).
    static uint32_t PulseOffset(float w);

    // Process-wide noise seed (tests set and read it).
    static std::atomic<uint32_t> noise_seed;
    // One step of the white-noise generator: advances `seed`, answers -0.5..0.5.
    static float WhiteSample(uint32_t& seed);

    // Routines (start offset in the sub-block, sample count).
    void ProcessTable(int32_t start, int32_t count);
    void ProcessTableStreamPitch(int32_t start, int32_t count);
    void ProcessTableStreamPm(int32_t start, int32_t count);
    void ProcessTableStreamPitchStreamPm(int32_t start, int32_t count);
    void ProcessRamp(int32_t start, int32_t count);
    void ProcessRampStreamPitch(int32_t start, int32_t count);
    void ProcessRampStreamPm(int32_t start, int32_t count);
    void ProcessRampStreamPitchStreamPm(int32_t start, int32_t count);
    void ProcessPulse(int32_t start, int32_t count);
    void ProcessPulseStreamPitch(int32_t start, int32_t count);
    void ProcessPulseStreamPm(int32_t start, int32_t count);
    void ProcessPulseStreamPitchStreamPm(int32_t start, int32_t count);
    void ProcessPulseStreamWidth(int32_t start, int32_t count);
    void ProcessPulseStreamPitchStreamWidth(int32_t start, int32_t count);
    void ProcessPulseStreamPmStreamWidth(int32_t start, int32_t count);
    void ProcessPulseStreamPitchStreamPmStreamWidth(int32_t start, int32_t count);
    void ProcessWhiteNoise(int32_t start, int32_t count);
    void ProcessPinkNoise(int32_t start, int32_t count);
    void ProcessTableCrossfade(int32_t start, int32_t count);
    void ProcessSyncDetect(int32_t start, int32_t count);
    void ProcessSyncCrossfade(int32_t start, int32_t count);

    // Read by tests.
    const Uwavetable* CurrentTable() const { return currentTable; }
    const Uwavetable* TargetTable() const { return targetTable; }
    int32_t TableFadeCount() const { return tableFadeCount; }
    uint32_t Increment() const { return increment; }
    uint32_t Phase() const { return phase; }

private:
    enum family { kTableFamily = 0, kRampFamily = 1, kPulseFamily = 2 };
    template <int Family, bool kStreamPitch, bool kStreamPm, bool kStreamWidth, bool kPerKhz>
    void Render(int32_t start, int32_t count);
    template <int Family, bool kStreamPitch, bool kStreamPm, bool kStreamWidth>
    void Dispatch(int32_t start, int32_t count);

    void StartRunning();
    void SetupWaveform(int32_t position);
    void SelectTable(uint32_t inc, int32_t position);
    void ChooseProcessRoutine(int32_t position);
    void SyncReset(float m, float d, uint32_t base);
    bool Streams(int32_t pin) const;
    // An input's sample at the module's present position in the sub-block.
    float Current(const float* block) const { return block[GetBlockPosition()]; }

    uint32_t phase = 0;
    uint32_t increment = 0;
    uint32_t bandHigh = 0;
    uint32_t bandLow = 0;
    const Uwavetable* currentTable = nullptr;
    osc_pitch_lookup pitchLookup;
    int16_t waveform = 0;
    const Uwavetable* targetTable = nullptr;
    const wavetable_set* currentSet = nullptr;
    float pinkState[6] = {};
    float lastSyncSample = 0.0f;
    bool smoothPeaks = true;
    bool syncFadeEnabled = true;
    uint32_t pulseOffset = 0;
    uint32_t syncPhaseDelta = 0;
    int32_t syncFadeCount = 0;
    int32_t tableFadeCount = 0;
    process_routine innerRoutine = &ug_base::ProcessNothing;
    process_routine basicRoutine = &ug_base::ProcessNothing;
    bool syncLow = false;
    uint32_t pmOffset = 0;
    int16_t freqScale = 0;
    const float* tableValues = nullptr;
    const oscillator_wavetables* sets = nullptr;
    float* pitch_in = nullptr;
    float* width_in = nullptr;
    float* sync_in = nullptr;
    float* phase_mod_in = nullptr;
    float* depth_in = nullptr;
    float* audio_out = nullptr;
    std::vector<std::vector<float>> default_blocks;  // made at Open for inputs without a block
};
