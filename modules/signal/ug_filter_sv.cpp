#include "modules/signal/ug_filter_sv.h"

#include <cmath>
#include <limits>
#include <new>

#include "platform/VectorClones.h"
#if TL_HAVE_TARGET_AVX2
#include <immintrin.h>
#endif

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

using filter_math::FiniteOrZero;
using filter_math::Flush;

namespace {
// The settle check's allowance for the float limit cycle of a lightly damped filter, per
// unit of input and of 1 / q: about 2e-5 around 0.7 at q = 0.02 (resonance 9.9 V).
constexpr float kLimitCycle = 5e-7f;
}  // namespace

ug_base* ug_filter_sv::CreateInstance() {
    return new (std::nothrow) ug_filter_sv();
}

void ug_filter_sv::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &signal, u"Signal", DR_IN, u"0", u"", 0x200);
    audio(d, &pitch, u"Pitch", DR_IN, u"5", u"", 0x1, u"Controls the Filter's 'Cutoff'. 1 Volt per Octave");
    audio(d, &resonance, u"Resonance", DR_IN, u"5", u"", 0x1, u"Emphasises the Cutoff frequency");
    audio(d, &low, u"Low Pass", DR_OUT, u"0", u"", 0x0);
    audio(d, &high, u"Hi Pass", DR_OUT, u"0", u"", 0x0);
    audio(d, &band, u"Band Pass", DR_OUT, u"0", u"", 0x0);
    audio(d, &reject, u"Band Reject", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &freq_scale, u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40001,
                       u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

void ug_filter_sv::SetResonance(float r) {
    if (!(r > 0.0f)) r = 0.0f;
    if (!(0.9992f > r)) r = 0.9992f;
    q_ = 2.0f - 2.0f * r;
    limit_ = limit_table->GetValue(static_cast<int32_t>(512.0f * r));
}

float ug_filter_sv::FrequencyUnlimited(float p) const {
    if (p >= 0.0f && freq_scale == 0) {
        const float position = p * 512.0f;
        float whole = std::floor(position);
        float fraction = position - whole;
        if (!(whole < 512.0f)) {
            whole = 512.0f;
            fraction = 0.0f;
        }
        const auto n = static_cast<int32_t>(whole);
        return cutoff_entries[n] + fraction * (cutoff_entries[n + 1] - cutoff_entries[n]);
    }
    const float f = filter_math::PitchToFrequency(p, freq_scale);
    return filter_math::kTwoPi * f / sample_rate_;
}

float ug_filter_sv::CalcFrequencyCoefficient(float p) const {
    float f = FrequencyUnlimited(p);
    if (!(p >= 0.0f && freq_scale == 0) && f < 1e-5f) f = 1e-5f;
    if (!(limit_ > f)) f = limit_;
    return f;
}

void ug_filter_sv::Open() {
    AddCallEvent(clock, static_cast<call_routine>(&ug_filter_sv::InitStateFromInput));
    sample_rate_ = GetSampleRate();
    cutoff_table = SvCutoffTable(table_source, *this, sample_rate_);
    limit_table = SvResonanceLimitTable(table_source, *this);
    cutoff_entries = cutoff_table->values.get();
    ug_base::Open();
    SetProcessRoutine(&ug_filter_sv::Process);
    const bool low_used = GetPlug(PN_LOW)->IsConnected();
    const bool high_used = GetPlug(PN_HIGH)->IsConnected();
    const bool others_used = GetPlug(PN_BAND)->IsConnected() || GetPlug(PN_REJECT)->IsConnected();
    low_only = !others_used && !high_used;
    high_only = !others_used && !low_used;
}

void ug_filter_sv::InitStateFromInput() {
    UPlug* in = GetPlug(PN_SIGNAL);
    if (in->state < ST_RUN) l_ = in->GetCurrentSample();
}

void ug_filter_sv::OnPlugStateChange(int64_t /*time*/, UPlug* plug, int32_t state) {
    if ((plug == GetPlug(PN_RESONANCE) || plug == GetPlug(PN_PITCH) || plug == GetPlug(PN_SCALE)) && state < ST_RUN) {
        SetResonance(GetPlug(PN_RESONANCE)->GetCurrentSample());
        f_ = CalcFrequencyCoefficient(GetPlug(PN_PITCH)->GetCurrentSample());
    }
    if (plug == GetPlug(PN_SIGNAL)) {
        for (int32_t o = PN_LOW; o <= PN_REJECT; ++o) GetPlug(o)->SetState(clock, ST_RUN);
    }
    const bool pitch_runs = GetPlug(PN_PITCH)->state == ST_RUN;
    if (GetPlug(PN_RESONANCE)->state == ST_RUN) {
        SetProcessRoutine(&ug_filter_sv::Process);
    } else if (low_only) {
        if (pitch_runs)
            SetProcessRoutine(&ug_filter_sv::ProcessLowModulated);
        else
            SetProcessRoutine(&ug_filter_sv::ProcessLowStatic);
    } else if (high_only && !pitch_runs) {
        SetProcessRoutine(&ug_filter_sv::ProcessHighStatic);
    } else {
        SetProcessRoutine(&ug_filter_sv::Process);
    }
    if (settled) {
        settled = false;
        checked_l_ = checked_b_ = std::numeric_limits<float>::quiet_NaN();
        SettleCheck();
    }
}

void ug_filter_sv::SettleCheck() {
    if (!std::isfinite(l_)) l_ = 0.0f;
    if (!std::isfinite(b_)) b_ = 0.0f;
    if (settled) return;
    UPlug* in = GetPlug(PN_SIGNAL);
    if (in->state != ST_RUN) {
        // Settled once the states have reached the steady state of the input (l = v, b = 0),
        // so a new step is filtered first, whichever output is connected. The float
        // recursion ends a few steps of float away from it: on a point where it stands still
        // (the same states as at the check before), or, near the highest resonance, in a
        // tiny limit cycle whose size grows as the damping q falls; both count as settled.
        const float v = in->GetCurrentSample();
        const float error = std::fabs(l_ - v) + std::fabs(b_);
        const float tolerance = std::fmax(1e-6f, kLimitCycle * (1.0f + std::fabs(v)) / q_);
        const bool still = l_ == checked_l_ && b_ == checked_b_;
        checked_l_ = l_;
        checked_b_ = b_;
        if (still || error < tolerance) {
            l_ = v;
            b_ = 0.0f;
            settled = true;
            ResetSleepCountdown();
            SetProcessRoutine(&ug_filter_sv::ProcessSettled);
            return;
        }
    }
    AddCallEvent(clock + static_cast<int64_t>(GetSampleRate()), static_cast<call_routine>(&ug_filter_sv::SettleCheck));
}

void ug_filter_sv::Process(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    const float* __restrict pt = pitch + start;
    const float* __restrict rs = resonance + start;
    float* __restrict lo = low + start;
    float* __restrict hi = high + start;
    float* __restrict bp = band + start;
    float* __restrict br = reject + start;
    float l = l_, b = b_;
    for (int32_t i = 0; i < count; ++i) {
        SetResonance(rs[i]);
        float f = FrequencyUnlimited(pt[i]);
        if (!(limit_ > f)) f = limit_;
        l = l + f * b;
        const float h = in[i] - q_ * b - l;
        b = Flush(b + f * h);
        lo[i] = l;
        hi[i] = h;
        bp[i] = b;
        br[i] = h + l;
    }
    l_ = FiniteOrZero(l);
    b_ = FiniteOrZero(b);
}

void ug_filter_sv::ProcessLowModulated(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    const float* __restrict pt = pitch + start;
    float* __restrict lo = low + start;
    const float q = q_, limit = limit_;
    float l = l_, b = b_;
    for (int32_t i = 0; i < count; ++i) {
        float f = FrequencyUnlimited(pt[i]);
        if (!(limit > f)) f = limit;
        l = l + f * b;
        const float h = in[i] - q * b - l;
        b = Flush(b + f * h);
        lo[i] = l;
    }
    l_ = FiniteOrZero(l);
    b_ = FiniteOrZero(b);
}

// With static coefficients the two-state recursion l' = l + f b, h = x - q b - l',
// b' = b + f h is taken as the linear map it is: b' = (1 - f q - f f) b - f l + f x. The low
// pass loop goes two samples per step: the states two samples on are a 2x2 map of the states
// now plus the inputs' share, so the dependency chain is one multiply and two adds per two
// samples, and the sample between is computed beside it. Only the carried band state is
// flushed. The values equal the cascade up to float rounding.
void ug_filter_sv::MakeLowStep() {
    // Powers of the one-sample map s' = M s + u x on s = (l, b), in double, rounded once.
    const double f = f_, q = q_;
    const double keep = 1.0 - f * (q + f);
    double p[2][2] = {{1.0, 0.0}, {0.0, 1.0}};  // M^k
    double u[2] = {0.0, f};                      // M^k u
    low_step& st = step_;
    for (int k = 0; k < 8; ++k) st.g[k] = 0.0f;
    for (int k = 0; k < 8; ++k) {
        st.g[8 + k] = static_cast<float>(u[0]);
        st.hb[7 - k] = static_cast<float>(u[1]);
        const double u0 = u[0] + f * u[1], u1 = -f * u[0] + keep * u[1];
        u[0] = u0;
        u[1] = u1;
        const double n00 = p[0][0] + f * p[1][0], n01 = p[0][1] + f * p[1][1];
        const double n10 = -f * p[0][0] + keep * p[1][0], n11 = -f * p[0][1] + keep * p[1][1];
        p[0][0] = n00;
        p[0][1] = n01;
        p[1][0] = n10;
        p[1][1] = n11;
        st.a[k] = static_cast<float>(p[0][0]);
        st.b[k] = static_cast<float>(p[0][1]);
    }
    st.m_ll = static_cast<float>(p[0][0]);
    st.m_lb = static_cast<float>(p[0][1]);
    st.m_bl = static_cast<float>(p[1][0]);
    st.m_bb = static_cast<float>(p[1][1]);
    st.f = f_;
    st.q = q_;
}

namespace {

#if TL_HAVE_TARGET_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Runs the whole eight-sample steps of a stretch; returns how many samples it wrote. The
// dependency chain is one multiply and two adds per eight samples for each state.
TL_TARGET_AVX2 int32_t LowStepsAvx2(const float* __restrict in, float* __restrict out, int32_t count,
                                    const ug_filter_sv::low_step& st, float& l_io, float& b_io) {
    const __m256 a = _mm256_loadu_ps(st.a), b = _mm256_loadu_ps(st.b), hb = _mm256_loadu_ps(st.hb);
    __m256 g[7];
    for (int j = 0; j < 7; ++j) g[j] = _mm256_loadu_ps(st.g + 8 - j);
    float l = l_io, bs = b_io;
    int32_t i = 0;
    for (; i + 7 < count; i += 8) {
        // The inputs' share, independent of the states.
        __m256 z = _mm256_mul_ps(_mm256_broadcast_ss(in + i), g[0]);
        for (int j = 1; j < 7; ++j) z = _mm256_add_ps(z, _mm256_mul_ps(_mm256_broadcast_ss(in + i + j), g[j]));
        const __m256 x = _mm256_loadu_ps(in + i);
        const __m256 xb = _mm256_mul_ps(x, hb);
        __m128 r = _mm_add_ps(_mm256_castps256_ps128(xb), _mm256_extractf128_ps(xb, 1));
        r = _mm_add_ps(r, _mm_movehl_ps(r, r));
        r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
        const float zb = _mm_cvtss_f32(r);
        const float zl = _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(z, _mm256_set1_epi32(7))));
        const __m256 y = _mm256_add_ps(z, _mm256_add_ps(_mm256_mul_ps(a, _mm256_set1_ps(l)),
                                                       _mm256_mul_ps(b, _mm256_set1_ps(bs))));
        _mm256_storeu_ps(out + i, y);
        const float l8 = (st.m_ll * l + st.m_lb * bs) + zl;
        const float b8 = (st.m_bl * l + st.m_bb * bs) + zb;
        l = l8;
        bs = Flush(b8);
    }
    l_io = l;
    b_io = bs;
    return i;
}
#pragma GCC diagnostic pop

