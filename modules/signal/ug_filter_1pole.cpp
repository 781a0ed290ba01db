#include "modules/signal/ug_filter_1pole.h"

#include <algorithm>
#include <cmath>
#include <new>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/UPlug.h"
#include "platform/VectorClones.h"
#include "registry/pin_list_helpers.h"

using filter_math::FiniteOrZero;
using filter_math::Flush;

ug_base* ug_filter_1pole::CreateInstance() {
    return new (std::nothrow) ug_filter_1pole();
}

ug_base* ug_filter_1pole_hp::CreateInstance() {
    return new (std::nothrow) ug_filter_1pole_hp();
}

void ug_filter_1pole::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &signal, u"Signal", DR_IN, u"0", u"", 0x200);
    audio(d, &pitch, u"Pitch", DR_IN, u"5", u"", 0x1,
          u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable");
    audio(d, &output, u"Output", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &freq_scale, u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40001,
                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

float ug_filter_1pole::PoleFor(float p) const {
    if (!(p < 0.0f) && freq_scale == 0) return table->GetInterpolated(std::isnan(p) ? 1.0f : std::min(p, 1.0f));
    const float sr = GetSampleRate();
    float f = filter_math::PitchToFrequency(p, freq_scale);
    if (!(sr * filter_math::kNyquistLimit > f)) f = sr * filter_math::kNyquistLimit;
    return static_cast<float>(std::exp(static_cast<double>(-filter_math::kTwoPi * f / sr)));
}

void ug_filter_1pole::Open() {
    AddCallEvent(clock, static_cast<call_routine>(&ug_filter_1pole::InitStateFromInput));
    table = OnePolePoleTable(tables, *this, GetSampleRate());
    ug_base::Open();
    if (low_pass)
        SetProcessRoutine(&ug_filter_1pole::ProcessLow);
    else
        SetProcessRoutine(&ug_filter_1pole::ProcessHigh);
    y = 0.0f;
}

void ug_filter_1pole::InitStateFromInput() {
    UPlug* in = GetPlug(PN_SIGNAL);
    if (in->state < ST_RUN) y = in->GetCurrentSample();
}

void ug_filter_1pole::ChooseRoutine() {
    const bool pitch_runs = GetPlug(PN_PITCH)->state == ST_RUN;
    if (low_pass) {
        if (pitch_runs)
            SetProcessRoutine(&ug_filter_1pole::ProcessLow);
        else
            SetProcessRoutine(&ug_filter_1pole::ProcessLowStatic);
    } else {
        if (pitch_runs)
            SetProcessRoutine(&ug_filter_1pole::ProcessHigh);
        else
            SetProcessRoutine(&ug_filter_1pole::ProcessHighStatic);
    }
}

void ug_filter_1pole::OnPlugStateChange(int64_t /*time*/, UPlug* plug, int32_t /*state*/) {
    if (plug == GetPlug(PN_PITCH) || plug == GetPlug(PN_SCALE)) SetPitch(GetPlug(PN_PITCH)->GetCurrentSample());
    if (plug == GetPlug(PN_SIGNAL)) GetPlug(PN_OUT)->SetState(clock, ST_RUN);
    ChooseRoutine();
    if (settled) {
        settled = false;
        SettleCheck();
    }
}

void ug_filter_1pole::SettleCheck() {
    if (!std::isfinite(y)) y = 0.0f;
    if (settled) return;
    UPlug* in = GetPlug(PN_SIGNAL);
    if (in->state != ST_RUN) {
        const float v = in->GetCurrentSample();
        const float next = v + (y - v) * pole_a;
        if (next == y || std::fabs(v - y) < 1e-6f) {
            y = v;
            settled = true;
            ResetSleepCountdown();
            SetProcessRoutine(&ug_filter_1pole::ProcessSettled);
            return;
        }
    }
    AddCallEvent(clock + static_cast<int64_t>(GetSampleRate()), static_cast<call_routine>(&ug_filter_1pole::SettleCheck));
}

namespace {

// The recursion s = x + a (s' - x) with a fixed pole, in lanes of four samples. Written out,
// s[n+k] = x[n+k] + D[k] + a^(k+1) (s[n-1] - x[n]), where D[k] = a (D[k-1] + x[n+k-1] - x[n+k])
// and D[0] = 0: the same recursion started without error, taken over the input's steps. D does
// not depend on the carried state; it is a scan over four lanes (two shifted multiply-adds),
// so only a subtract, a multiply and an add per step stay on the dependency chain. A
// constant input held by the state still gives exactly that constant (every step is 0). Each
// output, which includes the carried state, is flushed. The values equal the plain recursion
// up to float rounding. kLow: the output is s; otherwise x - s.
template <bool kLow>
float OnePoleBlock(const float* __restrict in, float* __restrict out, int32_t count, float a, float s) {
    int32_t i = 0;
#if defined(__SSE2__)
    if (count >= 4) {
        const __m128 va = _mm_set1_ps(a);
        const __m128 va2 = _mm_set1_ps(a * a);
        const __m128 powers = _mm_setr_ps(a, a * a, a * a * a, (a * a) * (a * a));
        const __m128 tiny = _mm_set1_ps(0x1p-88f);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 powers4 = _mm_mul_ps(powers, _mm_shuffle_ps(powers, powers, _MM_SHUFFLE(3, 3, 3, 3)));
        // x plus the scan D of the lanes' input steps: the output for a carried error of 0.
        const auto settled = [&](__m128 x) {
            const __m128 u = _mm_mul_ps(va, _mm_sub_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 1, 0, 0)), x));
            const __m128 v = _mm_add_ps(u, _mm_mul_ps(va, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(u), 4))));
            return _mm_add_ps(x, _mm_add_ps(v, _mm_mul_ps(va2, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)))));
        };
        const auto flushed = [&](__m128 y) {
            if (_mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(y, magnitude), tiny)) == 0) return y;
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, y);
            for (float& l : lanes) l = Flush(l);
            return _mm_load_ps(lanes);
        };
        const auto last = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)); };
        __m128 state = _mm_set1_ps(s);
        // Eight samples per step: the second four continue from the first four's settled
        // output, so both take the carried error e at once.
        for (; i + 7 < count; i += 8) {
            const __m128 x = _mm_loadu_ps(in + i);
            const __m128 xb = _mm_loadu_ps(in + i + 4);
            const __m128 p = settled(x);
            const __m128 pb = _mm_add_ps(settled(xb), _mm_mul_ps(powers, _mm_sub_ps(last(p), _mm_shuffle_ps(xb, xb, 0))));
            const __m128 e = _mm_sub_ps(state, _mm_shuffle_ps(x, x, 0));
            const __m128 y = flushed(_mm_add_ps(p, _mm_mul_ps(powers, e)));
            const __m128 yb = flushed(_mm_add_ps(pb, _mm_mul_ps(powers4, e)));
            state = last(yb);
            _mm_storeu_ps(out + i, kLow ? y : _mm_sub_ps(x, y));
            _mm_storeu_ps(out + i + 4, kLow ? yb : _mm_sub_ps(xb, yb));
        }
        for (; i + 3 < count; i += 4) {
            const __m128 x = _mm_loadu_ps(in + i);
            const __m128 e = _mm_sub_ps(state, _mm_shuffle_ps(x, x, 0));
            const __m128 y = flushed(_mm_add_ps(settled(x), _mm_mul_ps(powers, e)));
            state = last(y);
            _mm_storeu_ps(out + i, kLow ? y : _mm_sub_ps(x, y));
        }
        s = _mm_cvtss_f32(state);
    }
