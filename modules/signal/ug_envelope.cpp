/*
 * Runs the segments of an envelope whose rates, targets and overall level may each be steady or
 * streaming. SetupSegment works out the target of the current segment and installs the loop that
 * fits; plug changes that matter to that segment bring control back to it. The ramp loops move
 * level towards the target and call NextSegment on arrival, while clock keeps count of the samples
 * done.
 */
#include "modules/signal/ug_envelope.h"

#include <cfloat>
#include <cmath>

#include "engine/UPlug.h"
#include "modules/signal/finite_sample.h"

ug_envelope::ug_envelope() {
    // Envelopes keep their shape when a program changes.
    ignore_program_change = true;
}

// Turns a rate sample into the level change per sample. Time doubles for every 0.1 of x: 0 gives
// 2^(-8000/1200), about 9.8 ms, and 1 gives about 10.1 s for a full 0 to 1 sweep. At 44100 Hz, x =
// 0 is a step of about 0.0023.
float ug_envelope::RateToStep(float x, float sample_rate) {
    x = finite_sample::OrZero(x);
    const double cents = static_cast<double>(x) * 10.0 * 12000.0 / 10.0 - 8000.0;
    const float seconds = static_cast<float>(std::exp2(cents / 1200.0));
    const float step =
        static_cast<float>(1.0 / (static_cast<double>(seconds) * static_cast<double>(sample_rate)));
    // A huge x makes seconds infinite and the step 0; the floor keeps it non-zero, since
    // SetupSegment takes a slope of 0 to mean that nothing ramps.
    return step >= FLT_MIN ? step : FLT_MIN;
}

void ug_envelope::SetSegment(int32_t i, int32_t rate_plug_index, int32_t level_plug_index,
                             float fixed_target) {
    rate_plugs[i] = GetPlug(rate_plug_index);
    // A negative index means no level plug, and SetupSegment then uses the fixed target; with a
    // plug present the fixed target is ignored.
    level_plugs[i] = level_plug_index >= 0 ? GetPlug(level_plug_index) : nullptr;
    static_targets[i] = fixed_target;
}

// On entry only whether slope is zero matters: non-zero asks for a ramp, zero for a hold.
void ug_envelope::SetupSegment() {
    const int32_t c = current_segment;
    // Outside the segment list (only reachable through odd sustain and end settings) the
    // envelope has no segment to run: it holds where it is.
    const bool valid = SegmentValid(c);
    UPlug* level_plug = valid ? level_plugs[c] : nullptr;
    UPlug* rate_plug = valid ? rate_plugs[c] : nullptr;
    bool target_streams = false;
    // Tested first, so the end segment heads for 0 even if it was given a level plug or a fixed
    // target.
    if (c == end_segment) {
        target = 0.0f;
    } else if (level_plug != nullptr) {
        target = finite_sample::OrZero(level_plug->GetCurrentSample());
        target_streams = level_plug->state == ST_RUN;
        target_samples = level_plug->GetSamples();
    } else if (valid) {
        target = static_targets[c];
    } else {
        target = level;
        slope = 0.0f;
    }

    if (GateStreams())
        SetProcessRoutine(&ug_envelope_base::ProcessGate);
    else
        SetProcessRoutine(&ug_envelope_base::RunSegments);

    if (slope != 0.0f && rate_plug != nullptr) {
        // A streaming target comes first because its loop also reads the rate per sample, so it
        // serves steady and streaming rates alike.
        if (target_streams) {
            rate_samples = rate_plug->GetSamples();
            SetSegmentRoutine(&ug_envelope::SegmentRampToModulatedTarget);
        } else if (rate_plug->state == ST_RUN) {
            rate_samples = rate_plug->GetSamples();
            SetSegmentRoutine(&ug_envelope::SegmentRampModulatedRate);
        } else {
            if (OverallStreams())
                SetSegmentRoutine(&ug_envelope_base::SegmentRampModulatedLevel);
            else
                SetSegmentRoutine(&ug_envelope_base::SegmentRamp);
            const float step = RateToStep(rate_plug->GetCurrentSample(), GetSampleRate());
            // The sign comes from where level is now, so a ramp set up again midway still heads
            // for its target: from 0.8 to 0.3 the slope is -step.
            slope = target - level >= 0.0f ? step : -step;
            samples_left = RampLength(target - level, slope);
            PrepareStaticRamp();
        }
        Announce(ST_RUN);
        return;
    }

    slope = 0.0f;
    if (target_streams) {
        SetSegmentRoutine(&ug_envelope::SegmentFollowTarget);
        Announce(ST_RUN);
    } else if (OverallStreams() && c == sustain_segment) {
        SetSegmentRoutine(&ug_envelope_base::SegmentSustainModulatedLevel);
        Announce(ST_RUN);
    } else {
        static_overall = OverallSample();
        // A level plug changed during a hold therefore takes effect at once, without a ramp.
        level = target;
        SetSegmentRoutine(&ug_envelope_base::SegmentHold);
        ResetSleepCountdown();
        Announce(ST_STATIC);
    }
}