const bool use_avx2 = CpuHasAvx2();
#endif

}  // namespace

// With static coefficients the two-state recursion l' = l + f b, h = x - q b - l',
// b' = b + f h is taken as the linear map it is: b' = (1 - f q - f f) b - f l + f x. Where the
// CPU has AVX2 the low pass goes eight samples per step (see low_step); otherwise, and for the
// last few samples, two samples per step: the states two samples on are a 2x2 map of the
// states now plus the inputs' share, so the dependency chain is one multiply and two adds per
// two samples, and the sample between is computed beside it. Only the carried band state is
// flushed. The values equal the cascade up to float rounding.
void ug_filter_sv::ProcessLowStatic(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    float* __restrict lo = low + start;
    const float f = f_;
    const float keep = 1.0f - f * (q_ + f);
    float l = l_, b = b_;
    int32_t i = 0;
#if TL_HAVE_TARGET_AVX2
    if (use_avx2 && count >= 8) {
        if (step_.f != f_ || step_.q != q_) MakeLowStep();
        i = LowStepsAvx2(in, lo, count, step_, l, b);
    }
#endif
    // l2 = ll l + lb b + lx x0, b2 = bb b - lb l + bx x0 + f x1.
    const float ll = 1.0f - f * f, lb = f * (1.0f + keep), lx = f * f;
    const float bb = keep * keep - f * f, bx = f * keep;
    for (; i + 1 < count; i += 2) {
        const float x0 = in[i], x1 = in[i + 1];
        lo[i] = l + f * b;
        const float l2 = (ll * l + lx * x0) + lb * b;
        const float b2 = (bb * b + (bx * x0 + f * x1)) - lb * l;
        l = l2;
        b = Flush(b2);
        lo[i + 1] = l;
    }
    if (i < count) {
        const float drive = f * in[i] - f * l;
        l = l + f * b;
        b = Flush(keep * b + drive);
        lo[i] = l;
    }
    l_ = FiniteOrZero(l);
    b_ = FiniteOrZero(b);
}

void ug_filter_sv::ProcessHighStatic(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    float* __restrict hi = high + start;
    const float f = f_, qf = q_ + f;
    const float keep = 1.0f - f * qf;
    float l = l_, b = b_;
    for (int32_t i = 0; i < count; ++i) {
        const float x = in[i];
        hi[i] = (x - l) - qf * b;
        const float drive = f * x - f * l;
        l = l + f * b;
        b = Flush(keep * b + drive);
    }
    l_ = FiniteOrZero(l);
    b_ = FiniteOrZero(b);
}

void ug_filter_sv::ProcessSettled(int32_t start, int32_t count) {
    const float l = l_;
    for (int32_t i = start; i < start + count; ++i) {
        low[i] = l;
        high[i] = 0.0f;
        band[i] = 0.0f;
        reject[i] = l;
    }
    sleep_countdown -= count;
    if (sleep_countdown <= 0) {
        SetProcessRoutine(&ug_base::SleepWhenIdle);
        for (int32_t o = PN_LOW; o <= PN_REJECT; ++o) GetPlug(o)->SetState(clock + count, ST_STOP);
    }
}
