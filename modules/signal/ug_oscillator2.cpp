/*
 * Renders an oscillator whose pitched waveforms are read from wavetables by a 32-bit phase in
 * which 2^32 is one cycle, and whose noise comes from a random seed shared by all instances. Input
 * changes reach OnPlugStateChange, which refreshes the values held for inputs that no longer
 * stream and then has ChooseProcessRoutine pick the routine for the next samples. Up to three
 * layers nest there: sync detection runs innerRoutine, which is the table fade or basicRoutine,
 * the plain waveform loop. The layers share phase and pmOffset, whose sum is the position without
 * phase modulation, so a change to pmOffset must move phase the opposite way. Open must have run
 * first, as it sets the pitch lookup, the tables and the blocks behind unfed inputs.
 */
#include "modules/signal/ug_oscillator2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "platform/VectorClones.h"
#include "registry/pin_list_helpers.h"
#if TL_HAVE_TARGET_AVX2
#include <immintrin.h>
#endif

// The exchange in the noise routines can be relaxed because the number itself is all that is
// shared; no other data is published through it.
std::atomic<uint32_t> ug_oscillator2::noise_seed{0};

namespace {

// Largest float magnitude converted to a 64-bit integer; NaN maps to a bound too, so the
// conversion is always defined.
inline float ToInt64Range(float v) {
    // The bound lies just below 2^63, about 9.22e18. fmin returns its other operand for NaN, so
    // NaN becomes 9.0e18 here.
    return std::fmax(std::fmin(v, 9.0e18f), -9.0e18f);
}

}  // namespace

uint32_t ug_oscillator2::PhaseModOffset(float m, float d) {
    return static_cast<uint32_t>(static_cast<int64_t>(ToInt64Range(d * m * 4294967296.0f)));
}

// Gives the distance between the two saw readings that form a pulse. w = 0 gives 0x80000000, half
// a cycle, and w = 0.5 gives 0x40000000, a quarter.
uint32_t ug_oscillator2::PulseOffset(float w) {
    // Limited to +-0.99 (NaN too) so both readings stay apart.
    w = std::fmax(std::fmin(w, 0.99f), -0.99f);
    // With the limit above, the factor runs from 0.01 to 1.99, so the product stays above 0 and
    // below 2^32 and fits the phase without wrapping.
    return static_cast<uint32_t>(static_cast<int64_t>((1.0f - w) * 2147483648.0f));
}

// Advances the caller's seed by one linear congruential step, wrapping at 2^32, and returns a
// sample from -0.5 up to but not including 0.5.
float ug_oscillator2::WhiteSample(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    // The low 23 bits become the mantissa of a float in [1, 2), which needs no integer conversion.
    // From seed 0 the next seed is 0x3C6EF35F, its low bits 0x6EF35F give about 1.8668, and the
    // sample is about 0.3668.
    return std::bit_cast<float>((seed & 0x7FFFFFu) | 0x3F800000u) - 1.5f;
}

ug_base* ug_oscillator2::CreateInstance() {
    // Returns null instead of throwing when memory runs out, so the caller has to check the
    // result.
    return new (std::nothrow) ug_oscillator2();
}

