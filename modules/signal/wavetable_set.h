#pragma once
// Band-limited single-cycle wavetables of the oscillators.
//
// A wavetable_set holds one shape as tables of fewer and fewer harmonics (index 0 the
// richest, for the lowest pitches; the last one the fundamental alone), each with the band
// of phase increments it may play without aliasing: `highLimit` (highest increment served),
// `enterLimit` (lowest increment for which it is chosen) and `lowLimit` (an oscillator moving
// down leaves it below this, one semitone under its entry: hysteresis).
//
// Phase: uint32, 2^32 per cycle. A table is read through the top 9 bits as index and the low
// 23 bits as interpolation fraction (ReadWavetable).
//
// The sets the oscillators use are process-wide, built once on first use by whichever thread
// asks first (std::call_once), and only read afterwards; they live until the process ends.

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/LookupTable.h"

class wavetable_set {
public:
    enum class shape { sine, cosine, saw, triangle };
    static constexpr int32_t kTableSize = 514;

    // Empties the set and fills it for the shape; `window` rolls the upper harmonics of
    // each table off with a raised cosine (smoother peaks, less ringing at the step).
    void Build(shape s, bool window);

    // Build in two steps, so several sets can share one pass over the harmonic waves: Plan
    // makes the set's tables (limits set, values not yet) and notes what each sums; Fill
    // computes the values of every planned table. All plans of one Fill use sines, or all
    // cosines.
    struct harmonic_weight {
        int h;
        double weight;
    };
    struct plan;
    void Plan(shape s, bool window, plan& p);
    static void Fill(bool cosine, const std::vector<plan*>& plans);

    // The table for a phase increment: the poorest table whose `enterLimit` is at most
    // `increment`, or `silent` when the increment lies above the last table's band.
    const Uwavetable* Choose(uint32_t increment, const Uwavetable* silent) const;

    int32_t TableCount() const { return static_cast<int32_t>(tables_.size()); }
    const Uwavetable& Table(int32_t index) const { return *tables_[index]; }
    bool empty() const { return tables_.empty(); }

private:
    std::vector<std::unique_ptr<Uwavetable>> tables_;
};

// The process-wide sets of the "Oscillator" module, plus the table of zeros played above
// every band (`lowLimit` and `enterLimit` the sine table's `highLimit`, `highLimit` all ones).
struct oscillator_wavetables {
    wavetable_set sine;        // windowed
    wavetable_set smooth_saw;  // windowed
    wavetable_set plain_saw;
    wavetable_set triangle;
    Uwavetable silent;
};
const oscillator_wavetables& OscillatorWavetables();
// The one windowed cosine table of the "Phase Dist Osc" module (0.5 x cos).
const wavetable_set& CosineWavetable();

// Fraction of a phase's low 23 bits in [0, 1), exact.
inline float PhaseFraction(uint32_t phase) {
    return std::bit_cast<float>((phase & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
}

// Linear interpolation of a 514-entry table at `phase`.
inline float ReadWavetable(const float* values, uint32_t phase) {
    const uint32_t i = phase >> 23;
    const float a = values[i];
    return a + (values[i + 1] - a) * PhaseFraction(phase);
}
