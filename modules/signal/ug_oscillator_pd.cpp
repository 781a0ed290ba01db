/*
 * Plays a cosine at a bent phase, following one breakpoint curve per cycle. BuildBreakpoints lays
 * the curves of the chosen waves end to end in one array; Render walks it with a segment index,
 * turns the 32-bit phase into a table position and subtracts a tracked offset. PitchToIncrement
 * converts pitch and also keeps tooHigh, from which ChooseProcessRoutine swaps Render for silence
 * and back. Phase, segment index, current wave and offset stay in members between calls, so a
 * change of routine resumes the cycle where it stopped. Open must set the band limit before it
 * converts a pitch.
 */
#include "modules/signal/ug_oscillator_pd.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"
#include "modules/signal/wavetable_set.h"

namespace {

// One curve: the first count entries of points are used and the rest stay zero. A resonant shape
// keeps its x positions at every depth.
struct wave_shape {
    int count;
    ug_oscillator_pd::breakpoint points[6];  // y is taken from x except for Dbl Sine
    bool resonant;
};

// Indexed by wave value (0 Saw .. 7 Reso3): (x, y, z).
const wave_shape kShapes[] = {
    {3, {{0, 0, 0}, {0.5f, 0.5f, -0.5f}, {1, 1, 0}}, false},
    {6, {{0, 0, 0}, {0, 0, 0.25f}, {0.5f, 0.5f, -0.25f}, {0.5f, 0.5f, 0.25f}, {1, 1, -0.25f}, {1, 1, 0}}, false},
    {4, {{0, 0, 0}, {0, 0, 0.5f}, {1, 1, -0.5f}, {1, 1, 0}}, false},
    {3, {{0, 0, 0}, {0.5f, 1, -0.5f}, {1, 2, 0}}, false},
    {4, {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, -0.5f}, {1, 1, 0}}, false},
    {2, {{0, 0, 1}, {1, 1, 0}}, true},
    {3, {{0, 0, 0}, {0.5f, 0.5f, 1}, {1, 1, 0}}, true},
    {3, {{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 0}}, true},
};

}  // namespace

ug_base* ug_oscillator_pd::CreateInstance() {
    return new (std::nothrow) ug_oscillator_pd();
}

// The pins are added in the order of the pin enum, whose values index the plugs in the other
// methods.
void ug_oscillator_pd::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    using module_pins::value;
    audio(d, &pitch_in, u"Pitch", DR_IN, u"5", u"100, 0, 10, 0", 0x1, u"1 Volt per Octave, 5V = Middle A");
    audio(d, &depth_in, u"Modulation Depth", DR_IN, u"5", u"", 0x1,
          u"Controls Waveshape distortion. 0 to 10 Volts = 0 to 100%");
    audio(d, &audio_out, u"Audio Out", DR_OUT, u"0", u"", 0x0);
    value(d, &wave1, u"Wave1", DR_IN, DT_ENUM, u"0", u"Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", 0x1,
          u"Selects different wave shapes");
    value(d, &wave2, u"Wave2", DR_IN, DT_ENUM, u"0", u"None=-1,Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3",
          0x1, u"Selects different wave shapes");
    value(d, &freqScale, u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40000,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

void ug_oscillator_pd::Open() {
    pitchLookup.Build(this);
    const wavetable_set& cosine = CosineWavetable();
    ug_base::Open();
    // An input without a sample block (nothing feeds it) reads its default from our own.
    const struct {
        float** buffer;
        float value;
    } inputs[] = {{&pitch_in, 0.5f}, {&depth_in, 0.5f}};
    const std::size_t block = static_cast<std::size_t>(SubBlockSize()) + 8;
    default_blocks.clear();
    for (const auto& in : inputs) {
        if (*in.buffer != nullptr) continue;
        // Growing the outer vector moves the inner ones without moving their samples, so a pointer
        // handed out for the first input stays valid when the second is added. 0.5 is the 5 V
        // default of both pins.
        default_blocks.emplace_back(block, in.value);
        *in.buffer = default_blocks.back().data();
    }
    increment = 0;
    cosineValues = cosine.Table(0).values.get();
    // Has to precede the first PitchToIncrement: with the limit still 0, every nonzero increment
    // would count as above the band.
    highLimit = cosine.Table(0).highLimit;
    BuildBreakpoints();
    // 7 x single-precision pi over the rate: a tracker corner near 7 Hz.
    dcCoefficient = static_cast<float>(
        2.0f * static_cast<float>(std::sin(static_cast<float>(21.991149187088013 / GetSampleRate()))));
    GetPlug(PN_OUT)->SetState(clock, ST_RUN);
    pitchLookup.SetFreqScale(freqScale);
    increment = PitchToIncrement(pitch_in[GetBlockPosition()]);
    // Needed even after PitchToIncrement, which picks a routine only when tooHigh flips; an
    // ordinary first pitch leaves it false.
    ChooseProcessRoutine();
}

void ug_oscillator_pd::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    const int32_t index = plug->index;
    // A settled pitch is converted once here and ProcessStaticPitch reuses the stored increment.
    // This is also the way out of silence for a static pitch, since ProcessSilence never looks at
    // the input.
    if ((index == PN_PITCH || index == PN_FREQ_SCALE) && state < ST_RUN) {
        pitchLookup.SetFreqScale(freqScale);
        increment = PitchToIncrement(pitch_in[GetBlockPosition()]);
    }
    if (index == PN_WAVE1 || index == PN_WAVE2) BuildBreakpoints();
    ChooseProcessRoutine();
}

