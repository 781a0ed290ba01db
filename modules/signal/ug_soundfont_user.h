#pragma once
// ug_soundfont_user: the second base of the two SoundFont modules ("Soundfont Player" and
// "Soundfont Oscillator"). It finds the zone that a (MIDI channel, key, velocity) triple
// selects in the bank, resolves the zone's sample and stereo partner, turns the sample header
// and the zone's address-offset generators into the playback positions (start, loop start,
// loop end, end) and the loop mode, and reads samples through the shared 8-tap windowed-sinc
// kernel.
//
// Positions are indices into the bank's 16-bit sample words. A zone comes from a file, so every
// position is clamped into the data (the bank pads it for the interpolator's taps: 3 samples before,
// 4 after), for the partner of a stereo pair as well; a loop that is not longer than 0 is no
// loop. The cursor (position, 24-bit fraction, 8.24 increment) is advanced by the owner.
//
// Threads: audio thread only (the bank is handed over by soundfont_bank_holder).

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "modules/signal/CSoundFont.h"

class ug_soundfont_user {
public:
    // Generator numbers read by the players.
    enum generator : int32_t {
        kStartOffset = 0,
        kEndOffset = 1,
        kLoopStartOffset = 2,
        kLoopEndOffset = 3,
        kStartCoarseOffset = 4,
        kEndCoarseOffset = 12,
        kAttackVolEnv = 34,
        kDecayVolEnv = 36,
        kSustainVolEnv = 37,
        kReleaseVolEnv = 38,
        kLoopStartCoarseOffset = 45,
        kLoopEndCoarseOffset = 50,
        kCoarseTune = 51,
        kFineTune = 52,
        kSampleId = 53,
        kSampleModes = 54,
        kScaleTuning = 56,
        kRootKeyOverride = 58,
    };
    // The fastest playback: just under 256 source samples per output sample.
    static constexpr uint32_t kMaxIncrement = 0xFF000000u;

    ug_soundfont_user() = default;
    virtual ~ug_soundfont_user() = default;

    // Chooses the zone for the channel, key and velocity and sets every playback field. Returns
    // true when the zone can be played (found, a RAM sample, a sample rate above 0). With a
    // ROM sample, zone and sample stay set (the caller reports it) and nothing else is
    // computed. Needs a bank.
    bool SelectZone(int32_t channel, int32_t key, int32_t velocity);

    // One sample read at `position` plus the 24-bit fraction: two neighbouring kernel rows
    // blended by the fraction's low 19 bits. A constant sample value v reads back as v * 2^-17.
    float Interpolate(int32_t position, uint32_t fraction) const {
        const int16_t* s = samples_ + position - 3;
        const float* a = interpolation_table + (fraction >> 19) * 8;
        float sa, sb;
#if defined(__SSE2__)
        // Both sums at once, lanes (A, B): each lane adds its products tap by tap in the same
        // order as the plain loop below, so the result is the same to the bit.
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128 s03 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16));
        const __m128 s47 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16));
        const __m128 a03 = _mm_loadu_ps(a), a47 = _mm_loadu_ps(a + 4);
        const __m128 b03 = _mm_loadu_ps(a + 8), b47 = _mm_loadu_ps(a + 12);
        // (a[i] s[i], b[i] s[i], a[i+1] s[i+1], b[i+1] s[i+1])
        const __m128 t01 = _mm_mul_ps(_mm_unpacklo_ps(a03, b03), _mm_unpacklo_ps(s03, s03));
        const __m128 t23 = _mm_mul_ps(_mm_unpackhi_ps(a03, b03), _mm_unpackhi_ps(s03, s03));
        const __m128 t45 = _mm_mul_ps(_mm_unpacklo_ps(a47, b47), _mm_unpacklo_ps(s47, s47));
        const __m128 t67 = _mm_mul_ps(_mm_unpackhi_ps(a47, b47), _mm_unpackhi_ps(s47, s47));
        __m128 acc = _mm_add_ps(t01, _mm_movehl_ps(t01, t01));
        acc = _mm_add_ps(acc, t23);
        acc = _mm_add_ps(acc, _mm_movehl_ps(t23, t23));
        acc = _mm_add_ps(acc, t45);
        acc = _mm_add_ps(acc, _mm_movehl_ps(t45, t45));
        acc = _mm_add_ps(acc, t67);
        acc = _mm_add_ps(acc, _mm_movehl_ps(t67, t67));
        sa = _mm_cvtss_f32(acc);
        sb = _mm_cvtss_f32(_mm_shuffle_ps(acc, acc, 1));
#else
        const float* b = a + 8;
        sa = a[0] * static_cast<float>(s[0]);
        sb = b[0] * static_cast<float>(s[0]);
        for (int i = 1; i < 8; ++i) {
            sa += a[i] * static_cast<float>(s[i]);
            sb += b[i] * static_cast<float>(s[i]);
        }
#endif
        const double f = static_cast<double>(fraction & 0x7FFFF);
        return static_cast<float>(((524288.0 - f) * sa + f * sb) * 1.4551915228366852e-11);
    }

    // Moves the cursor on by one output sample at `step`. When the position reaches the current
    // limit it wraps inside the loop when `looping` and the zone has a loop; otherwise the limit
    // becomes the sample end, and reaching that ends the sample: returns false.
    bool Advance(uint32_t step, bool looping) {
        fraction += step;
        if (fraction > 0xFFFFFF) {
            position += static_cast<int32_t>(fraction >> 24);
            fraction &= 0xFFFFFF;
            if (position >= current_limit) {
                if (looping && has_loop) {
                    position = loop_start + (position - loop_end) % (loop_end - loop_start);
                } else {
                    current_limit = sample_end;
                    if (position >= sample_end) return false;
                }
            }
        }
        return true;
    }

    // ---- Playback state (valid after a successful SelectZone). ----
    const Jzone* zone = nullptr;
    soundfont_sample sample;         // the primary (right-hand) sample
    soundfont_sample linked_sample;  // the left-hand partner, when has_partner
    bool has_partner = false;
    uint8_t sample_mode = 0;  // sampleModes & 3
    bool has_loop = false;    // mode 1 or 3 with a loop longer than 0
    uint32_t increment = 0;   // 8.24 source samples per output sample
    uint32_t fraction = 0;    // low 24 bits: fraction of a sample
    int32_t position = 0;
    int32_t loop_start = 0;
    int32_t loop_end = 0;
    int32_t sample_end = 0;
    int32_t current_limit = 0;
    int32_t stereo_offset = 0;  // partner position - position
    // Tuning generators of the zone, copied when it is selected (the zone array may be rebuilt
    // by a program change while the note plays).
    int16_t coarse_tune = 0;
    int16_t fine_tune = 0;
    int16_t scale_tuning = 100;
    int16_t root_key_override = -1;
    CSoundFont* bank = nullptr;
    const float* interpolation_table = nullptr;
    int32_t rom_flag = 0;  // clone master only: 1 after a note hit a ROM sample

private:
    const int16_t* samples_ = nullptr;
};
