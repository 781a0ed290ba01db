#pragma once
// Pitch voltage to oscillator phase increment (uint32, 2^32 per cycle).
//
// 1 V/octave (5 V = 440 Hz) reads the per-instance shared integer table "osc pitch lookup":
// 514 increments for the octave 8 V..9 V (3520 Hz..7040 Hz at the instance's sample rate),
// interpolated and shifted by the whole volts. 1 V/kHz computes the increment directly.
// Both saturate: 0 below the range, all ones (or half the sample rate in 1 V/kHz) above.
// A pitch that is not a finite number gives 0.
//
// The table is filled at Open (graph build) by the first oscillator of the instance that
// finds it not built for its sample rate; the conversions only read it (audio thread).

#include <bit>
#include <cstdint>

class ug_base;
class ULookup_Integer;

class osc_pitch_lookup {
public:
    static constexpr int32_t kEntries = 514;

    // Gets the instance's table for the module's sample rate and fills it when not built.
    void Build(ug_base* module);
    void SetFreqScale(int16_t scale) { per_khz_ = scale == 1; }
    float SampleRate() const { return sample_rate_; }
    const uint32_t* Table() const { return table_; }

    uint32_t Increment(float x) const { return per_khz_ ? KhzIncrement(x, sample_rate_) : OctaveIncrement(x, table_); }

    static uint32_t OctaveIncrement(float x, const uint32_t* table) {
        // 10 x + 1.5 x 2^20 in double places whole volts in the high word and the fraction
        // of a volt x 2^32 in the low word (one unit of the low word is 2^-32 V).
        const double d = 10.0 * static_cast<double>(x) + 1572864.0;
        const uint64_t bits = std::bit_cast<uint64_t>(d);
        const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32) - 0x41380000u);
        const uint32_t fraction = static_cast<uint32_t>(bits);
        const uint32_t j = fraction >> 23;
        const uint32_t r = fraction & 0x7FFFFFu;
        const int64_t slope = static_cast<int64_t>(table[j + 1]) - static_cast<int64_t>(table[j]);
        const uint32_t base = table[j] + static_cast<uint32_t>((slope * r) >> 23);
        // Shift by 8 - n whole octaves: right shifts of 32 or more give 0; left shifts that
        // lose bits, or of more than 8, saturate. (Plain branches: they follow the pitch's
        // octave, so they are predicted; selects measured slower.)
        const int64_t s = 8 - static_cast<int64_t>(n);
        uint32_t inc;
        if (s >= 0) {
            inc = s >= 32 ? 0u : base >> s;
        } else {
            const int64_t left = -s;
            inc = (left > 8 || (base >> (32 - left)) != 0) ? 0xFFFFFFFFu : base << left;
        }
        // Infinite or NaN pitch: the exponent field is all ones.
        return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull ? 0u : inc;
    }

    // OctaveIncrement of `count` pitches into `out`, eight at a time on CPUs with AVX2 (the
    // same integer steps, so the same increments to the bit). Audio thread; no allocation.
    static void OctaveIncrements(const float* x, uint32_t* out, int32_t count, const uint32_t* table);

    static uint32_t KhzIncrement(float x, float sample_rate) {
        double f = static_cast<double>(x) * 10000.0;
        const double nyquist = static_cast<double>(sample_rate) * 0.5;
        if (!(f < nyquist)) f = nyquist;
        if (!(f > 0.0)) f = 0.0;
        if (x != x || x - x != 0.0f) f = 0.0;  // NaN or infinite
        return static_cast<uint32_t>(static_cast<uint64_t>(f * 4294967296.0 / sample_rate + 0.5));
    }

private:
    const uint32_t* table_ = nullptr;
    float sample_rate_ = 44100.0f;
    bool per_khz_ = false;
};