uint32_t ug_oscillator_pd::PitchToIncrement(float x) {
    const uint32_t inc = pitchLookup.Increment(x);
    // A pitch that is no number (or infinite) is silent too, as in "Oscillator", rather than a
    // cycle frozen at its start that the DC tracker slowly lets down.
    const bool out_of_range = highLimit < inc || !(std::fabs(x) <= FLT_MAX);
    if (out_of_range != tooHigh) {
        tooHigh = out_of_range;
        ChooseProcessRoutine();
    }
    return inc;
}

void ug_oscillator_pd::ChooseProcessRoutine() {
    const bool streams = GetPlug(PN_PITCH)->state == ST_RUN;
    if (tooHigh)
        SetProcessRoutine(streams ? &ug_oscillator_pd::ProcessSilenceStreamPitch : &ug_oscillator_pd::ProcessSilence);
    else
        SetProcessRoutine(streams ? &ug_oscillator_pd::ProcessStreamPitch : &ug_oscillator_pd::ProcessStaticPitch);
}

// Fills breakpoints from wave1 and wave2 and restarts at the first curve. The phase is left alone;
// Render's search finds the segment for it from index 0. A skipped wave does not use up a slot, so
// None followed by Square leaves Square alone in slot 0. Two waves need at most 12 points, within
// kMaxPoints.
void ug_oscillator_pd::BuildBreakpoints() {
    breakpointIndex = 0;
    currentWave = 0;
    int32_t count = 0;
    int32_t slot = 0;
    for (int16_t value : {wave1, wave2}) {
        waveStart[slot] = count;
        resonant[slot] = false;
        // None (and any value outside the list) adds no wave.
        if (value < W_SAW || value > W_RESO3) continue;
        const wave_shape& shape = kShapes[value];
        for (int i = 0; i < shape.count; ++i) {
            breakpoint p = shape.points[i];
            if (value != W_DBL_SINE) p.y = p.x;
            breakpoints[count++] = p;
        }
        resonant[slot] = shape.resonant;
        waveEnd[slot] = count;
        ++slot;
    }
    if (slot == 0) {
        // Neither setting names a wave: play Saw rather than read an empty curve.
        const wave_shape& saw = kShapes[W_SAW];
        for (int i = 0; i < saw.count; ++i) breakpoints[count++] = saw.points[i];
        waveStart[0] = 0;
        waveEnd[0] = count;
        resonant[0] = false;
        slot = 1;
    }
    // A start of 0 after the last wave tells Render to go back to slot 0. Saw and Square give
    // starts 0, 3, 0; a single wave gives 0, 0 and repeats itself.
    waveStart[slot] = 0;
}