void ug_oscillator2::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    using module_pins::value;
    // Defaults are given in volts here, while the sample blocks hold a tenth of that. The audio
    // defaults are repeated in Open's table, 5 V as 0.5, and the two places must be changed
    // together.
    audio(d, &pitch_in, u"Pitch", DR_IN, u"5", u"100, 0, 10, 0", 0x1, u"1 Volt per Octave, 5V = Middle A");
    audio(d, &width_in, u"Pulse Width", DR_IN, u"5", u"", 0x1,
          u"Width of rectangular pulse. -10 to 10 Volts = 0 to 100%");
    value(d, &waveform, u"Waveform", DR_IN, DT_ENUM, u"1",
          u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise", 0x1, u"Selects different wave shapes");
    audio(d, &audio_out, u"Audio Out", DR_OUT, u"0", u"", 0x0);
    audio(d, &sync_in, u"Sync", DR_IN, u"0", u"100, 0, 5, -5", 0x1,
          u"Syncs this Oscillator to an external signal, usually another oscillator to produce a gnarly sound.");
    audio(d, &phase_mod_in, u"Phase Mod", DR_IN, u"0", u"100, 0, 10, 0", 0x1,
          u"Varies the phase (-5 to +5 Volts), used for yamaha style frequency modulation.  Don't work on Pulse "
          u"waveform.");
    // The second entry, value 1, is the one Dispatch tests for when it picks the volt per kHz
    // conversion.
    value(d, &freqScale, u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40000,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
    audio(d, &depth_in, u"PM Depth", DR_IN, u"5", u"100, 0, 10, 0", 0x1,
          u"Varies the phase modulation depth (0 to 10 Volts)");
    value(d, &smoothPeaks, u"Smooth Peaks (Gibbs Effect)", DR_IN, DT_BOOL, u"1", u"", 0x40000,
          u"Improves the Wave Appearance by rolling off upper harmonics, reduces wave 'brightness' though.");
    value(d, &syncFadeEnabled, u"Sync X-Fade (Anti Alias)", DR_IN, DT_BOOL, u"1", u"", 0x40000,
          u"Reduces Alias noise when Syncing at Audio rates. Can be disabled to provide precise note-on phase "
          u"sync (usefull for phase modulation patches)");
}

// Prepares the tables and the first routine in dependency order: the lookup and table sets come
// first, then the input blocks, and only then SetupWaveform and ChooseProcessRoutine, which read
// both.
void ug_oscillator2::Open() {
    pitchLookup.Build(this);
    sets = &OscillatorWavetables();
    ug_base::Open();
    // An input without a sample block (nothing feeds it) reads its default value from a
    // block of our own, so no routine ever reads through a null block.
    const struct {
        float** buffer;
        float value;
    } inputs[] = {{&pitch_in, 0.5f}, {&width_in, 0.5f}, {&sync_in, 0.0f}, {&phase_mod_in, 0.0f}, {&depth_in, 0.5f}};
    // The blocks are indexed with the same start and count as a fed input, so each has to cover a
    // whole sub-block.
    const std::size_t block = static_cast<std::size_t>(SubBlockSize()) + 8;
    default_blocks.clear();
    for (const auto& in : inputs) {
        // An input that is already fed keeps its own block.
        if (*in.buffer != nullptr) continue;
        default_blocks.emplace_back(block, in.value);
        *in.buffer = default_blocks.back().data();
    }
    // Inputs whose values never change report no state; start from what the plugs hold, on
    // the table that suits the pitch, without a fade.
    pitchLookup.SetFreqScale(freqScale);
    // Needs the pitch scale set just above, because it converts the current pitch into the
    // increment that picks the table.
    SetupWaveform(0);
    if (targetTable != nullptr) {
        currentTable = targetTable;
        tableValues = currentTable->values.get();
    }
    tableFadeCount = 0;
    ChooseProcessRoutine(0);
    // The output is started from an event at the current clock, which also takes the first phase
    // and sync level from the inputs at that time.
    AddCallEvent(clock, static_cast<call_routine>(&ug_oscillator2::StartRunning));
}

// A streaming pin may change from sample to sample and is read per sample; the others are taken
// from values worked out when their state changed.
bool ug_oscillator2::Streams(int32_t pin) const {
    return GetPlug(pin)->state == ST_RUN;
}

void ug_oscillator2::StartRunning() {
    GetPlug(PN_OUT)->SetState(clock, ST_RUN);
    pmOffset = PhaseModOffset(Current(phase_mod_in), Current(depth_in));
    // Puts phase + pmOffset at 0, the start of the cycle, whatever the modulation input already
    // holds.
    phase = 0u - pmOffset;
    // Written as a negated test so that NaN counts as low, as in the scan of ProcessSyncDetect.
    syncLow = !(Current(sync_in) > 0.0f);
}

// Brings the held values up to date for an input that stopped streaming, then picks the routine.
// ChooseProcessRoutine comes last because it looks at the waveform, the fade counts and the pin
// states that the steps before it may have changed.
void ug_oscillator2::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    const int32_t index = plug->index;
    const int32_t position = GetBlockPosition();
    // The loops without streaming modulation leave pmOffset alone, so the final value is applied
    // here once. Going from 0x10000000 to 0x40000000 moves phase back by 0x30000000, which keeps
    // the sum of the two.
    if (index == PN_PHASE_MOD && state < ST_RUN) {
        const uint32_t o =
            PhaseModOffset(Current(phase_mod_in), Current(depth_in));
        phase += pmOffset - o;
        pmOffset = o;
    }
    // A sync input that steps between two steady values never reaches the per-sample scan, so its
    // edge is handled here. A rise restarts the cycle with base 0, as there is no neighbouring
    // sample to place the crossing between; a fall is just remembered.
    if (index == PN_SYNC && state < ST_RUN) {
        const bool low = !(Current(sync_in) > 0.0f);
        if (low != syncLow) {
            syncLow = low;
            if (!low)
                SyncReset(Current(phase_mod_in), Current(depth_in), 0);
        }
    }
    // The scale is kept while the waveform is noise too, for the pitched waveform after it.
    if (index == PN_FREQ_SCALE) pitchLookup.SetFreqScale(freqScale);
    // A steady pitch is converted once into increment, which the fixed-pitch loops add for each
    // sample. Noise is left out because it has no table set and keeps an increment of 0.
    if ((index == PN_PITCH || index == PN_FREQ_SCALE) && state < ST_RUN && waveform < WS_WHITE) {
        increment = PitchToIncrement(Current(pitch_in));
        SelectTable(increment, position);
    }
    if (index == PN_WAVEFORM || index == PN_SMOOTH) SetupWaveform(position);
    ChooseProcessRoutine(position);
}

// Points the oscillator at the table set of the waveform and at the table for the current pitch.
// Ramp and pulse have no set of their own: a ramp is the saw negated and a pulse the difference of
// two saw readings. Afterwards the caller must run ChooseProcessRoutine, since the routine in
// force may belong to the old waveform.
void ug_oscillator2::SetupWaveform(int32_t /*position*/) {
    switch (waveform) {
        case WS_SINE:
            currentSet = &sets->sine;
            break;
        case WS_TRIANGLE:
            currentSet = &sets->triangle;
            break;
        case WS_SAW:
        case WS_RAMP:
        case WS_PULSE:
            currentSet = smoothPeaks ? &sets->smooth_saw : &sets->plain_saw;
            break;
        default:
            currentSet = nullptr;
            break;
    }
    // A new waveform starts at once on the table of its pitch: a table fade still running
    // (from a pitch change, as at start-up) ends here instead of holding the new set's
    // richest table until it is over.
    tableFadeCount = 0;
    if (currentSet != nullptr) {
        increment = PitchToIncrement(Current(pitch_in));
        // Current and target are made the same table, so there is nothing to fade between.
        targetTable = currentTable = currentSet->Choose(increment, &sets->silent);
        // The limits are the increments this table serves. SelectTable compares against them and
        // does nothing while the pitch stays inside.
        bandLow = targetTable->lowLimit;
        bandHigh = targetTable->highLimit;
    } else {
        // Noise reads no table, but currentTable still has to point at a real one because its
        // values are fetched below.
        bandLow = bandHigh = 0xFFFFFFFFu;
        targetTable = currentTable = &sets->sine.Table(0);
        increment = 0;
    }
    tableValues = currentTable->values.get();
}

// Starts a fade to another table when the increment leaves the band of the present one.
// currentTable stays on the old table until ProcessTableCrossfade has finished with it.
void ug_oscillator2::SelectTable(uint32_t inc, int32_t position) {
    // One fade ends before the next begins. A pitch that moves on meanwhile is not lost:
    // ProcessTableCrossfade calls this again with the latest increment when its count reaches 0.
    if (tableFadeCount > 0) return;
    if (bandLow <= inc && inc <= bandHigh) return;
    if (targetTable != nullptr && currentSet != nullptr) {
        targetTable = currentSet->Choose(inc, &sets->silent);
        // The count must be set before ChooseProcessRoutine runs, because a count above 0 is what
        // makes it install the fade.
        tableFadeCount = kTableFade;
        ChooseProcessRoutine(position);
        bandLow = targetTable->lowLimit;
        bandHigh = targetTable->highLimit;
    }
    if (currentTable != nullptr) tableValues = currentTable->values.get();
}

