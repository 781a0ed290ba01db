#include "modules/signal/ug_cross_fade.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/LookupTable.h"
#include "engine/UPlug.h"
#include "platform/VectorClones.h"
#include "registry/pin_list_helpers.h"

namespace {

// p = 0.5 - m limited to 0..1: 0 at +5 V ("Input A" only), 1 at -5 V ("Input B" only).
// Selects on values (std::clamp returns a reference, which keeps GCC from turning the limits
// into vector min/max); a NaN passes through as std::clamp lets it.
inline float MixPosition(float m) {
    const float p = 0.5f - m;
    const float low_limited = p < 0.0f ? 0.0f : p;
    return 1.0f < low_limited ? 1.0f : low_limited;
}

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
TL_VECTOR_CLONES void MixFixed(const float* __restrict a, const float* __restrict b, float ga, float gb,
                     float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = ga * a[i] + gb * b[i];  // vectorised (checked by the build)
}

TL_VECTOR_CLONES void MixLinear(const float* __restrict a, const float* __restrict b, const float* __restrict m,
                      float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {  // vectorised (checked by the build)
        const float p = MixPosition(m[i]);
        out[i] = (1.0f - p) * a[i] + p * b[i];
    }
}

}  // namespace

void ug_cross_fade::BuildLawTables(ug_base* module, ULookup*& sine, ULookup*& sqrt_table) {
    module->GetSharedFloatTable(u"Equal Power Curve", sqrt_table, -1);
    if (!sqrt_table->built) {
        sqrt_table->SetSize(kTableSize);
        for (int i = 0; i < kTableSize; ++i) sqrt_table->values[i] = static_cast<float>(std::sqrt(i * 0.001953125));
        sqrt_table->built = true;
    }
    module->GetSharedFloatTable(u"Sin Equal Power Curve", sine, -1);
    if (!sine->built) {
        sine->SetSize(kTableSize);
        for (int i = 0; i < kTableSize; ++i)
            sine->values[i] = static_cast<float>(std::sin(i * 1.5707963705062866 * 0.001953125));
        sine->built = true;
    }
}

float ug_cross_fade::ReadTable(const float* table, float p) {
    float x = p * 512.0f;
    // Negative positions read as 0. NaN does too, and positions past the end read the last
    // entry, so a stray mix value can never index outside the table.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 512.0f) x = 512.0f;
    const int i = static_cast<int>(x);
    return table[i] + (x - static_cast<float>(i)) * (table[i + 1] - table[i]);
}

ug_base* ug_cross_fade::CreateInstance() {
    return new (std::nothrow) ug_cross_fade();
}

void ug_cross_fade::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &input_a, u"Input A", DR_IN, u"0", u"", 0x200);
    audio(d, &input_b, u"Input B", DR_IN, u"0", u"", 0x200);
    audio(d, &mix, u"Mix", DR_IN, u"0", u"5,-5,5,-5", 0x1,
          u"Varies the mix from +5V - Input A, to -5V - Input B");
    audio(d, &output, u"Signal Out", DR_OUT, u"5", u"", 0x0);
    module_pins::value(d, &fade_law, u"Fade Law", DR_IN, DT_ENUM, u"1",
                       u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root", 0x40000,
                       u"Chooses different cross fade laws");
}

void ug_cross_fade::SelectTable() {
    const ULookup* table = fade_law == 1 ? sine_table : sqrt_table;
    law_table = table != nullptr ? table->values.get() : nullptr;  // null until Open
}

void ug_cross_fade::Open() {
    BuildLawTables(this, sine_table, sqrt_table);
    SelectTable();
    ug_base::Open();
}

bool ug_cross_fade::HasPolyphonicInput() {
    auto poly = [this](int i) { return (GetPlug(i)->flags & UPlug::kPolyArrives) != 0; };
    return poly(PN_A) && (poly(PN_B) || poly(PN_LAW));
}

void ug_cross_fade::ComputeGains(float m) {
    const float p = MixPosition(m);
    if (fade_law == 0) {
        gain_b = p;
        gain_a = 1.0f - p;
    } else {
        gain_b = ReadTable(law_table, p);
        gain_a = ReadTable(law_table, 1.0f - p);
    }
}

void ug_cross_fade::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    const int32_t index = plug->index;
    if (index == PN_LAW) SelectTable();
    if ((index == PN_MIX || index == PN_LAW) && state < ST_RUN)
        ComputeGains(GetPlug(PN_MIX)->GetCurrentSample());

    int32_t s = std::max(GetPlug(PN_A)->state, GetPlug(PN_B)->state);
    if (GetPlug(PN_MIX)->state == ST_RUN) {
        if (fade_law != 0)
            SetProcessRoutine(&ug_cross_fade::ProcessLawModulated);
        else
            SetProcessRoutine(&ug_cross_fade::ProcessLinearModulated);
        s = ST_RUN;
    } else if (s == ST_RUN) {
        SetProcessRoutine(&ug_cross_fade::ProcessFixed);
    } else {
        ResetSleepCountdown();
        SetProcessRoutine(&ug_cross_fade::ProcessStatic);
    }
    GetPlug(PN_OUT)->SetState(time, s);
}

void ug_cross_fade::ProcessFixed(int32_t start, int32_t count) {
    MixFixed(input_a + start, input_b + start, gain_a, gain_b, output + start, count);
}

void ug_cross_fade::ProcessStatic(int32_t start, int32_t count) {
    ProcessFixed(start, count);
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_cross_fade::ProcessLinearModulated(int32_t start, int32_t count) {
    MixLinear(input_a + start, input_b + start, mix + start, output + start, count);
}

void ug_cross_fade::ProcessLawModulated(int32_t start, int32_t count) {
    const float* __restrict a = input_a + start;
    const float* __restrict b = input_b + start;
    const float* __restrict m = mix + start;
    float* __restrict out = output + start;
    const float* table = law_table;
    for (int32_t i = 0; i < count; ++i) {
        const float p = MixPosition(m[i]);
        gain_b = ReadTable(table, p);
        gain_a = ReadTable(table, 1.0f - p);
        out[i] = gain_a * a[i] + gain_b * b[i];
    }
}
