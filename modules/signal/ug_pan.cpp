/*
 * Multiplies one input by a left and a right gain, each the product of a pan weight and a volume
 * gain. OnPlugStateChange decides how: with pan and volume settled it stores the products in
 * left_gain and right_gain for the static routines, and with either streaming it picks a routine
 * that works them out for each sample. The same method lets the outputs go static when the result
 * is silent, whatever else streams. Open has to fetch the law tables before laws 1 and 2 can be
 * computed.
 */
#include "modules/signal/ug_pan.h"

#include <algorithm>
#include <new>

#include "engine/LookupTable.h"
#include "engine/UPlug.h"
#include "platform/VectorClones.h"
#include "registry/pin_list_helpers.h"
#include "modules/signal/ug_cross_fade.h"
#include "modules/signal/ug_vca.h"

ug_base* ug_pan::CreateInstance() {
    return new (std::nothrow) ug_pan();
}

void ug_pan::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &input, u"Input", DR_IN, u"0", u"", 0x200, u"Audio signal input");
    audio(d, &pan, u"Pan", DR_IN, u"0", u"5,-5,5,-5", 0x1, u"-5V = Left, +5V = Right");
    audio(d, &left_out, u"Left Out", DR_OUT, u"5", u"", 0x0);
    audio(d, &right_out, u"Right Out", DR_OUT, u"5", u"", 0x0);
    audio(d, &volume, u"Volume", DR_IN, u"8", u"", 0x1,
          u"Controls the Volume of the input signal. 10 V = original volume, 0 V = silence");
    module_pins::value(d, &fade_law, u"Fade Law", DR_IN, DT_ENUM, u"1",
                       u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root", 0x40000,
                       u"Chooses different cross fade laws");
}

// Law 0 also lands on sqrt_table, but its gains are computed without reading law_table.
void ug_pan::SelectFadeLawTable() {
    const ULookup* table = fade_law == 1 ? sine_table : sqrt_table;
    law_table = table != nullptr ? table->values.get() : nullptr;  // null until Open
}

void ug_pan::Open() {
    // The answer is dropped; the table is asked for here so that the request on the audio thread,
    // in VolumeGain, is not the first.
    ug_vca::DbCurveTable();
    ug_cross_fade::BuildLawTables(this, sine_table, sqrt_table);
    // Follows BuildLawTables because it reads the table pointers handed to that call.
    SelectFadeLawTable();
    ug_base::Open();
}

// A polyphonic input alone answers false. When all voices share one pan and volume, scaling their
// sum gives the same result as summing the scaled voices.
bool ug_pan::HasPolyphonicInput() {
    auto poly = [this](int32_t i) { return (GetPlug(i)->flags & UPlug::kPolyArrives) != 0; };
    return poly(PN_INPUT) && (poly(PN_PAN) || poly(PN_VOLUME));
}

// Pan runs from -0.5 to 0.5 for -5 V to +5 V: +2.5 V gives 0.5 - 0.25 = 0.25. The right weight is
// taken as 1 minus this, so a pan that is no number sends the signal fully right.
float ug_pan::LeftWeight(float p) {
    const float x = 0.5f - p;
    if (!(x > 0.0f)) return 0.0f;  // NaN too
    return x >= 1.0f ? 1.0f : x;
}

float ug_pan::VolumeGain(float v) {
    if (v > 1.0f) return ug_vca::FlushTiny(ug_vca::DecibelCurveGain(v));
    return ug_cross_fade::ReadTable(ug_vca::DbCurveTable(), v);
}

// Sets the pan part only; the caller multiplies the volume in afterwards. Under law 0 a weight of
// 0.25 gives gains 0.25 and 0.75, while the other laws read one table at those two points.
void ug_pan::UpdatePanGains(float p) {
    const float x = LeftWeight(p);
    if (fade_law == 0) {
        left_gain = x;
        right_gain = 1.0f - x;
    } else {
        left_gain = ug_cross_fade::ReadTable(law_table, x);
        right_gain = ug_cross_fade::ReadTable(law_table, 1.0f - x);
    }
}

