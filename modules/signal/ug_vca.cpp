#include "modules/signal/ug_vca.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "modules/signal/finite_sample.h"
#include "platform/VectorClones.h"
#include "registry/pin_list_helpers.h"

namespace {

using curve_table = std::array<float, ug_vca::kTableSize>;

// Magnitudes below 1e-20 are stored as 0, as the shared tables do everywhere.
float Stored(float v) {
    return (v != 0.0f && v > -1e-20f && v < 1e-20f) ? 0.0f : v;
}

// Interpolated read at v (1.0 = entry 512); negative v and NaN read entry 0. Callers keep
// v <= 1; a larger v reads entry 512 rather than past the table.
inline float ReadCurve(const float* table, float v) {
    float p = v * 512.0f;
    p = p > 0.0f ? p : 0.0f;  // NaN too
    p = p < 512.0f ? p : 512.0f;
    // p is not negative here, so truncation is the floor.
    const int32_t i = static_cast<int32_t>(p);
    const float f = p - static_cast<float>(i);
    return table[i] + f * (table[i + 1] - table[i]);
}

}  // namespace

float ug_vca::FlushTiny(float g) {
    const long double tiny = 1e-18L;
    return static_cast<float>((static_cast<long double>(g) + tiny) - tiny);
}

float ug_vca::ExponentialGain(float x) {
    const float k = static_cast<float>(1.0 / (1.0 - static_cast<double>(static_cast<float>(std::exp(-3.0)))));
    const float e1 = static_cast<float>(std::exp(static_cast<double>(-3.0f * (1.0f - x))));
    return 1.0f - (1.0f - e1) * k;
}

float ug_vca::DecibelCurveGain(float x) {
    const float a = (x - 1.0f) * 3.8888888f;
    const float b = a * 0.5f;
    float g = static_cast<float>(std::pow(10.0, static_cast<double>(b)));
    // Below 1 V a quarter sine takes the gain from -35 dB down to 0 at 0 V.
    if (x < 0.1f) g *= static_cast<float>(std::sin(static_cast<double>(x * 1.5707964f * 10.0f)));
    return g;
}

float ug_vca::DecibelOldGain(float x) {
    float e = (x - 1.0f) * 5.0f;
    if (e < -4.0f) e = (e + 4.0f) * 3.0f - 4.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(e)));
}

const float* ug_vca::ExpCurveTable() {
    static const curve_table table = [] {
        curve_table t{};
        for (int i = 1; i < kTableSize; ++i)
            t[i] = Stored(ExponentialGain(static_cast<float>(i * 0.001953125)));
        t[0] = 0.0f;
        return t;
    }();
    return table.data();
}

const float* ug_vca::DbCurveTable() {
    static const curve_table table = [] {
        curve_table t{};
        for (int i = 0; i < kTableSize; ++i)
            t[i] = Stored(DecibelCurveGain(static_cast<float>(i * 0.001953125)));
        t[0] = 0.0f;
        return t;
    }();
    return table.data();
}

const float* ug_vca::DbCurveOldTable() {
    static const curve_table table = [] {
        curve_table t{};
        for (int i = 1; i < kTableSize; ++i) {
            float d = static_cast<float>(50.0 * i / 512.0 - 50.0);
            if (d < -40.0f) d = (d + 40.0f) * 3.0f - 40.0f;
            t[i] = Stored(static_cast<float>(std::pow(10.0, static_cast<double>(d * 0.1f))));
        }
        t[0] = 0.0f;
        return t;
    }();
    return table.data();
}

ug_base* ug_vca::CreateInstance() {
    return new (std::nothrow) ug_vca();
}

void ug_vca::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &signal, u"Signal", DR_IN, u"0", u"", 0x200,
          u"The 2 inputs are Multiplied (Ring Modulated). Then 'normalised' eg 5V multiplied by 2 V = 1V, "
          u"(5 * 2 ) / 10 ");
    audio(d, &volume, u"Volume", DR_IN, u"8", u"", 0x1);
    audio(d, &output, u"Output", DR_OUT, u"0", u"", 0x0);
    module_pins::value(d, &response_curve, u"Response Curve", DR_IN, DT_ENUM, u"1",
                       u"Exponential=1,Linear,Decibel,Decibel (old)=0", 0x0,
                       u"In db mode: 10V to 2V gives 0 to -40db, 2V to 0v gives -40db to -70db (silence)");
}

int16_t ug_vca::EffectiveCurve() const {
    return response_curve >= CURVE_DB_OLD && response_curve <= CURVE_DB ? response_curve
                                                                        : static_cast<int16_t>(CURVE_EXP);
}

void ug_vca::SelectCurveTable() {
    switch (EffectiveCurve()) {
        case CURVE_DB_OLD:
            curve_values = DbCurveOldTable();
            break;
        case CURVE_DB:
            curve_values = DbCurveTable();
            break;
        case CURVE_LINEAR:
            // Linear reads no table; the previous one stays (or Exponential's, before any).
            if (curve_values == nullptr) curve_values = ExpCurveTable();
            break;
        default:
            curve_values = ExpCurveTable();
            break;
    }
}