#endif
    for (; i < count; ++i) {
        s = Flush(in[i] + a * (s - in[i]));
        out[i] = kLow ? s : in[i] - s;
    }
    return s;
}

#if TL_HAVE_TARGET_AVX2
// The helpers below return eight-lane vectors; they are inlined into the AVX2 function, so no
// call crosses the ABI boundary GCC warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// The same loop in lanes of eight, for CPUs with AVX2: the scan over eight lanes takes three
// shifted multiply-adds (lanes shifted by permutes; lane 0 of each term is already 0, so the
// permutes repeat it into the lanes shifted in), and two groups of eight share one carried
// error as above.
template <bool kLow>
TL_TARGET_AVX2 float OnePoleBlockAvx2(const float* __restrict in, float* __restrict out, int32_t count, float a,
                                      float s, const float* p) {
    int32_t i = 0;
    if (count >= 8) {
        const __m256 powers = _mm256_loadu_ps(p);
        const __m256 powers8 = _mm256_mul_ps(powers, _mm256_set1_ps(p[7]));
        const __m256 va = _mm256_set1_ps(a), va2 = _mm256_set1_ps(p[1]), va4 = _mm256_set1_ps(p[3]);
        const __m256i by1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
        const __m256i by2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
        const __m256i by4 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3);
        const __m256i lane7 = _mm256_set1_epi32(7);
        const __m256 tiny = _mm256_set1_ps(0x1p-88f);
        const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
        const auto settled = [&](__m256 x) TL_TARGET_AVX2 {
            const __m256 u = _mm256_mul_ps(va, _mm256_sub_ps(_mm256_permutevar8x32_ps(x, by1), x));
            const __m256 v = _mm256_add_ps(u, _mm256_mul_ps(va, _mm256_permutevar8x32_ps(u, by1)));
            const __m256 w = _mm256_add_ps(v, _mm256_mul_ps(va2, _mm256_permutevar8x32_ps(v, by2)));
            return _mm256_add_ps(x, _mm256_add_ps(w, _mm256_mul_ps(va4, _mm256_permutevar8x32_ps(w, by4))));
        };
        const auto flushed = [&](__m256 y) TL_TARGET_AVX2 {
            if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(y, magnitude), tiny, _CMP_LT_OQ)) == 0) return y;
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, y);
            for (float& l : lanes) l = Flush(l);
            return _mm256_load_ps(lanes);
        };
        const auto first = [](__m256 v) TL_TARGET_AVX2 { return _mm256_broadcastss_ps(_mm256_castps256_ps128(v)); };
        __m256 state = _mm256_set1_ps(s);
        for (; i + 15 < count; i += 16) {
            const __m256 x = _mm256_loadu_ps(in + i);
            const __m256 xb = _mm256_loadu_ps(in + i + 8);
            const __m256 q = settled(x);
            const __m256 qb = _mm256_add_ps(
                settled(xb), _mm256_mul_ps(powers, _mm256_sub_ps(_mm256_permutevar8x32_ps(q, lane7), first(xb))));
            const __m256 e = _mm256_sub_ps(state, first(x));
            const __m256 y = flushed(_mm256_add_ps(q, _mm256_mul_ps(powers, e)));
            const __m256 yb = flushed(_mm256_add_ps(qb, _mm256_mul_ps(powers8, e)));
            state = _mm256_permutevar8x32_ps(yb, lane7);
            _mm256_storeu_ps(out + i, kLow ? y : _mm256_sub_ps(x, y));
            _mm256_storeu_ps(out + i + 8, kLow ? yb : _mm256_sub_ps(xb, yb));
        }
        for (; i + 7 < count; i += 8) {
            const __m256 x = _mm256_loadu_ps(in + i);
            const __m256 e = _mm256_sub_ps(state, first(x));
            const __m256 y = flushed(_mm256_add_ps(settled(x), _mm256_mul_ps(powers, e)));
            state = _mm256_permutevar8x32_ps(y, lane7);
            _mm256_storeu_ps(out + i, kLow ? y : _mm256_sub_ps(x, y));
        }
        s = _mm256_cvtss_f32(state);
    }
    return OnePoleBlock<kLow>(in + i, out + i, count - i, a, s);
}
#pragma GCC diagnostic pop

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's header leaves the unused pass-through operand of the lane permute undefined on
// purpose, and then warns about it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The same loop in lanes of sixteen, for CPUs with AVX-512: one more shifted multiply-add in
// the scan, and half the operations per sample of the eight-lane loop. The last samples
// (fewer than 32) go to the eight-lane loop.
template <bool kLow>
TL_TARGET_AVX512 float OnePoleBlockAvx512(const float* __restrict in, float* __restrict out, int32_t count, float a,
                                          float s, const float* p) {
    int32_t i = 0;
    if (count >= 32) {
        const __m512 powers = _mm512_loadu_ps(p);
        const __m512 powers16 = _mm512_mul_ps(powers, _mm512_set1_ps(p[15]));
        const __m512 va = _mm512_set1_ps(a), va2 = _mm512_set1_ps(p[1]), va4 = _mm512_set1_ps(p[3]),
                     va8 = _mm512_set1_ps(p[7]);
        const __m512i by1 = _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
        const __m512i by2 = _mm512_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
        const __m512i by4 = _mm512_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
        const __m512i by8 = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7);
        const __m512i lane15 = _mm512_set1_epi32(15);
        const __m512i zero = _mm512_setzero_si512();
        const __m512 tiny = _mm512_set1_ps(0x1p-88f);
        const auto settled = [&](__m512 x) TL_TARGET_AVX512 {
            const __m512 u = _mm512_mul_ps(va, _mm512_sub_ps(_mm512_permutexvar_ps(by1, x), x));
            const __m512 v = _mm512_add_ps(u, _mm512_mul_ps(va, _mm512_permutexvar_ps(by1, u)));
            const __m512 w = _mm512_add_ps(v, _mm512_mul_ps(va2, _mm512_permutexvar_ps(by2, v)));
            const __m512 z = _mm512_add_ps(w, _mm512_mul_ps(va4, _mm512_permutexvar_ps(by4, w)));
            return _mm512_add_ps(x, _mm512_add_ps(z, _mm512_mul_ps(va8, _mm512_permutexvar_ps(by8, z))));
        };
        const auto flushed = [&](__m512 y) TL_TARGET_AVX512 {
            if (_mm512_cmp_ps_mask(_mm512_abs_ps(y), tiny, _CMP_LT_OQ) == 0) return y;
            alignas(64) float lanes[16];
            _mm512_store_ps(lanes, y);
            for (float& l : lanes) l = Flush(l);
            return _mm512_load_ps(lanes);
        };
        const auto first = [&](__m512 v) TL_TARGET_AVX512 { return _mm512_permutexvar_ps(zero, v); };
        __m512 state = _mm512_set1_ps(s);
        for (; i + 31 < count; i += 32) {
            const __m512 x = _mm512_loadu_ps(in + i);
            const __m512 xb = _mm512_loadu_ps(in + i + 16);
            const __m512 q = settled(x);
            const __m512 qb = _mm512_add_ps(
                settled(xb), _mm512_mul_ps(powers, _mm512_sub_ps(_mm512_permutexvar_ps(lane15, q), first(xb))));
            const __m512 e = _mm512_sub_ps(state, first(x));
            const __m512 y = flushed(_mm512_add_ps(q, _mm512_mul_ps(powers, e)));
            const __m512 yb = flushed(_mm512_add_ps(qb, _mm512_mul_ps(powers16, e)));
            state = _mm512_permutexvar_ps(lane15, yb);
            _mm512_storeu_ps(out + i, kLow ? y : _mm512_sub_ps(x, y));
            _mm512_storeu_ps(out + i + 16, kLow ? yb : _mm512_sub_ps(xb, yb));
        }
        s = _mm512_cvtss_f32(state);
    }
    return OnePoleBlockAvx2<kLow>(in + i, out + i, count - i, a, s, p);
}
#pragma GCC diagnostic pop

