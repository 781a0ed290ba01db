#pragma once
// Envelopes whose segments take their rate and target level from input pins ("ADSR",
// "8 Stage Env"). A segment's rate is a voltage (0 V fastest, 10 V slowest) turned into a
// level step per sample by RateToStep; its target is the current sample of its level pin, or
// a fixed value for segments without one. The end segment always ramps to 0.
//
// The common case (static rate, target and overall level) is precomputed once per segment;
// a streaming rate, target or overall level switches to a per-sample routine for that
// segment only.
//
// Threads: as ug_envelope_base.

#include <cstdint>

#include "modules/signal/ug_envelope_base.h"

class ug_envelope : public ug_envelope_base {
public:
    static constexpr int32_t kMaxSegments = 8;

    // Level step per sample for a rate input `x` (sample value; 1.0 = 10 V) at `sample_rate`:
    // a change of 1.0 takes 2^((x * 12000 - 8000) / 1200) seconds. A rate that is no number
    // counts as 0 V; one so slow that the step would be 0 gives the smallest normal float (a
    // step of 0 would read as a segment that does not move, and the envelope would hold).
    static float RateToStep(float x, float sample_rate);

    void SetupSegment() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void SegmentRampModulatedRate(int32_t start, int32_t count);
    void SegmentRampToModulatedTarget(int32_t start, int32_t count);
    void SegmentFollowTarget(int32_t start, int32_t count);

protected:
    ug_envelope();
    // Binds segment `i` to its rate plug and either a level plug or a fixed target.
    void SetSegment(int32_t i, int32_t rate_plug_index, int32_t level_plug_index, float fixed_target);
    bool SegmentValid(int32_t i) const { return i >= 0 && i < segment_count && i < kMaxSegments; }

    float static_targets[kMaxSegments] = {};
    UPlug* rate_plugs[kMaxSegments] = {};
    UPlug* level_plugs[kMaxSegments] = {};

private:
    // Sample blocks of the current segment's streaming rate and target.
    const float* rate_samples = nullptr;
    const float* target_samples = nullptr;
};