template <bool kStreamPitch>
void ug_oscillator_pd::Render(int32_t start, int32_t count) {
    const float* pitch = pitch_in;
    const float* depth = depth_in;
    float* out = audio_out;
    const float* table = cosineValues;
    const breakpoint* points = breakpoints;
    bool r = resonant[currentWave];
    int32_t first = waveStart[currentWave];
    int32_t last = waveEnd[currentWave] - 1;
    int32_t i = breakpointIndex;
    float dc = dcState;
    const float coefficient = dcCoefficient;
    for (int32_t k = start; k < start + count; ++k) {
        // A depth that is no number fails this test and becomes 0. The 0.97 cap keeps neighbouring
        // points in order and apart: Saw's middle point moves from 0.5 to 0.5 - 0.97 x 0.5 = 0.015
        // at most, not onto the start point.
        float m = depth[k] > 0.0f ? depth[k] : 0.0f;
        if (!(m < 0.97f)) m = 0.97f;
        // The top 23 phase bits become the mantissa of a float in 1..2, so p stays below 1. Phase
        // 0x40000000 gives 1.25 - 1 = 0.25.
        const float p = std::bit_cast<float>((phase >> 9) | 0x3F800000u) - 1.0f;
        // The depth can differ on each sample and shift the points under a standing index, which
        // is why the search below runs both ways.
        auto position = [&](int32_t n) { return r ? points[n].x : points[n].x + m * points[n].z; };
        auto value = [&](int32_t n) { return r ? points[n].z : points[n].y; };
        // The segment holding p; the last point (position 1) is never passed.
        while (i + 1 < last && p >= position(i + 1)) ++i;
        while (i > first && position(i) > p) --i;
        const float p0 = position(i);
        const float p1 = position(i + 1);
        const float v0 = value(i);
        const float v1 = value(i + 1);
        // Saw at m = 0.5 has its middle point at 0.25, so p = 0.125 gives (0.5 / 0.25) x 0.125 =
        // 0.25: a quarter of the cosine after an eighth of the cycle. Without the test, coinciding
        // points would divide by zero.
        const float u = p1 > p0 ? v0 + static_cast<float>((v1 - v0) / (p1 - p0)) * (p - p0) : v0;
        const float q = r ? p * (10.0f * m + 1.0f) : u;
        // q can pass one cycle, up to 2 for Dbl Sine. The 64-bit step holds the whole cycles until
        // the 32-bit cast drops them: 1.25 becomes 5368709120, then 1073741824, a quarter cycle.
        const uint32_t t = static_cast<uint32_t>(static_cast<int64_t>(q * 4294967296.0f));
        float w = ReadWavetable(table, t);
        // As the envelope u falls to 0 the wave settles at 0.5, the cosine's peak, where the next
        // cycle also starts. The wrap therefore makes no step even when q ends partway through a
        // cosine.
        if (r) w = u * w + (0.5f - 0.5f * u);
        // A streaming pitch sample that is no number stops the cycle for that sample and is
        // silent; the DC tracker follows on, so the wave comes back without a step.
        const bool live = !kStreamPitch || std::fabs(pitch[k]) <= FLT_MAX;
        out[k] = live ? w - dc : 0.0f;
        dc = dc - coefficient * (dc - w);
        const uint32_t before = phase;
        if constexpr (kStreamPitch) {
            if (live) phase += PitchToIncrement(pitch[k]);
        } else {
            phase += increment;
        }
        // The unsigned sum has wrapped. An increment of 0 leaves the phase equal, so it does not
        // switch waves.
        if (phase < before) {
            // A new cycle: the next counted wave, back to the first after the last.
            int32_t j = currentWave + 1;
            const int32_t s = waveStart[j];
            if (s == 0) j = 0;
            i = s;
            currentWave = j;
            r = resonant[j];
            first = waveStart[j];
            last = waveEnd[j] - 1;
        }
    }
    breakpointIndex = i;
    dcState = dc;
}

void ug_oscillator_pd::ProcessStaticPitch(int32_t start, int32_t count) {
    Render<false>(start, count);
}

void ug_oscillator_pd::ProcessStreamPitch(int32_t start, int32_t count) {
    Render<true>(start, count);
}

void ug_oscillator_pd::ProcessSilence(int32_t start, int32_t count) {
    float* __restrict out = audio_out + start;
    for (int32_t k = 0; k < count; ++k) out[k] = 0.0f;
}

// The increment is dropped; the call is made so that tooHigh can clear and bring Render back. Only
// the first sample is tested, so the samples of this call stay silent even if the pitch returns
// within them.
void ug_oscillator_pd::ProcessSilenceStreamPitch(int32_t start, int32_t count) {
    PitchToIncrement(pitch_in[start]);
    ProcessSilence(start, count);
}