// Sets three routine pointers from the waveform, the streaming pins and the running fades.
// process_function is what the engine calls, innerRoutine is what sync detection calls, and
// basicRoutine is what the table fade calls. It must run again after any change to one of those
// conditions.
void ug_oscillator2::ChooseProcessRoutine(int32_t position) {
    // Noise returns early, so neither sync nor a table fade is ever layered over it.
    if (waveform == WS_WHITE) {
        SetProcessRoutine(&ug_oscillator2::ProcessWhiteNoise);
        return;
    }
    if (waveform == WS_PINK) {
        SetProcessRoutine(&ug_oscillator2::ProcessPinkNoise);
        return;
    }
    const bool width_streams = Streams(PN_PULSE_WIDTH);
    // A steady width is turned into an offset once; a streaming one is converted per sample in the
    // loop.
    if (waveform == WS_PULSE && !width_streams) pulseOffset = PulseOffset(width_in[position]);

    using r = void (ug_oscillator2::*)(int32_t, int32_t);
    // [pitch streams][phase mod streams]
    static constexpr r kTable[2][2] = {
        {&ug_oscillator2::ProcessTable, &ug_oscillator2::ProcessTableStreamPm},
        {&ug_oscillator2::ProcessTableStreamPitch, &ug_oscillator2::ProcessTableStreamPitchStreamPm}};
    static constexpr r kRamp[2][2] = {
        {&ug_oscillator2::ProcessRamp, &ug_oscillator2::ProcessRampStreamPm},
        {&ug_oscillator2::ProcessRampStreamPitch, &ug_oscillator2::ProcessRampStreamPitchStreamPm}};
    static constexpr r kPulse[2][2] = {
        {&ug_oscillator2::ProcessPulse, &ug_oscillator2::ProcessPulseStreamPm},
        {&ug_oscillator2::ProcessPulseStreamPitch, &ug_oscillator2::ProcessPulseStreamPitchStreamPm}};
    // Same layout as the tables above, for a pulse whose width streams as well.
    static constexpr r kPulseWidth[2][2] = {
        {&ug_oscillator2::ProcessPulseStreamWidth, &ug_oscillator2::ProcessPulseStreamPmStreamWidth},
        {&ug_oscillator2::ProcessPulseStreamPitchStreamWidth,
         &ug_oscillator2::ProcessPulseStreamPitchStreamPmStreamWidth}};
    const int p = Streams(PN_PITCH) ? 1 : 0;
    const int m = Streams(PN_PHASE_MOD) ? 1 : 0;
    r chosen;
    if (waveform == WS_RAMP)
        chosen = kRamp[p][m];
    else if (waveform == WS_PULSE)
        chosen = width_streams ? kPulseWidth[p][m] : kPulse[p][m];
    else
        chosen = kTable[p][m];
    basicRoutine = static_cast<process_routine>(chosen);
    innerRoutine = basicRoutine;
    // A sync fade still running keeps the detector in place after the sync input has stopped,
    // since the detector is what plays the fade out.
    if (Streams(PN_SYNC) || syncFadeCount > 0) {
        SetProcessRoutine(&ug_oscillator2::ProcessSyncDetect);
        if (tableFadeCount > 0) innerRoutine = static_cast<process_routine>(&ug_oscillator2::ProcessTableCrossfade);
    } else if (tableFadeCount > 0) {
        // Without sync the fade becomes the outer routine and calls basicRoutine itself.
        SetProcessRoutine(&ug_oscillator2::ProcessTableCrossfade);
    } else {
        process_function = basicRoutine;
    }
}

// ---- Waveform routines ----

