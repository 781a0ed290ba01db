#pragma once
// Coefficient tables of the filters and the small conversions every filter shares.
//
// Tables are 514-entry float tables read with ULookup::GetInterpolated. A filter gets each
// of its tables through the function of that table kind below; each function asks a
// filter_table_source for the table by name and key and fills it when it is not built.
// The key is the sample rate in whole hertz for tables that depend on it and -1 otherwise,
// so two modules running at different sample rates never read each other's values.
//
// Threads: the table functions run in Open (graph build, or the audio thread when a sample
// rate change reopens a module); the tables are then only read on the audio thread.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "engine/LookupTable.h"

class ug_base;

// Where a filter's tables live: the plug-in instance's shared tables, reached through the
// module, so every filter of one instance shares one copy per name and sample rate.
class filter_table_source {
public:
    // The float table `name` for `key`; its built flag is clear when the caller must fill it.
    ULookup* Get(ug_base& module, std::u16string_view name, int32_t key);
};

// "1 pole l": the one-pole feedback coefficient by pitch (1 V/octave), per sample rate.
const ULookup* OnePolePoleTable(filter_table_source& source, ug_base& module, float sample_rate);

// "Moog LP Scale" and "Moog LP kp": the resonance scale and section coefficient by pitch.
struct moog_tables {
    const ULookup* scale = nullptr;
    const ULookup* kp = nullptr;
};
moog_tables MoogTables(filter_table_source& source, ug_base& module, float sample_rate);

// "ug_filter_allpass A" (exp(-2 pi x)) and "ug_filter_allpass B" (2 cos(2 pi x)), rate-free.
struct allpass_tables {
    const ULookup* a = nullptr;
    const ULookup* b = nullptr;
};
allpass_tables AllPassTables(filter_table_source& source, ug_base& module);

// "ug_filter_sv Cutoff" (2 pi f / sample rate by pitch) and "ug_filter_sv Resonance Limit"
// (the largest stable frequency coefficient by resonance, rate-free).
const ULookup* SvCutoffTable(filter_table_source& source, ug_base& module, float sample_rate);
const ULookup* SvResonanceLimitTable(filter_table_source& source, ug_base& module);

namespace filter_math {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.14159274f;
constexpr float kNyquistLimit = 0.495f;  // direct paths keep f just under half the sample rate

// Adds and removes a tiny offset in double precision: values far below 1e-18 become exactly
// 0, so decaying filter states never turn denormal; larger values keep float precision.
inline float FlushExact(float v) {
    constexpr double kOffset = static_cast<double>(1e-18f);
    return static_cast<float>((static_cast<double>(v) + kOffset) - kOffset);
}

// FlushExact with the common case taken first: a float of magnitude 2^-88 or more has no bit
// below the double's last bit at 1e-18, so the offset leaves it unchanged. The test stays
// off the recursions' dependency chain (a predicted branch), where the double round trip
// would add four operations of latency to every sample.
inline float Flush(float v) {
    if (__builtin_expect(std::fabs(v) >= 0x1p-88f, 1)) return v;
    return FlushExact(v);
}

// v, or 0 for a NaN or an infinity (a select, no branch). The filters pass their carried
// states through it once per process call, so a non-finite input sample (or a recursion that
// overflowed) spoils at most the rest of that call's outputs and never stays in the state.
inline float FiniteOrZero(float v) {
    return std::fabs(v) <= FLT_MAX ? v : 0.0f;
}

// A pitch sample (1.0 = 10 V) in hertz. Scale 0: 1 V/octave around 440 Hz at 5 V; scale 1:
// 1 V/kHz. A negative result (1 V/kHz with a negative pitch) is held at 0 Hz: a negative
// cutoff would put the recursive filters' poles outside the unit circle. NaN stays NaN, for
// the callers' Nyquist limits to catch.
inline float PitchToFrequency(float p, int16_t scale) {
    float f;
    if (scale == 0) {
        const float v = p * 10.0f - 5.0f;
        f = static_cast<float>(std::exp2(static_cast<double>(v))) * 440.0f;
    } else {
        f = p * 10000.0f;
    }
    return f < 0.0f ? 0.0f : f;
}

// The entry pitch of a pitch table's index: i / 512 as volts/10 -> hertz, rounded the way
// the tables are filled.
inline float TablePitchFrequency(int32_t i) {
    const float v = static_cast<float>(i) * 10.0f / 512.0f - 5.0f;
    return static_cast<float>(std::exp2(static_cast<double>(v))) * 440.0f;
}

inline bool IsFinite(float v) { return std::isfinite(v); }

}  // namespace filter_math