void ug_vca::Open() {
    ExpCurveTable();
    DbCurveTable();
    DbCurveOldTable();
    // The table follows the curve the module opens with, so the streaming routine has one
    // even when "Response Curve" never sends a change.
    SelectCurveTable();
    ug_base::Open();
}

bool ug_vca::HasPolyphonicInput() {
    return (GetPlug(PN_SIGNAL)->flags & UPlug::kPolyArrives) != 0 &&
           (GetPlug(PN_VOLUME)->flags & UPlug::kPolyArrives) != 0;
}

float ug_vca::FormulaGain(float x) const {
    switch (EffectiveCurve()) {
        case CURVE_DB_OLD:
            return DecibelOldGain(x);
        case CURVE_LINEAR:
            return x;
        case CURVE_DB:
            return DecibelCurveGain(x);
        default:
            return ExponentialGain(x);
    }
}

float ug_vca::StaticGain(float x) const {
    if (!(x > 0.0f)) return 0.0f;
    return FlushTiny(BoundedGain(x));
}

float ug_vca::BoundedGain(float x) const {
    float g = FormulaGain(x);
    if (x < 0.001f) g = x * g * 1000.0f;
    // An infinite volume, or one so large that the curve overflows, counts as 0 V.
    return finite_sample::OrZero(g);
}

void ug_vca::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    UPlug* sig = GetPlug(PN_SIGNAL);
    UPlug* vol = GetPlug(PN_VOLUME);
    const int32_t index = plug->index;
    if (index == PN_CURVE) {
        SelectCurveTable();
        gain = StaticGain(vol->GetCurrentSample());
    }
    if (index == PN_VOLUME && state < ST_RUN) gain = StaticGain(vol->GetCurrentSample());

    int32_t s = std::max(sig->state, vol->state);
    if (sig->state < ST_RUN && sig->GetCurrentSample() == 0.0f) s = ST_STATIC;

    bool silent_volume = false;
    if (vol->state < ST_RUN) {
        const float v = vol->GetCurrentSample();
        silent_volume = EffectiveCurve() == CURVE_LINEAR ? v == 0.0f : !(v > 0.0f);
    }
    if (silent_volume || s < ST_RUN) {
        if (silent_volume) s = ST_STATIC;
        ResetSleepCountdown();
        SetProcessRoutine(&ug_vca::ProcessStatic);
    } else if (vol->state < ST_RUN) {
        SetProcessRoutine(&ug_vca::ProcessStaticVolume);
    } else if (EffectiveCurve() == CURVE_LINEAR) {
        SetProcessRoutine(&ug_vca::ProcessLinear);
    } else {
        SetProcessRoutine(&ug_vca::ProcessCurve);
    }
    GetPlug(PN_OUT)->SetState(time, s);
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
TL_VECTOR_CLONES void ScaleBlock(const float* __restrict in, float g, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = g * in[i];
}

TL_VECTOR_CLONES void LinearBlock(const float* __restrict in, const float* __restrict vol, float* __restrict out,
                        int32_t count) {
    // NaN and infinite volumes count as 0 V.
    for (int32_t i = 0; i < count; ++i) out[i] = in[i] * (vol[i] > 0.0f && vol[i] <= FLT_MAX ? vol[i] : 0.0f);
}

// True when a sample lies above `limit` (NaN samples do not: they read the table's entry 0).
// An OR of comparisons rather than a maximum, so the loop vectorises.
TL_VECTOR_CLONES bool AnyAbove(const float* __restrict v, float limit, int32_t count) {
    int32_t above = 0;
    for (int32_t i = 0; i < count; ++i) above |= v[i] > limit ? 1 : 0;
    return above != 0;
}

TL_VECTOR_CLONES void TableBlock(const float* __restrict in, const float* __restrict vol, const float* __restrict table,
                       float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = in[i] * ReadCurve(table, vol[i]);
}

}  // namespace

void ug_vca::ProcessCurve(int32_t start, int32_t count) {
    const float* __restrict in = signal + start;
    const float* __restrict vol = volume + start;
    float* __restrict out = output + start;
    // Above 10 V the curve's formula replaces the table; most blocks never get there, and
    // they take the table-only loop.
    if (!AnyAbove(vol, 1.0f, count)) {
        TableBlock(in, vol, curve_values, out, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const float v = vol[i];
        const float g = v > 1.0f ? FlushTiny(BoundedGain(v)) : ReadCurve(curve_values, v);
        out[i] = in[i] * g;
    }
}

void ug_vca::ProcessLinear(int32_t start, int32_t count) {
    LinearBlock(signal + start, volume + start, output + start, count);
}

void ug_vca::ProcessStaticVolume(int32_t start, int32_t count) {
    ScaleBlock(signal + start, gain, output + start, count);
}

void ug_vca::ProcessStatic(int32_t start, int32_t count) {
    const float v = signal[start] * gain;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = v;
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