namespace {

// The state a loop takes by value and hands back, so the loops work on locals and Render stores
// both members once at the end.
struct phase_state {
    uint32_t phase;
    uint32_t pm_offset;
};

// The per-sample loop of every table routine. The blocks come in as restrict-qualified
// parameters (GCC ignores restrict on local pointers; an output block never overlaps an
// input block or a table), so the loop vectorises without run-time overlap tests. Not
// inlined: inlined, GCC loses the restrict promise for the table reads (gathers) and keeps
// the loop scalar.
template <int Family, bool kStreamPitch, bool kStreamPm, bool kStreamWidth, bool kPerKhz>
__attribute__((always_inline)) inline phase_state TableLoopBody(const float* __restrict t, const float* __restrict pitch, const float* __restrict pm,
                             const float* __restrict depth, const float* __restrict width, float* __restrict out,
                             int32_t count, phase_state s, uint32_t inc, uint32_t static_offset,
                             const uint32_t* __restrict pitch_table, float rate) {
    // Family is tested against plain 0, 1 and 2, while Render passes the class's family constants,
    // so their values have to agree with these branches.
    uint32_t ph = s.phase;
    uint32_t pm_offset = s.pm_offset;
    for (int32_t i = 0; i < count; ++i) {
        float v;
        if constexpr (Family == 2) {
            const uint32_t offset = kStreamWidth ? ug_oscillator2::PulseOffset(width[i]) : static_offset;
            // Subtracting two saws cancels their slopes and leaves two levels. For an ideal saw
            // rising by 1 per cycle and an offset of a quarter cycle, the result is 0.75 for a
            // quarter of the cycle and -0.25 for the rest, so its mean is 0 at any width.
            v = ReadWavetable(t, ph - offset) - ReadWavetable(t, ph);
        } else if constexpr (Family == 1) {
            v = -ReadWavetable(t, ph);
        } else {
            v = ReadWavetable(t, ph);
        }
        // The sample is read before the phase moves, so the pitch and modulation of sample i take
        // effect from sample i + 1. The vector loops keep the same order.
        out[i] = v;
        uint32_t step = inc;
        if constexpr (kStreamPitch) {
            step = kPerKhz ? osc_pitch_lookup::KhzIncrement(pitch[i], rate)
                           : osc_pitch_lookup::OctaveIncrement(pitch[i], pitch_table);
        }
        if constexpr (kStreamPm) {
            const uint32_t o = ug_oscillator2::PhaseModOffset(pm[i], depth[i]);
            // Adding the old offset and taking off the new one makes the offsets cancel from
            // sample to sample, so modulation shifts the reading without building up any drift.
            // Unsigned wrap at 2^32 is the wrap of the cycle.
            ph += step + pm_offset - o;
            pm_offset = o;
        } else {
            ph += step;
        }
    }
    return {ph, pm_offset};
}

template <int Family, bool kStreamPitch, bool kStreamPm, bool kStreamWidth, bool kPerKhz>
__attribute__((noinline)) phase_state TableLoop(const float* __restrict t, const float* __restrict pitch,
                                                const float* __restrict pm, const float* __restrict depth,
                                                const float* __restrict width, float* __restrict out, int32_t count,
                                                phase_state s, uint32_t inc, uint32_t static_offset,
                                                const uint32_t* __restrict pitch_table, float rate) {
    // The scalar body itself is forced inline so that it can also serve as the tail inside the
    // AVX2 function; this wrapper is the separate copy for direct calls.
    return TableLoopBody<Family, kStreamPitch, kStreamPm, kStreamWidth, kPerKhz>(
        t, pitch, pm, depth, width, out, count, s, inc, static_offset, pitch_table, rate);
}

#if TL_HAVE_TARGET_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The fixed-pitch table and ramp loops, the ones most patches run, with the table read as pairs: the two entries a reading
// interpolates between are neighbours, so one 64-bit gather brings both, half the gathered
// elements of two 32-bit gathers. The same operations as ReadWavetable, so the same values.
// kNegate: the ramp, the table upside down. The last samples go to the scalar loop.
template <bool kNegate>
TL_TARGET_AVX2 phase_state PairTableLoopAvx2(const float* __restrict t, float* __restrict out, int32_t count,
                                             phase_state s, uint32_t inc) {
    int32_t i = 0;
    if (count >= 8) {
        // Pairs are fetched at 4-byte spacing although each is 8 bytes wide, so index n loads
        // floats n and n + 1. The index goes up to 511, hence a table must hold 513 floats, the
        // last one being the right neighbour of entry 511.
        const auto* pairs = reinterpret_cast<const double*>(t);
        // Lane k starts k increments ahead, and each round then moves all lanes by eight
        // increments.
        __m256i phase = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(s.phase)),
                                         _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                            _mm256_set1_epi32(static_cast<int32_t>(inc))));
        const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(inc * 8u));
        const __m256i mantissa = _mm256_set1_epi32(0x7FFFFF), one = _mm256_set1_epi32(0x3F800000);
        // The shuffles work within 128-bit halves and leave the samples as 0 1 4 5 2 3 6 7; this
        // permutation puts them back in order.
        const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
        for (; i + 7 < count; i += 8) {
            // The top 9 bits are the table index and the low 23 bits the fraction. Phase
            // 0x40400000 gives index 128 and fraction 0.5, halfway between entries 128 and 129.
            const __m256i index = _mm256_srli_epi32(phase, 23);
            const __m256 low = _mm256_castpd_ps(_mm256_i32gather_pd(pairs, _mm256_castsi256_si128(index), 4));
            const __m256 high = _mm256_castpd_ps(_mm256_i32gather_pd(pairs, _mm256_extracti128_si256(index, 1), 4));
            const __m256 a = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(low, high, 0x88), order);
            const __m256 b = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(low, high, 0xDD), order);
            // ORing the low bits into the exponent of 1.0 gives 1 + fraction, and taking 1 off
            // leaves the fraction.
            const __m256 fraction = _mm256_sub_ps(
                _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(phase, mantissa), one)), _mm256_set1_ps(1.0f));
            const __m256 v = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fraction));
            // Flipping the sign bit negates the value, as the scalar ramp does.
            _mm256_storeu_ps(out + i, kNegate ? _mm256_xor_ps(v, _mm256_set1_ps(-0.0f)) : v);
            phase = _mm256_add_epi32(phase, step);
        }
        // Moves the scalar phase past the samples already written, so the tail carries on without
        // a jump. For count = 20 that is 16 increments, with 4 samples left.
        s.phase += inc * static_cast<uint32_t>(i);
    }
    // The null pointers are never read: with all the streaming flags false, the branches that use
    // them are not compiled in.
    return TableLoopBody<kNegate ? 1 : 0, false, false, false, false>(t, nullptr, nullptr, nullptr, nullptr, out + i,
                                                                       count - i, s, inc, 0, nullptr, 0.0f);
}

// Sixteen lanes, for CPUs with AVX-512.
template <bool kNegate>
TL_TARGET_AVX512 phase_state PairTableLoopAvx512(const float* __restrict t, float* __restrict out, int32_t count,
                                                 phase_state s, uint32_t inc) {
    int32_t i = 0;
    if (count >= 16) {
        const auto* pairs = reinterpret_cast<const double*>(t);
        __m512i phase = _mm512_add_epi32(
            _mm512_set1_epi32(static_cast<int32_t>(s.phase)),
            _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                               _mm512_set1_epi32(static_cast<int32_t>(inc))));
        const __m512i step = _mm512_set1_epi32(static_cast<int32_t>(inc * 16u));
        const __m512i mantissa = _mm512_set1_epi32(0x7FFFFF), one = _mm512_set1_epi32(0x3F800000);
        // These permutations reach across the whole register, so left and right neighbours come
        // out in order and no second permutation is needed.
        const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        for (; i + 15 < count; i += 16) {
            const __m512i index = _mm512_srli_epi32(phase, 23);
            const __m512 low = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_castsi512_si256(index), pairs, 4));
            const __m512 high = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_extracti64x4_epi64(index, 1), pairs, 4));
            const __m512 a = _mm512_permutex2var_ps(low, evens, high);
            const __m512 b = _mm512_permutex2var_ps(low, odds, high);
            const __m512 fraction = _mm512_sub_ps(
                _mm512_castsi512_ps(_mm512_or_si512(_mm512_and_si512(phase, mantissa), one)), _mm512_set1_ps(1.0f));
            const __m512 v = _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), fraction));
            // The sign is flipped through integer operations because the float form of the 512-bit
            // xor needs the separate DQ extension.
            _mm512_storeu_ps(out + i, kNegate ? _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(v), _mm512_set1_epi32(INT32_MIN))) : v);
            phase = _mm512_add_epi32(phase, step);
        }
        s.phase += inc * static_cast<uint32_t>(i);
    }
    // Up to 15 samples remain for the narrower loop. A count of 30 becomes 16 here, 8 there and 6
    // in the scalar loop.
    return PairTableLoopAvx2<kNegate>(t, out + i, count - i, s, inc);
}

