#pragma once
// Logic levels of audio-rate signals (1.0 = 10 V). A signal switches a level with hysteresis:
// high -> low below 1.667 V, low -> high above 3.333 V; anything between the two thresholds
// (the thresholds themselves and NaN included) keeps the level. Shared by the logic modules
// and the patch-parameter controllers; header-only so the lowest layers can use it.

constexpr float kLogicLowThreshold = 1.0f / 6.0f;   // 0.16666667
constexpr float kLogicHighThreshold = 1.0f / 3.0f;  // 0.33333334

// Applies one sample to `state`; answers true when the level changed.
inline bool FloatToBoolWithHysteresis(float x, bool& state) {
    if (state) {
        if (x < kLogicLowThreshold) {
            state = false;
            return true;
        }
    } else if (x > kLogicHighThreshold) {
        state = true;
        return true;
    }
    return false;
}
