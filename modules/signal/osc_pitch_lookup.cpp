#include "modules/signal/osc_pitch_lookup.h"

#include <cmath>

#include "engine/LookupTable.h"
#include "engine/ug_base.h"
#include "platform/VectorClones.h"
#if TL_HAVE_TARGET_AVX2
#include <immintrin.h>
#endif

namespace {

#if TL_HAVE_TARGET_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Four pitches of OctaveIncrement in the 64-bit lanes: the table entry and the slope product
// in the low word of each lane (the high words are not used), the double's high word beside it.
struct four_increments {
    __m256i base;
    __m256i high;
};

TL_TARGET_AVX2 inline four_increments FourBases(__m128 x, const uint32_t* table) {
    const __m256d d =
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(x), _mm256_set1_pd(10.0)), _mm256_set1_pd(1572864.0));
    const __m256i bits = _mm256_castpd_si256(d);
    const __m256i low_word = _mm256_set1_epi64x(0xFFFFFFFFll);
    const __m256i j = _mm256_srli_epi64(_mm256_and_si256(bits, low_word), 23);
    const __m256i r = _mm256_and_si256(bits, _mm256_set1_epi64x(0x7FFFFFll));
    // table[j] in the low word, table[j + 1] in the high word.
    const __m256i pair = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(table), j, 4);
    const __m256i a = _mm256_and_si256(pair, low_word);
    const __m256i b = _mm256_srli_epi64(pair, 32);
    // (b - a) r as a 64-bit difference of two exact products; the low word of its shift by 23
    // is the same for a logical shift as for the arithmetic one of the scalar form.
    const __m256i q = _mm256_srli_epi64(_mm256_sub_epi64(_mm256_mul_epu32(b, r), _mm256_mul_epu32(a, r)), 23);
    return {_mm256_add_epi32(a, q), _mm256_srli_epi64(bits, 32)};
}

// The low words of two sets of four 64-bit lanes, as eight 32-bit lanes in order.
TL_TARGET_AVX2 inline __m256i LowWords(__m256i first, __m256i second) {
    const __m256 mixed = _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), 0x88);
    return _mm256_permute4x64_epi64(_mm256_castps_si256(mixed), 0xD8);
}

TL_TARGET_AVX2 int32_t OctaveIncrementsAvx2(const float* x, uint32_t* out, int32_t count,
                                            const uint32_t* table) {
    int32_t i = 0;
    for (; i + 7 < count; i += 8) {
        const four_increments first = FourBases(_mm_loadu_ps(x + i), table);
        const four_increments second = FourBases(_mm_loadu_ps(x + i + 4), table);
        const __m256i base = LowWords(first.base, second.base);
        const __m256i high = LowWords(first.high, second.high);
        // Every pitch below 9 V: a right shift alone (see OctaveIncrementsAvx512).
        const __m256i down = _mm256_sub_epi32(_mm256_set1_epi32(0x41380000 + 8), high);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(down)) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_srlv_epi32(base, down));
            continue;
        }
        // Whole volts n; the shift is 8 - n octaves. Clamped to -24..17, which keeps every
        // decision of the scalar form: a right shift of 32 or more gives 0, a left shift of
        // more than 8 saturates.
        __m256i n = _mm256_sub_epi32(high, _mm256_set1_epi32(0x41380000));
        n = _mm256_max_epi32(_mm256_min_epi32(n, _mm256_set1_epi32(17)), _mm256_set1_epi32(-24));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i right_count = _mm256_max_epi32(_mm256_sub_epi32(_mm256_set1_epi32(8), n), zero);
        const __m256i left_count = _mm256_max_epi32(_mm256_sub_epi32(n, _mm256_set1_epi32(8)), zero);
        const __m256i right = _mm256_srlv_epi32(base, right_count);  // counts of 32 give 0
        const __m256i left = _mm256_sllv_epi32(base, left_count);
        // Bits a left shift would lose (none for a count of 0: a shift by 32 gives 0).
        const __m256i lost = _mm256_srlv_epi32(base, _mm256_sub_epi32(_mm256_set1_epi32(32), left_count));
        const __m256i saturate =
            _mm256_or_si256(_mm256_cmpgt_epi32(left_count, _mm256_set1_epi32(8)),
                            _mm256_xor_si256(_mm256_cmpeq_epi32(lost, zero), _mm256_set1_epi32(-1)));
        const __m256i shifted = _mm256_or_si256(left, saturate);
        const __m256i goes_left = _mm256_cmpgt_epi32(left_count, zero);
        __m256i inc = _mm256_blendv_epi8(right, shifted, goes_left);
        // Infinite or NaN pitch: the exponent field is all ones.
        const __m256i exponent = _mm256_set1_epi32(0x7FF00000);
        inc = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(high, exponent), exponent), inc);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), inc);
    }
    return i;
}

// Sixteen pitches per step on CPUs with AVX-512: eight doubles per register, masks in place
// of blends. The same steps again. Each 64-bit lane keeps the entry and the slope product in
// its low word (the high word is not used), the double's high word beside; one permute of two
// such registers gathers the sixteen low (or high) words in order.
struct eight_bases {
    __m512i base;  // low word
    __m512i bits;  // high word: the double's
};