// The streaming-pitch table and ramp loops: the increments come converted in `incs`; eight
// phases at a time are the running sum of their increments (a scan across the lanes), then
// read as pairs as in PairTableLoopAvx2. The last samples go to the scalar loop.
template <bool kNegate>
TL_TARGET_AVX2 phase_state StepTableLoopAvx2(const float* __restrict t, const uint32_t* __restrict incs,
                                             float* __restrict out, int32_t count, phase_state s) {
    int32_t i = 0;
    if (count >= 8) {
        const auto* pairs = reinterpret_cast<const double*>(t);
        __m256i start = _mm256_set1_epi32(static_cast<int32_t>(s.phase));
        const __m256i mantissa = _mm256_set1_epi32(0x7FFFFF), one = _mm256_set1_epi32(0x3F800000);
        const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
        const __m256i lane3 = _mm256_set1_epi32(3), lane7 = _mm256_set1_epi32(7);
        for (; i + 7 < count; i += 8) {
            const __m256i inc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(incs + i));
            // Byte shifts stay inside each 128-bit half, so two rounds give a running sum per half
            // and a third adds the total of the low half to the high one. With every increment 1
            // the lanes go from 1 2 2 2 | 1 2 2 2 to 1 2 3 4 | 1 2 3 4 and then to 1 to 8.
            __m256i sum = _mm256_add_epi32(inc, _mm256_slli_si256(inc, 4));
            sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
            sum = _mm256_add_epi32(sum, _mm256_blend_epi32(_mm256_setzero_si256(),
                                                           _mm256_permutevar8x32_epi32(sum, lane3), 0xF0));
            // Each sample plays at the phase before its own increment.
            const __m256i phase = _mm256_add_epi32(start, _mm256_sub_epi32(sum, inc));
            // The last lane holds the sum of all eight increments, so start becomes the phase of
            // the next sample, the same in every lane.
            start = _mm256_add_epi32(start, _mm256_permutevar8x32_epi32(sum, lane7));
            const __m256i index = _mm256_srli_epi32(phase, 23);
            const __m256 low = _mm256_castpd_ps(_mm256_i32gather_pd(pairs, _mm256_castsi256_si128(index), 4));
            const __m256 high =
                _mm256_castpd_ps(_mm256_i32gather_pd(pairs, _mm256_extracti128_si256(index, 1), 4));
            const __m256 a = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(low, high, 0x88), order);
            const __m256 b = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(low, high, 0xDD), order);
            const __m256 fraction =
                _mm256_sub_ps(_mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(phase, mantissa), one)),
                              _mm256_set1_ps(1.0f));
            const __m256 v = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fraction));
            _mm256_storeu_ps(out + i, kNegate ? _mm256_xor_ps(v, _mm256_set1_ps(-0.0f)) : v);
        }
        // Every lane of start is equal, so the lowest one is the phase to go on from.
        s.phase = static_cast<uint32_t>(_mm256_cvtsi256_si32(start));
    }
    // Finishes the samples that do not fill a vector, and does the whole job when count is below
    // 8.
    for (; i < count; ++i) {
        const float v = ReadWavetable(t, s.phase);
        out[i] = kNegate ? -v : v;
        s.phase += incs[i];
    }
    return s;
}

// Sixteen lanes, for CPUs with AVX-512: the running sum in four shifted additions.
template <bool kNegate>
TL_TARGET_AVX512 phase_state StepTableLoopAvx512(const float* __restrict t, const uint32_t* __restrict incs,
                                                 float* __restrict out, int32_t count, phase_state s) {
    int32_t i = 0;
    if (count >= 16) {
        const auto* pairs = reinterpret_cast<const double*>(t);
        __m512i start = _mm512_set1_epi32(static_cast<int32_t>(s.phase));
        const __m512i mantissa = _mm512_set1_epi32(0x7FFFFF), one = _mm512_set1_epi32(0x3F800000);
        const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        const __m512i zero = _mm512_setzero_si512();
        const __m512i last = _mm512_set1_epi32(15);
        for (; i + 15 < count; i += 16) {
            const __m512i inc = _mm512_loadu_si512(incs + i);
            // Lanes shifted up by k with zeros below: the high half of (sum : zeros) moved by
            // 16 - k lanes.
            __m512i sum = _mm512_add_epi32(inc, _mm512_alignr_epi32(inc, zero, 15));
            // Each addition doubles the reach of the sum: 2 increments after the first, then 4, 8
            // and 16.
            sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 14));
            sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 12));
            sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 8));
            const __m512i phase = _mm512_add_epi32(start, _mm512_sub_epi32(sum, inc));
            start = _mm512_add_epi32(start, _mm512_permutexvar_epi32(last, sum));
            const __m512i index = _mm512_srli_epi32(phase, 23);
            const __m512 low = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_castsi512_si256(index), pairs, 4));
            const __m512 high =
                _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_extracti64x4_epi64(index, 1), pairs, 4));
            const __m512 a = _mm512_permutex2var_ps(low, evens, high);
            const __m512 b = _mm512_permutex2var_ps(low, odds, high);
            const __m512 fraction =
                _mm512_sub_ps(_mm512_castsi512_ps(_mm512_or_si512(_mm512_and_si512(phase, mantissa), one)),
                              _mm512_set1_ps(1.0f));
            const __m512 v = _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), fraction));
            _mm512_storeu_ps(out + i, kNegate ? _mm512_castsi512_ps(_mm512_xor_si512(
                                                    _mm512_castps_si512(v), _mm512_set1_epi32(INT32_MIN)))
                                              : v);
        }
        s.phase = static_cast<uint32_t>(_mm512_cvtsi512_si32(start));
    }
    return StepTableLoopAvx2<kNegate>(t, incs + i, out + i, count - i, s);
}
#pragma GCC diagnostic pop