// Chosen once, when the plug-in is loaded.
const bool use_avx2 = CpuHasAvx2();
const bool use_avx512 = CpuHasAvx512();
#endif

// `powers` holds a, a^2 .. a^16 (made here when the pole changed).
template <bool kLow>
float OnePoleFixed(const float* in, float* out, int32_t count, float a, float s,
                   ug_filter_1pole::pole_powers& powers) {
#if TL_HAVE_TARGET_AVX2
    if (use_avx2) {
        if (powers.of != a) {
            powers.p[0] = a;
            for (int k = 1; k < 16; ++k) powers.p[k] = powers.p[k - 1] * a;
            powers.of = a;
        }
        if (use_avx512) return OnePoleBlockAvx512<kLow>(in, out, count, a, s, powers.p);
        return OnePoleBlockAvx2<kLow>(in, out, count, a, s, powers.p);
    }
#endif
    (void)powers;
    return OnePoleBlock<kLow>(in, out, count, a, s);
}

// True when every pitch sample of the stretch equals the first: the pole is then looked up
// once and the fixed-pole loop runs.
bool Constant(const float* __restrict p, int32_t count) {
    const float first = p[0];
    int32_t differ = 0;
    for (int32_t i = 1; i < count; ++i) differ |= p[i] != first ? 1 : 0;
    return differ == 0;
}

}  // namespace

