#pragma once
// The segment engine of the envelope modules ("ADSR", "8 Stage Env", "Multistage Env").
//
// An envelope walks a list of segments; each ramps its level from where it is to a target at
// a rate. While the gate is up the envelope holds at its sustain segment; when the gate falls
// it goes on to the segment after the sustain segment, or jumps to the one before the end
// segment when it was not sustaining. The end segment ramps to its target (0 for the
// pin-driven envelopes), after which the envelope holds and sleeps.
//
// Levels, targets and slopes are sample values (1.0 = 10 V). The output is the level times
// "Overall Level". The process routine (RunSegments, or ProcessGate while "Gate" streams)
// cuts each stretch into pieces that the current segment routine produces; every segment
// routine advances the module clock by what it wrote and returns early when its segment ends,
// so the routine of the next segment carries on from there.
//
// Threads: construction and ListInterface on the GUI thread; everything else on the audio
// thread. Nothing here allocates after Open.

#include <cstdint>

#include "modules/control/ug_control.h"

class ug_envelope_base : public ug_control {
public:
    using segment_routine = void (ug_envelope_base::*)(int32_t start, int32_t count);

    void Open() override;
    void Resume() override;

    // Chooses the segment routine and process routine for the current segment and announces
    // the output state.
    virtual void SetupSegment() = 0;
    // Moves to the next segment (or stays, at the sustain segment while the gate is up).
    virtual void NextSegment();

    // Gate handling with the gate sample `g` (high when above 0).
    void OnGate(float g);
    void CheckGate();

    // Process routines.
    void RunSegments(int32_t start, int32_t count);
    void ProcessGate(int32_t start, int32_t count);

    // Segment routines.
    void SegmentIdle(int32_t start, int32_t count);
    void SegmentHold(int32_t start, int32_t count);
    void SegmentRamp(int32_t start, int32_t count);
    void SegmentRampModulatedLevel(int32_t start, int32_t count);
    void SegmentSustainModulatedLevel(int32_t start, int32_t count);

    // State, for tests and panels.
    float Level() const { return level; }
    float Slope() const { return slope; }
    int16_t CurrentSegment() const { return current_segment; }
    int16_t SustainSegment() const { return sustain_segment; }
    int16_t EndSegment() const { return end_segment; }
    int32_t SamplesLeft() const { return samples_left; }
    float Target() const { return target; }
    bool GateHigh() const { return gate_state; }

protected:
    ug_envelope_base();

    template <class T>
    void SetSegmentRoutine(void (T::*routine)(int32_t, int32_t)) {
        segment_function = static_cast<segment_routine>(routine);
    }
    bool GateStreams() const;
    bool OverallStreams() const;
    float GateSample() const;
    float OverallSample() const;
    // Samples left for a ramp of `distance` at `step_signed` per sample: truncated toward
    // zero, at least 1, and 1 when not finite; limited to what an int32 holds.
    static int32_t RampLength(float distance, float step_signed);
    // Precomputes a ramp over a static "Overall Level": static overall, output slope and value.
    void PrepareStaticRamp();
    void Announce(int32_t state);

    int16_t sustain_segment = 0;
    int16_t end_segment = 0;
    int16_t current_segment = 7;
    int16_t segment_count = 8;
    int32_t samples_left = 0;
    float slope = 0.0f;  // 0 while not moving; else the level change per sample toward the target
    float level = 0.0f;
    float output_slope = 0.0f;  // slope x static overall level
    float output_value = 0.0f;  // level x static overall level
    int32_t out_plug = -1;
    int32_t gate_plug = -1;
    int32_t overall_plug = -1;
    segment_routine segment_function = &ug_envelope_base::SegmentIdle;
    bool gate_state = false;
    float static_overall = 0.0f;
    float target = 0.0f;
    bool released = true;
    float* out = nullptr;
    float* overall = nullptr;
    float* gate = nullptr;
};