// Chosen once, when the plug-in is loaded.
const bool use_avx2 = CpuHasAvx2();
const bool use_avx512 = CpuHasAvx512();
#endif

// The fixed-pitch table (kNegate false) or ramp loop on the widest lanes the CPU has.
template <bool kNegate>
phase_state FixedLoop(const float* t, float* out, int32_t count, phase_state s, uint32_t inc) {
#if TL_HAVE_TARGET_AVX2
    // Tried from widest to narrowest. Either path hands its tail down to the scalar loop, so any
    // count works.
    if (use_avx512) return PairTableLoopAvx512<kNegate>(t, out, count, s, inc);
    if (use_avx2) return PairTableLoopAvx2<kNegate>(t, out, count, s, inc);
#endif
    return TableLoop<kNegate ? 1 : 0, false, false, false, false>(t, nullptr, nullptr, nullptr, nullptr, out, count, s,
                                                                   inc, 0, nullptr, 0.0f);
}

// The streaming-pitch table (kNegate false) or ramp loop at 1 V/octave: the pitches are
// converted to increments a stretch at a time, then read on the widest lanes the CPU has.
template <bool kNegate>
phase_state StreamPitchLoop(const float* t, const float* pitch, float* out, int32_t count, phase_state s,
                            const uint32_t* pitch_table) {
    // A multiple of 8 and 16, so just the last stretch can leave a tail. A count of 100 is done as
    // 64 and then 36, of which 4 samples go to the scalar loop.
    constexpr int32_t kStretch = 64;
    alignas(32) uint32_t incs[kStretch];
    for (int32_t done = 0; done < count; done += kStretch) {
        const int32_t n = std::min(kStretch, count - done);
        osc_pitch_lookup::OctaveIncrements(pitch + done, incs, n, pitch_table);
#if TL_HAVE_TARGET_AVX2
        if (use_avx512) {
            s = StepTableLoopAvx512<kNegate>(t, incs, out + done, n, s);
            continue;
        }
        if (use_avx2) {
            s = StepTableLoopAvx2<kNegate>(t, incs, out + done, n, s);
            continue;
        }
#endif
        // The phase moves after the reading here too, and pm_offset passes through untouched, as
        // modulation does not stream on this path.
        for (int32_t i = 0; i < n; ++i) {
            const float v = ReadWavetable(t, s.phase);
            out[done + i] = kNegate ? -v : v;
            s.phase += incs[i];
        }
    }
    return s;
}

}  // namespace

// Sends one run of samples to the fastest loop that fits its flags and stores the resulting phase.
// Each argument combination becomes its own function, so the loops carry no tests for streaming
// inputs.
template <int Family, bool kStreamPitch, bool kStreamPm, bool kStreamWidth, bool kPerKhz>
void ug_oscillator2::Render(int32_t start, int32_t count) {
    // The pitch at the start of the run decides the table. A new fade begun here takes effect with
    // the next call, while this run still plays through on the old table.
    if constexpr (kStreamPitch) SelectTable(PitchToIncrement(pitch_in[start]), start);
    if constexpr (kStreamPitch && !kPerKhz && !kStreamPm && !kStreamWidth && Family != kPulseFamily) {
        // The template argument is true for the ramp, the only other family that gets here, and
        // makes the loop negate.
        const phase_state s = StreamPitchLoop<Family != kTableFamily>(
            tableValues, pitch_in + start, audio_out + start, count, {phase, pmOffset}, pitchLookup.Table());
        phase = s.phase;
        pmOffset = s.pm_offset;
        return;
    }
    if constexpr (!kStreamPitch && !kStreamPm && !kStreamWidth && Family != kPulseFamily) {
        const phase_state s =
            FixedLoop<Family != kTableFamily>(tableValues, audio_out + start, count, {phase, pmOffset}, increment);
        phase = s.phase;
        pmOffset = s.pm_offset;
        return;
    }
    // Takes the rest: pulses, streaming modulation and streaming pitch in volts per kHz. The
    // increment counts only when the pitch is steady, and pulseOffset only when the width is.
    const phase_state s = TableLoop<Family, kStreamPitch, kStreamPm, kStreamWidth, kPerKhz>(
        tableValues, pitch_in + start, phase_mod_in + start, depth_in + start, width_in + start, audio_out + start,
        count, {phase, pmOffset}, increment, pulseOffset, pitchLookup.Table(), pitchLookup.SampleRate());
    phase = s.phase;
    pmOffset = s.pm_offset;
}

template <int Family, bool kStreamPitch, bool kStreamPm, bool kStreamWidth>
void ug_oscillator2::Dispatch(int32_t start, int32_t count) {
    // The pitch scale is chosen once per call; only the streaming-pitch loops convert.
    if (kStreamPitch && freqScale == 1)
        Render<Family, kStreamPitch, kStreamPm, kStreamWidth, true>(start, count);
    else
        Render<Family, kStreamPitch, kStreamPm, kStreamWidth, false>(start, count);
}