// With a streaming pitch the pole is looked up for every sample; a stretch whose pitch
// samples are all equal takes the fixed-pole loop, with the same result as a static pitch.
template <bool kLow>
void ug_filter_1pole::RunModulated(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    const float* __restrict p = pitch + start;
    float* __restrict out = output + start;
    if (count > 0 && Constant(p, count)) {
        pole_a = PoleFor(p[0]);
        y = FiniteOrZero(OnePoleFixed<kLow>(in, out, count, pole_a, y, powers_));
        return;
    }
    float s = y;
    float a = pole_a;
    for (int32_t i = 0; i < count; ++i) {
        a = PoleFor(p[i]);
        s = Flush(in[i] + a * (s - in[i]));
        out[i] = kLow ? s : in[i] - s;
    }
    pole_a = a;
    y = FiniteOrZero(s);
}

void ug_filter_1pole::ProcessLow(int32_t start, int32_t count) {
    RunModulated<true>(start, count);
}

void ug_filter_1pole::ProcessHigh(int32_t start, int32_t count) {
    RunModulated<false>(start, count);
}

void ug_filter_1pole::ProcessLowStatic(int32_t start, int32_t count) {
    y = FiniteOrZero(OnePoleFixed<true>(signal + start, output + start, count, pole_a, y, powers_));
}

void ug_filter_1pole::ProcessHighStatic(int32_t start, int32_t count) {
    y = FiniteOrZero(OnePoleFixed<false>(signal + start, output + start, count, pole_a, y, powers_));
}

void ug_filter_1pole::ProcessSettled(int32_t start, int32_t count) {
    const float value = low_pass ? y : 0.0f;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = value;
    sleep_countdown -= count;
    if (sleep_countdown <= 0) {
        SetProcessRoutine(&ug_base::SleepWhenIdle);
        GetPlug(PN_OUT)->SetState(clock + count, ST_STOP);
    }
}
