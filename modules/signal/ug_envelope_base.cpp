#include "modules/signal/ug_envelope_base.h"

#include <cmath>
#include <limits>

#include "engine/UPlug.h"
#include "modules/signal/finite_sample.h"

ug_envelope_base::ug_envelope_base() {
    SetProcessRoutine(&ug_envelope_base::RunSegments);
}

bool ug_envelope_base::GateStreams() const {
    return GetPlug(gate_plug)->state == ST_RUN;
}

bool ug_envelope_base::OverallStreams() const {
    return GetPlug(overall_plug)->state == ST_RUN;
}

float ug_envelope_base::GateSample() const {
    return GetPlug(gate_plug)->GetCurrentSample();
}

float ug_envelope_base::OverallSample() const {
    return finite_sample::OrZero(GetPlug(overall_plug)->GetCurrentSample());
}

void ug_envelope_base::Announce(int32_t state) {
    GetPlug(out_plug)->SetState(clock, state);
}

void ug_envelope_base::Open() {
    ug_base::Open();
    slope = 0.0f;
    current_segment = end_segment;
    ResetSleepCountdown();
    SetupSegment();
}

void ug_envelope_base::Resume() {
    ug_base::Resume();
    current_segment = end_segment;
    level = 0.0f;
    slope = 0.0f;
    gate_state = false;
    released = true;
    ScheduleIfPending();
    // Whatever the voice was doing before it was suspended is over: hold the idle level, so a
    // ramp of the previous note does not carry on while the gate stays low.
    SetupSegment();
    AddCallEvent(clock, static_cast<call_routine>(&ug_envelope_base::CheckGate));
}

void ug_envelope_base::CheckGate() {
    OnGate(GateSample());
}

void ug_envelope_base::OnGate(float g) {
    const bool high = g > 0.0f;
    if (high == gate_state) return;
    gate_state = high;
    if (high) {
        if (!released) return;
        current_segment = -1;
        released = false;
        NextSegment();
        return;
    }
    if (released) return;
    released = true;
    if (current_segment != sustain_segment || !(sustain_segment < end_segment))
        current_segment = static_cast<int16_t>(end_segment - 1);
    NextSegment();
}

void ug_envelope_base::NextSegment() {
    slope = 0.0f;
    if (current_segment < end_segment) {
        if (current_segment != sustain_segment || !(GateSample() > 0.0f)) {
            ++current_segment;
            slope = 1.0f;
        }
    }
    if (!GateStreams()) SetProcessRoutine(&ug_envelope_base::RunSegments);
    SetupSegment();
}

int32_t ug_envelope_base::RampLength(float distance, float step_signed) {
    const float n = distance / step_signed;
    if (!std::isfinite(n)) return 1;
    // Very slow rates give more samples than an int32 holds; such a ramp never ends in practice.
    if (n >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
    const int32_t whole = static_cast<int32_t>(n);
    return whole < 1 ? 1 : whole;
}

void ug_envelope_base::PrepareStaticRamp() {
    static_overall = OverallSample();
    output_slope = static_overall * slope;
    output_value = static_overall * level;
}

// ---- Process routines ----

void ug_envelope_base::RunSegments(int32_t start, int32_t count) {
    // A segment routine that ends its segment before writing anything hands over to the next
    // one; each segment may do that at most once before one of them writes, so a bounded
    // number of empty turns means a table that never produces (a fault): the rest is held.
    int32_t idle_turns = 0;
    while (count > 0) {
        const int64_t before = clock;
        (this->*segment_function)(start, count);
        const int32_t done = static_cast<int32_t>(clock - before);
        if (done == 0) {
            if (++idle_turns > segment_count + 4) {
                SetSegmentRoutine(&ug_envelope_base::SegmentHold);
                idle_turns = 0;
            }
            continue;
        }
        idle_turns = 0;
        start += done;
        count -= done;
    }
}

void ug_envelope_base::ProcessGate(int32_t start, int32_t count) {
    const float* g = gate;
    int32_t i = 0;
    while (i < count) {
        int32_t j = i;
        while (j < count && (g[start + j] > 0.0f) == gate_state) ++j;
        if (j > i) RunSegments(start + i, j - i);
        if (j < count) OnGate(g[start + j]);
        i = j;
    }
}

// ---- Segment routines ----

void ug_envelope_base::SegmentIdle(int32_t, int32_t count) {
    clock += count;
}

void ug_envelope_base::SegmentHold(int32_t start, int32_t count) {
    const float v = static_overall * level;
    float* __restrict o = out + start;
    for (int32_t i = 0; i < count; ++i) o[i] = v;
    clock += count;
    sleep_countdown -= count;
    if (sleep_countdown <= 0) {
        if (!GateStreams()) SetProcessRoutine(&ug_base::SleepWhenIdle);
        SetSegmentRoutine(&ug_envelope_base::SegmentIdle);
    }
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
inline void WriteRamp(float* __restrict o, float from, float step, int32_t n) {
    // Closed form rather than a running sum, so the loop vectorises; sample i is from + (i+1) step.
    for (int32_t i = 0; i < n; ++i) o[i] = from + static_cast<float>(i + 1) * step;
}

inline void WriteScaledRamp(float* __restrict o, const float* __restrict gain, float from, float step,
                            int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        o[i] = (from + static_cast<float>(i + 1) * step) * finite_sample::OrZero(gain[i]);
}

inline void WriteScaled(float* __restrict o, const float* __restrict gain, float v, int32_t n) {
    for (int32_t i = 0; i < n; ++i) o[i] = finite_sample::OrZero(gain[i]) * v;
}

}  // namespace

void ug_envelope_base::SegmentRamp(int32_t start, int32_t count) {
    const int32_t n = count < samples_left ? count : samples_left;
    if (n <= 0) {
        if (count > 0) NextSegment();
        return;
    }
    clock += n;
    samples_left -= n;
    level = slope * static_cast<float>(n) + level;
    WriteRamp(out + start, output_value, output_slope, n);
    output_value += static_cast<float>(n) * output_slope;
    if (samples_left == 0) {
        level = target;
        output_value = static_overall * target;
        out[start + n - 1] = output_value;
    }
}

void ug_envelope_base::SegmentRampModulatedLevel(int32_t start, int32_t count) {
    const int32_t n = count < samples_left ? count : samples_left;
    if (n <= 0) {
        if (count > 0) NextSegment();
        return;
    }
    clock += n;
    samples_left -= n;
    WriteScaledRamp(out + start, overall + start, level, slope, n);
    level += static_cast<float>(n) * slope;
    if (samples_left == 0) {
        level = target;
        out[start + n - 1] = finite_sample::OrZero(overall[start + n - 1]) * target;
    }
}

void ug_envelope_base::SegmentSustainModulatedLevel(int32_t start, int32_t count) {
    WriteScaled(out + start, overall + start, level, count);
    clock += count;
}