// The routine pointers need plain members of one signature, so each of these wrappers fixes one
// set of template arguments for the tables in ChooseProcessRoutine.
void ug_oscillator2::ProcessTable(int32_t s, int32_t c) { Dispatch<kTableFamily, false, false, false>(s, c); }
void ug_oscillator2::ProcessTableStreamPitch(int32_t s, int32_t c) { Dispatch<kTableFamily, true, false, false>(s, c); }
void ug_oscillator2::ProcessTableStreamPm(int32_t s, int32_t c) { Dispatch<kTableFamily, false, true, false>(s, c); }
void ug_oscillator2::ProcessTableStreamPitchStreamPm(int32_t s, int32_t c) {
    Dispatch<kTableFamily, true, true, false>(s, c);
}
void ug_oscillator2::ProcessRamp(int32_t s, int32_t c) { Dispatch<kRampFamily, false, false, false>(s, c); }
void ug_oscillator2::ProcessRampStreamPitch(int32_t s, int32_t c) { Dispatch<kRampFamily, true, false, false>(s, c); }
void ug_oscillator2::ProcessRampStreamPm(int32_t s, int32_t c) { Dispatch<kRampFamily, false, true, false>(s, c); }
void ug_oscillator2::ProcessRampStreamPitchStreamPm(int32_t s, int32_t c) {
    Dispatch<kRampFamily, true, true, false>(s, c);
}
void ug_oscillator2::ProcessPulse(int32_t s, int32_t c) { Dispatch<kPulseFamily, false, false, false>(s, c); }
void ug_oscillator2::ProcessPulseStreamPitch(int32_t s, int32_t c) { Dispatch<kPulseFamily, true, false, false>(s, c); }
void ug_oscillator2::ProcessPulseStreamPm(int32_t s, int32_t c) { Dispatch<kPulseFamily, false, true, false>(s, c); }
void ug_oscillator2::ProcessPulseStreamPitchStreamPm(int32_t s, int32_t c) {
    Dispatch<kPulseFamily, true, true, false>(s, c);
}
// The versions with streaming width ignore pulseOffset and convert width_in for every sample.
void ug_oscillator2::ProcessPulseStreamWidth(int32_t s, int32_t c) { Dispatch<kPulseFamily, false, false, true>(s, c); }
void ug_oscillator2::ProcessPulseStreamPitchStreamWidth(int32_t s, int32_t c) {
    Dispatch<kPulseFamily, true, false, true>(s, c);
}
void ug_oscillator2::ProcessPulseStreamPmStreamWidth(int32_t s, int32_t c) {
    Dispatch<kPulseFamily, false, true, true>(s, c);
}
void ug_oscillator2::ProcessPulseStreamPitchStreamPmStreamWidth(int32_t s, int32_t c) {
    Dispatch<kPulseFamily, true, true, true>(s, c);
}

// ---- Noise ----

void ug_oscillator2::ProcessWhiteNoise(int32_t start, int32_t count) {
    float* __restrict out = audio_out + start;
    // The seed is shared by every oscillator in the process. A call renders from the seed
    // it read and publishes its end only if nobody moved the seed meanwhile; otherwise it
    // renders again from the newer seed, so two oscillators never play the same stretch.
    uint32_t first = noise_seed.load(std::memory_order_relaxed);
    for (;;) {
        // Every attempt starts from the seed last seen and overwrites the same output. A failed
        // exchange has already put the newer seed into first; a spurious failure costs just
        // another rendering.
        uint32_t seed = first;
        for (int32_t i = 0; i < count; ++i) out[i] = WhiteSample(seed);
        if (noise_seed.compare_exchange_weak(first, seed, std::memory_order_relaxed)) return;
    }
}

// Sums six one-pole low-passes fed by the same white sample, with time constants spread so that
// the level falls towards high frequencies. The slowest keeps 0.997 of its value per sample and
// halves in about 231 samples; the fastest keeps a quarter.
void ug_oscillator2::ProcessPinkNoise(int32_t start, int32_t count) {
    float* __restrict out = audio_out + start;
    uint32_t first = noise_seed.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t seed = first;
        // The filter state is copied inside the retry loop and stored back only after the seed was
        // accepted, so a repeated rendering does not run the filters twice.
        float b1 = pinkState[0], b2 = pinkState[1], b3 = pinkState[2];
        float b4 = pinkState[3], b5 = pinkState[4], b6 = pinkState[5];
        for (int32_t i = 0; i < count; ++i) {
            const float w = WhiteSample(seed);
            b1 = b1 * 0.997f + w * 0.029591f;
            b2 = b2 * 0.985f + w * 0.032534f;
            b3 = b3 * 0.95f + w * 0.048056f;
            b4 = b4 * 0.85f + w * 0.090579f;
            b5 = b5 * 0.62f + w * 0.10899f;
            b6 = b6 * 0.25f + w * 0.255784f;
            out[i] = b1 + b2 + b3 + b4 + b5 + b6;
        }
        if (noise_seed.compare_exchange_weak(first, seed, std::memory_order_relaxed)) {
            pinkState[0] = b1, pinkState[1] = b2, pinkState[2] = b3;
            pinkState[3] = b4, pinkState[4] = b5, pinkState[5] = b6;
            return;
        }
    }
}

// ---- Fades and sync ----