TL_TARGET_AVX512 inline eight_bases EightBases(const float* x, const uint32_t* table) {
    const __m512d d = _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(x)), _mm512_set1_pd(10.0)),
                                    _mm512_set1_pd(1572864.0));
    const __m512i bits = _mm512_castpd_si512(d);
    const __m512i j = _mm512_srli_epi64(_mm512_and_si512(bits, _mm512_set1_epi64(0xFFFFFFFFll)), 23);
    const __m512i r = _mm512_and_si512(bits, _mm512_set1_epi64(0x7FFFFFll));
    // table[j] in the low word, table[j + 1] in the high word; the products take the low
    // words only, and the sum's low word is the same with the high word of the pair in it.
    const __m512i pair = _mm512_i64gather_epi64(j, reinterpret_cast<const long long*>(table), 4);
    const __m512i b = _mm512_srli_epi64(pair, 32);
    const __m512i q = _mm512_srli_epi64(_mm512_sub_epi64(_mm512_mul_epu32(b, r), _mm512_mul_epu32(pair, r)), 23);
    return {_mm512_add_epi64(pair, q), bits};
}

TL_TARGET_AVX512 int32_t OctaveIncrementsAvx512(const float* x, uint32_t* out, int32_t count,
                                                const uint32_t* table) {
    int32_t i = 0;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low_words = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i high_words = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    for (; i + 15 < count; i += 16) {
        const eight_bases first = EightBases(x + i, table);
        const eight_bases second = EightBases(x + i + 8, table);
        const __m512i base = _mm512_permutex2var_epi32(first.base, low_words, second.base);
        const __m512i high = _mm512_permutex2var_epi32(first.bits, high_words, second.bits);
        // Below 9 V (8 - n not negative) in every lane, the usual case, the increment is the
        // base shifted right: a count of 32 or more gives 0, as it must for n below -23 and for
        // -inf and negative NaNs (their n is far below). +inf and positive NaNs are above 9 V.
        const __m512i down = _mm512_sub_epi32(_mm512_set1_epi32(0x41380000 + 8), high);
        if (_mm512_cmplt_epi32_mask(down, zero) == 0) {
            _mm512_storeu_si512(out + i, _mm512_srlv_epi32(base, down));
            continue;
        }
        __m512i n = _mm512_sub_epi32(high, _mm512_set1_epi32(0x41380000));
        n = _mm512_max_epi32(_mm512_min_epi32(n, _mm512_set1_epi32(17)), _mm512_set1_epi32(-24));
        const __m512i right_count = _mm512_max_epi32(_mm512_sub_epi32(_mm512_set1_epi32(8), n), zero);
        const __m512i left_count = _mm512_max_epi32(_mm512_sub_epi32(n, _mm512_set1_epi32(8)), zero);
        const __m512i lost = _mm512_srlv_epi32(base, _mm512_sub_epi32(_mm512_set1_epi32(32), left_count));
        const __mmask16 goes_left = _mm512_cmpgt_epi32_mask(left_count, zero);
        const __mmask16 saturate =
            _mm512_cmpgt_epi32_mask(left_count, _mm512_set1_epi32(8)) | _mm512_cmpneq_epi32_mask(lost, zero);
        __m512i inc = _mm512_mask_blend_epi32(goes_left, _mm512_srlv_epi32(base, right_count),
                                              _mm512_sllv_epi32(base, left_count));
        inc = _mm512_mask_mov_epi32(inc, saturate, _mm512_set1_epi32(-1));
        const __m512i exponent = _mm512_set1_epi32(0x7FF00000);
        const __mmask16 finite = _mm512_cmpneq_epi32_mask(_mm512_and_si512(high, exponent), exponent);
        _mm512_storeu_si512(out + i, _mm512_maskz_mov_epi32(finite, inc));
    }
    return i + OctaveIncrementsAvx2(x + i, out + i, count - i, table);
}
#pragma GCC diagnostic pop

const bool use_avx2 = CpuHasAvx2();
const bool use_avx512 = CpuHasAvx512();
#endif

}  // namespace

void osc_pitch_lookup::OctaveIncrements(const float* x, uint32_t* out, int32_t count, const uint32_t* table) {
    int32_t i = 0;
#if TL_HAVE_TARGET_AVX2
    if (use_avx512)
        i = OctaveIncrementsAvx512(x, out, count, table);
    else if (use_avx2)
        i = OctaveIncrementsAvx2(x, out, count, table);
#endif
    for (; i < count; ++i) out[i] = OctaveIncrement(x[i], table);
}

void osc_pitch_lookup::Build(ug_base* module) {
    sample_rate_ = module->GetSampleRate();
    if (!(sample_rate_ >= 1.0f)) sample_rate_ = 44100.0f;  // a host that gives no rate
    ULookup_Integer* table = nullptr;
    module->GetSharedIntegerTable(u"osc pitch lookup", table, static_cast<int32_t>(sample_rate_));
    if (!table->built) {
        table->SetSize(kEntries);
        const double rate = sample_rate_;
        for (int32_t i = 0; i < kEntries; ++i) {
            const float u = static_cast<float>(i * static_cast<double>(0.1f) * (1.0 / 512.0) + static_cast<double>(0.8f));
            const float volts = static_cast<float>(u * 10.0 - 5.0);
            const float p = static_cast<float>(std::pow(2.0, static_cast<double>(volts)));
            const float f = static_cast<float>(p * 440.0);
            const double inc = static_cast<double>(f) * 4294967296.0 / rate + 0.5;
            table->values[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(inc)));
        }
        table->built = true;
    }
    table_ = reinterpret_cast<const uint32_t*>(table->values.get());
}