void ug_pan::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    UPlug* in = GetPlug(PN_INPUT);
    UPlug* pan_plug = GetPlug(PN_PAN);
    UPlug* vol = GetPlug(PN_VOLUME);
    const int32_t index = plug->index;
    if (index == PN_LAW) SelectFadeLawTable();
    // Both gains are rebuilt from the pan before the volume is applied, so repeated changes do not
    // compound it. A change of the input alone keeps the stored products.
    if ((index == PN_VOLUME || index == PN_PAN || index == PN_LAW) && state < ST_RUN) {
        UpdatePanGains(pan_plug->GetCurrentSample());
        const float vg = VolumeGain(vol->GetCurrentSample());
        left_gain = vg * left_gain;
        right_gain = vg * right_gain;
    }

    if (pan_plug->state == ST_RUN || vol->state == ST_RUN) {
        if (fade_law == 0)
            SetProcessRoutine(&ug_pan::ProcessLinearLaw);
        else
            SetProcessRoutine(&ug_pan::ProcessTableLaw);
    } else if (in->state == ST_RUN) {
        SetProcessRoutine(&ug_pan::ProcessStaticGains);
    } else {
        ResetSleepCountdown();
        SetProcessRoutine(&ug_pan::ProcessStatic);
    }

    // The outputs take the highest state of the three inputs, unless a settled zero makes the
    // result silent. With Input static at 0 and Pan streaming, the law routine chosen above is
    // replaced by ProcessStatic and the module can go to sleep.
    int32_t s = std::max({in->state, pan_plug->state, vol->state});
    if (in->state < ST_RUN && in->GetCurrentSample() == 0.0f) s = ST_STATIC;
    const bool silent_volume = vol->state < ST_RUN && vol->GetCurrentSample() == 0.0f;
    if (silent_volume) s = ST_STATIC;
    if (silent_volume || s < ST_RUN) {
        ResetSleepCountdown();
        SetProcessRoutine(&ug_pan::ProcessStatic);
    }
    GetPlug(PN_LEFT)->SetState(time, s);
    GetPlug(PN_RIGHT)->SetState(time, s);
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
TL_VECTOR_CLONES void PanFixed(const float* __restrict in, float gl, float gr, float* __restrict l, float* __restrict r,
                     int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        l[i] = gl * in[i];
        r[i] = in[i] * gr;
    }
}

}  // namespace

void ug_pan::ProcessStaticGains(int32_t start, int32_t count) {
    PanFixed(input + start, left_gain, right_gain, left_out + start, right_out + start, count);
}

// Goes on writing the settled output until the countdown is used up. The samples are written
// before the test, so the call that ends the countdown still fills its part of the block.
void ug_pan::ProcessStatic(int32_t start, int32_t count) {
    ProcessStaticGains(start, count);
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_pan::ProcessTableLaw(int32_t start, int32_t count) {
    const float* __restrict in = input + start;
    const float* __restrict p = pan + start;
    const float* __restrict v = volume + start;
    float* __restrict l = left_out + start;
    float* __restrict r = right_out + start;
    const float* table = law_table;
    // Starting from the members means a count of 0 writes them back unchanged; otherwise they end
    // with the gains of the last sample.
    float gl = left_gain, gr = right_gain;
    for (int32_t i = 0; i < count; ++i) {
        const float vg = VolumeGain(v[i]);
        const float x = LeftWeight(p[i]);
        gl = ug_cross_fade::ReadTable(table, x) * vg;
        gr = ug_cross_fade::ReadTable(table, 1.0f - x) * vg;
        l[i] = in[i] * gl;
        r[i] = in[i] * gr;
    }
    left_gain = gl;
    right_gain = gr;
}

// Uses the weights directly, so the unscaled left and right parts add up to the input: 0.8 at a
// weight of 0.25 and unity volume gives 0.2 and 0.6. The stored gains are not touched;
// OnPlugStateChange rebuilds them when pan or volume settles.
void ug_pan::ProcessLinearLaw(int32_t start, int32_t count) {
    const float* __restrict in = input + start;
    const float* __restrict p = pan + start;
    const float* __restrict v = volume + start;
    float* __restrict l = left_out + start;
    float* __restrict r = right_out + start;
    for (int32_t i = 0; i < count; ++i) {
        const float vg = VolumeGain(v[i]);
        const float x = LeftWeight(p[i]);
        l[i] = in[i] * x * vg;
        r[i] = in[i] * (1.0f - x) * vg;
    }
}