void ug_oscillator2::ProcessTableCrossfade(int32_t start, int32_t count) {
    const int32_t n = std::min(count, tableFadeCount);
    float old[kTableFade];
    const uint32_t saved_phase = phase;
    const uint32_t saved_pm = pmOffset;
    (this->*basicRoutine)(start, n);
    std::copy_n(audio_out + start, n, old);
    // basicRoutine moved the phase on during the first pass; without this the two tables would be
    // mixed out of step.
    phase = saved_phase;
    pmOffset = saved_pm;
    const Uwavetable* old_table = currentTable;
    const float* old_values = tableValues;
    currentTable = targetTable;
    tableValues = currentTable->values.get();
    (this->*basicRoutine)(start, n);
    float* out = audio_out + start;
    // x is the weight of the old table. It is worked out from the samples left, so a fade cut by
    // the end of a run resumes from there instead of starting over.
    float x = static_cast<float>(tableFadeCount / static_cast<double>(kTableFade));
    for (int32_t i = 0; i < n; ++i) {
        // The step comes before the mix, so from x = 1 the first sample is already about 0.952 old
        // and 0.048 new.
        x = x - 0.0476190485060215f;
        out[i] = (1.0f - x) * out[i] + x * old[i];
    }
    tableFadeCount -= n;
    if (count - n > 0) (this->*basicRoutine)(start + n, count - n);
    if (tableFadeCount == 0) {
        const int32_t last = start + count - 1;
        // A static pitch's increment is the one in force; a streaming one is read at the end.
        const uint32_t inc = Streams(PN_PITCH) ? PitchToIncrement(pitch_in[last]) : increment;
        // SelectTable ignored pitch changes while the count was above 0, so the pitch is checked
        // again now. ChooseProcessRoutine then removes the fade, or keeps it if a new one has just
        // begun.
        SelectTable(inc, last);
        ChooseProcessRoutine(last);
    } else {
        // The next call renders its first pass on currentTable, so a fade that goes on needs the
        // old table back there.
        currentTable = old_table;
        tableValues = old_values;
    }
}

// Restarts the cycle at base with the modulation offset of this moment. The distance back to the
// old position is kept, so the sync fade can go on rendering the waveform as it was: from phase
// 0x90000000 to 0x10000000 it is 0x80000000. A reset during a fade replaces the distance and
// starts the fade again.
void ug_oscillator2::SyncReset(float m, float d, uint32_t base) {
    const uint32_t o = PhaseModOffset(m, d);
    const uint32_t new_phase = base - o;
    syncPhaseDelta = phase - new_phase;
    pmOffset = o;
    phase = new_phase;
    if (syncFadeEnabled) syncFadeCount = kSyncFade;
}

// Splits the run at each sample where sync changes between above 0 and not above 0, and renders
// the stretches between. A rise resets the phase first, so the new cycle starts on that sample; a
// fall is just noted. The count must be at least 1, as the last sample is read at the end.
void ug_oscillator2::ProcessSyncDetect(int32_t start, int32_t count) {
    const int32_t end = start + count;
    const float* sync = sync_in;
    int32_t s = start;
    for (;;) {
        int32_t i = s;
        if (syncLow) {
            while (i < end && !(sync[i] > 0.0f)) ++i;
        } else {
            while (i < end && sync[i] > 0.0f) ++i;
        }
        // The stretch is empty when the very first sample is already on the other side.
        if (i > s) {
            if (syncFadeCount > 0)
                ProcessSyncCrossfade(s, i - s);
            else
                (this->*innerRoutine)(s, i - s);
        }
        if (i == end) break;
        syncLow = !syncLow;
        if (!syncLow) {
            // Rising crossing between samples i - 1 and i: the part of a sample period since it.
            const float prev = i == 0 ? lastSyncSample : sync[i - 1];
            const float cur = sync[i];
            // With prev = -1 and cur = 3 the result is 0.75: the line through both samples crossed
            // 0 three quarters of a sample ago. The new cycle therefore starts 0.75 of an
            // increment in, which places the reset between samples.
            float frac = cur / (cur - prev);
            if (!(frac >= 0.0f && frac <= 1.0f)) frac = 0.0f;  // a NaN neighbour
            const uint32_t base = static_cast<uint32_t>(
                static_cast<int64_t>(static_cast<float>(PitchToIncrement(pitch_in[i])) * frac));
            SyncReset(phase_mod_in[i], depth_in[i], base);
        }
        s = i;
    }
    // Once sync has stopped streaming and its fade is over, the detector gives way to the plain
    // routine.
    if (syncFadeCount == 0 && !Streams(PN_SYNC)) ChooseProcessRoutine(end - 1);
    // Kept for a rise on sample 0 of the next block, where there is no earlier sample to read.
    lastSyncSample = sync[end - 1];
}

// Mixes the waveform as it would have gone on without the reset into the restarted one. Both
// passes go through innerRoutine, so a table fade running at the same time is heard in both.
void ug_oscillator2::ProcessSyncCrossfade(int32_t start, int32_t count) {
    const int32_t n = std::min(count, syncFadeCount);
    float old[kSyncFade];
    // The inner routine may be the table fade, which counts down and may choose new tables
    // and routines: the "old" pass must leave no trace, so everything it can touch is kept.
    const uint32_t saved_phase = phase;
    const uint32_t saved_pm = pmOffset;
    const int32_t saved_table_fade = tableFadeCount;
    const Uwavetable* saved_current = currentTable;
    const Uwavetable* saved_target = targetTable;
    const float* saved_values = tableValues;
    const uint32_t saved_low = bandLow, saved_high = bandHigh;
    const process_routine saved_inner = innerRoutine, saved_basic = basicRoutine, saved_routine = process_function;
    // Moves back to the position before the reset; both passes advance by the same steps, so the
    // stored distance holds for the whole fade, also across calls.
    phase += syncPhaseDelta;
    (this->*innerRoutine)(start, n);
    std::copy_n(audio_out + start, n, old);
    phase = saved_phase;
    pmOffset = saved_pm;
    // The count and tables are put back so that the second pass, the one that counts, advances the
    // table fade by itself.
    tableFadeCount = saved_table_fade;
    currentTable = saved_current;
    targetTable = saved_target;
    tableValues = saved_values;
    bandLow = saved_low;
    bandHigh = saved_high;
    innerRoutine = saved_inner;
    basicRoutine = saved_basic;
    process_function = saved_routine;
    (this->*innerRoutine)(start, n);
    float* out = audio_out + start;
    float x = static_cast<float>(syncFadeCount * 0.25f);
    for (int32_t i = 0; i < n; ++i) {
        // A count of 4 gives x = 1 and old weights of 0.8, 0.6, 0.4 and 0.2, so the first sample
        // is already part new and the last still part old.
        x = x - 0.2f;
        out[i] = (1.0f - x) * out[i] + x * old[i];
    }
    syncFadeCount -= n;
    // Samples after the fade are played from the new phase alone.
    if (count - n > 0) (this->*innerRoutine)(start + n, count - n);
}