void ug_envelope::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    if (plug->index == gate_plug) {
        if (state == ST_RUN) {
            SetProcessRoutine(&ug_envelope_base::ProcessGate);
            return;
        }
        OnGate(GateSample());
        // If OnGate left the gate routine in place, nothing has replaced it yet, so the current
        // segment is set up again now that the gate is steady.
        if (process_function == static_cast<process_routine>(&ug_envelope_base::ProcessGate)) SetupSegment();
        return;
    }
    // A finished envelope ignores its knobs; setting it up again would restart the sleep
    // countdown.
    if (slope == 0.0f && current_segment >= end_segment) return;
    const int32_t c = current_segment;
    // Plugs of other segments can wait, as their values are read when their segment is set up.
    // SegmentValid must come before the array reads.
    const bool ours =
        plug->index == overall_plug || (SegmentValid(c) && (plug == rate_plugs[c] || plug == level_plugs[c]));
    if (ours) SetupSegment();
}

void ug_envelope::SegmentRampModulatedRate(int32_t start, int32_t count) {
    const float* rate = rate_samples + start;
    const float* gain = overall + start;
    float* o = out + start;
    const float sr = GetSampleRate();
    // Equal level and target count as down, so the segment then ends on its first sample.
    const bool up = target - level > 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float step = RateToStep(rate[i], sr);
        level += up ? step : -step;
        const float g = finite_sample::OrZero(gain[i]);
        // Overshoot is cut to the target: 0.95 plus a step of 0.1 ends at 1.0, not 1.05. The loop
        // stops there with clock at sample i and writes nothing after it.
        if (up ? level >= target : level <= target) {
            level = target;
            o[i] = g * target;
            clock += i;
            NextSegment();
            return;
        }
        o[i] = level * g;
    }
    clock += count;
}

void ug_envelope::SegmentRampToModulatedTarget(int32_t start, int32_t count) {
    const float* rate = rate_samples + start;
    const float* goal = target_samples + start;
    const float* gain = overall + start;
    float* o = out + start;
    const float sr = GetSampleRate();
    // The direction is fixed for this stretch and chosen again at the next call.
    const bool up = finite_sample::OrZero(goal[0]) - level > 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float step = RateToStep(rate[i], sr);
        level += up ? step : -step;
        const float t = finite_sample::OrZero(goal[i]);
        const float g = finite_sample::OrZero(gain[i]);
        // The target can also move past level: on the way up at 0.6, a target dropping to 0.4 ends
        // the segment with level at 0.4.
        if (up ? level >= t : level <= t) {
            level = t;
            target = t;
            o[i] = g * t;
            clock += i;
            NextSegment();
            return;
        }
        o[i] = level * g;
    }
    clock += count;
}

void ug_envelope::SegmentFollowTarget(int32_t start, int32_t count) {
    const float* __restrict goal = target_samples + start;
    const float* __restrict gain = overall + start;
    float* __restrict o = out + start;
    for (int32_t i = 0; i < count; ++i)
        o[i] = finite_sample::OrZero(goal[i]) * finite_sample::OrZero(gain[i]);
    // Keeps the last value followed, so a later ramp starts from there; count must be at least 1.
    level = finite_sample::OrZero(goal[count - 1]);
    clock += count;
}
