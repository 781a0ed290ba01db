// Band-limited wavetable sets and the pitch-to-increment conversion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/LookupTable.h"
#include "modules/signal/osc_pitch_lookup.h"
#include "modules/signal/wavetable_set.h"
#include "support/TestGraph.h"

namespace {

// Magnitude of harmonic h of a table's cycle (values 0..511), by a direct DFT.
double HarmonicMagnitude(const Uwavetable& t, int h) {
    std::complex<double> sum = 0.0;
    for (int j = 0; j < 512; ++j)
        sum += static_cast<double>(t.values[j]) * std::polar(1.0, -2.0 * std::numbers::pi * h * j / 512.0);
    return std::abs(sum) / 256.0;
}

uint32_t Limit(double h, double semitones) {
    return static_cast<uint32_t>(2147483648.0 / h * std::pow(2.0, -1.0 / 6.0) * std::pow(2.0, semitones / 12.0));
}

struct set_case {
    const char* what;
    const wavetable_set* set;
    std::vector<int> top_harmonics;  // from index 0
    int step;                        // harmonic spacing
};

}  // namespace

TEST(Wavetables, HarmonicsAndLimitsOfEverySet) {
    const oscillator_wavetables& w = OscillatorWavetables();
    const std::vector<int> saw = {256, 210, 148, 104, 73, 51, 36, 25, 17, 12, 8, 5, 3, 2, 1};
    const std::vector<int> tri = {255, 231, 163, 115, 81, 57, 39, 27, 19, 13, 9, 5, 3, 1};
    const set_case cases[] = {{"plain saw", &w.plain_saw, saw, 1},
                              {"smooth saw", &w.smooth_saw, saw, 1},
                              {"triangle", &w.triangle, tri, 2},
                              {"sine", &w.sine, {1}, 1},
                              {"cosine", &CosineWavetable(), {1}, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.set->TableCount(), static_cast<int>(c.top_harmonics.size())) << c.what;
        for (int i = 0; i < c.set->TableCount(); ++i) {
            const Uwavetable& t = c.set->Table(i);
            const int top = c.top_harmonics[i];
            SCOPED_TRACE(std::string(c.what) + " table " + std::to_string(i));
            EXPECT_EQ(t.size, 514);
            EXPECT_TRUE(t.built);
            EXPECT_EQ(t.highLimit, Limit(top, 0));
            if (i == 0) {
                EXPECT_EQ(t.enterLimit, 0u);
                EXPECT_EQ(t.lowLimit, 0u);
            } else {
                const int richer = c.top_harmonics[i - 1];
                EXPECT_EQ(t.enterLimit, Limit(richer, 0));
                EXPECT_EQ(t.enterLimit, c.set->Table(i - 1).highLimit);
                EXPECT_EQ(t.lowLimit, Limit(richer, -1));
            }
            // The cycle continues into the guard entries (its angle step is single precision).
            EXPECT_NEAR(t.values[512], t.values[0], 1e-4);
            EXPECT_NEAR(t.values[513], t.values[1], 1e-4);
            // The top harmonic is there (256 sits on the table's own Nyquist point, where a
            // sine reads 0, so the one below it is checked); nothing above it.
            const double fundamental = HarmonicMagnitude(t, 1);
            const int present = top == 256 ? 255 : top;
            EXPECT_GT(20 * std::log10(HarmonicMagnitude(t, present) / fundamental), -110.0);
            for (int h = top + 1; h <= 256; ++h)
                ASSERT_LT(20 * std::log10(HarmonicMagnitude(t, h) / fundamental + 1e-30), -120.0) << h;
        }
    }
}

TEST(Wavetables, ShapesPeakNearFiveVolts) {
    const oscillator_wavetables& w = OscillatorWavetables();
    const Uwavetable& plain = w.plain_saw.Table(0);
    const Uwavetable& smooth = w.smooth_saw.Table(0);
    EXPECT_EQ(plain.values[0], 0.0f);
    EXPECT_EQ(smooth.values[0], 0.0f);
    float plain_peak = 0, smooth_peak = 0;
    for (int j = 0; j < 512; ++j) {
        plain_peak = std::fmax(plain_peak, std::fabs(plain.values[j]));
        smooth_peak = std::fmax(smooth_peak, std::fabs(smooth.values[j]));
    }
    EXPECT_NEAR(plain_peak, 0.5907, 0.001);
    EXPECT_NEAR(plain.values[1], -0.5907, 0.001);  // just after the step
    EXPECT_NEAR(plain.values[511], 0.5907, 0.001);
    EXPECT_NEAR(smooth_peak, 0.5017, 0.001);
    // The saw rises through the cycle; sine starts at 0 rising; cosine at +0.5; triangle
    // reaches about +0.5 at a quarter cycle.
    EXPECT_LT(smooth.values[10], -0.4f);
    EXPECT_GT(smooth.values[500], 0.4f);
    EXPECT_NEAR(w.sine.Table(0).values[128], 0.5f, 1e-6);
    EXPECT_NEAR(CosineWavetable().Table(0).values[0], 0.5f, 1e-6);
    EXPECT_NEAR(w.triangle.Table(0).values[128], 0.5f, 0.01);
}

TEST(Wavetables, ChoosingATable) {
    const oscillator_wavetables& w = OscillatorWavetables();
    const wavetable_set& saw = w.plain_saw;
    const uint32_t top_of_table0 = saw.Table(0).highLimit;
    const uint32_t one_harmonic_top = static_cast<uint32_t>(2147483648.0 * std::pow(2.0, -1.0 / 6.0));
    struct choice {
        uint32_t increment;
        const Uwavetable* expected;
    };
    const choice cases[] = {
        {0, &saw.Table(0)},
        {top_of_table0 - 1, &saw.Table(0)},
        {top_of_table0, &saw.Table(1)},  // an already playing table keeps its band up to its limit
        {static_cast<uint32_t>(1073741824.0 * std::pow(2.0, -1.0 / 6.0)) - 1, &saw.Table(13)},
        {static_cast<uint32_t>(1073741824.0 * std::pow(2.0, -1.0 / 6.0)), &saw.Table(14)},
        {one_harmonic_top, &saw.Table(14)},
        {one_harmonic_top + 1, &w.silent},
        {0xFFFFFFFFu, &w.silent},
    };
    for (const auto& c : cases) EXPECT_EQ(saw.Choose(c.increment, &w.silent), c.expected) << c.increment;
    EXPECT_EQ(w.sine.Choose(one_harmonic_top + 1, &w.silent), &w.silent);
    EXPECT_EQ(w.triangle.Choose(one_harmonic_top + 1, &w.silent), &w.silent);
    // Hysteresis: the one-harmonic table is kept down to a semitone below its entry.
    EXPECT_EQ(saw.Table(14).lowLimit,
              static_cast<uint32_t>(1073741824.0 * std::pow(2.0, -1.0 / 6.0) * std::pow(2.0, -1.0 / 12.0)));
    EXPECT_EQ(w.silent.lowLimit, w.sine.Table(0).highLimit);
    EXPECT_EQ(w.silent.enterLimit, w.sine.Table(0).highLimit);
    EXPECT_EQ(w.silent.highLimit, 0xFFFFFFFFu);
    for (int j = 0; j < 514; ++j) ASSERT_EQ(w.silent.values[j], 0.0f);
}

TEST(Wavetables, BuiltOnceWhileSeveralThreadsAsk) {
    std::vector<const oscillator_wavetables*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = &OscillatorWavetables(); });
    for (auto& t : threads) t.join();
    for (auto* s : seen) {
        EXPECT_EQ(s, seen[0]);
        EXPECT_EQ(s->plain_saw.TableCount(), 15);
    }
}

// ---- Pitch lookup ----

namespace {

struct pitch_rig {
    explicit pitch_rig(float rate) : graph(64, rate) {
        module.master = &graph.Master();
        lookup.Build(&module);
    }
    TestGraph graph;
    ug_base module;
    osc_pitch_lookup lookup;
};

}  // namespace

TEST(PitchLookup, TableHoldsTheEightVoltOctave) {
    pitch_rig rig(44100.0f);
    const uint32_t* t = rig.lookup.Table();
    // Within the single-precision steps of the fill.
    EXPECT_NEAR(t[0], 3520.0 * 4294967296.0 / 44100.0, 3520.0 * 4294967296.0 / 44100.0 * 1e-6);
    EXPECT_NEAR(t[512], 7040.0 * 4294967296.0 / 44100.0, 7040.0 * 4294967296.0 / 44100.0 * 1e-6);
    // The same table for every oscillator of the instance; another rate refills it in place.
    osc_pitch_lookup again;
    again.Build(&rig.module);
    EXPECT_EQ(again.Table(), t);
    ULookup_Integer* shared = nullptr;
    rig.module.GetSharedIntegerTable(u"osc pitch lookup", shared, 44100);
    EXPECT_TRUE(shared->built);
    EXPECT_EQ(shared->size, 514);
}

TEST(PitchLookup, EdgeValues) {
    pitch_rig rig(44100.0f);
    const uint32_t* t = rig.lookup.Table();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct edge {
        const char* what;
        float x;
        uint32_t expected;
    };
    const edge octave[] = {
        {"5 V: 440 Hz", 0.5f, t[0] >> 3},
        {"7.5 V", 0.75f, t[256] >> 1},
        {"10 V: 14080 Hz", 1.0f, t[0] << 2},
        {"-2.5 V rounds down", -0.25f, t[256] >> 11},
        {"-15 V", -1.5f, t[0] >> 23},
        {"-24 V and below: 0", -2.4f, 0u},
        {"-1000 V", -100.0f, 0u},
        {"16 V: left 8 overflows", 1.6f, 0xFFFFFFFFu},
        {"17 V and above: saturates", 1.7f, 0xFFFFFFFFu},
        {"12 V overflows", 1.2f, 0xFFFFFFFFu},
        {"11.25 V fits", 1.125f, t[128] << 3},
        {"huge", 1e30f, 0xFFFFFFFFu},
        {"huge negative", -1e30f, 0u},
        {"+inf", inf, 0u},
        {"-inf", -inf, 0u},
        {"NaN", nan, 0u},
    };
    for (const auto& e : octave) EXPECT_EQ(osc_pitch_lookup::OctaveIncrement(e.x, t), e.expected) << e.what;

    const edge khz[] = {
        {"1 kHz", 0.1f, static_cast<uint32_t>(static_cast<uint64_t>(
                             static_cast<double>(0.1f) * 10000.0 * 4294967296.0 / 44100.0 + 0.5))},
        {"negative: 0", -0.3f, 0u},
        {"just above half the rate", 2.21f, 0x80000000u},
        {"above half the rate", 5.0f, 0x80000000u},
        {"+inf", inf, 0u},
        {"NaN", nan, 0u},
    };
    for (const auto& e : khz) EXPECT_EQ(osc_pitch_lookup::KhzIncrement(e.x, 44100.0f), e.expected) << e.what;

    // 440 Hz within the truncation of the table entry.
    EXPECT_NEAR(osc_pitch_lookup::OctaveIncrement(0.5f, t) * 44100.0 / 4294967296.0, 440.0, 1e-4);
}

// The block conversion runs eight pitches per step where the CPU allows: every increment is
// the scalar one to the bit, at every rate (1 Hz makes the table wrap, so its slopes take any
// sign), for lengths that leave a remainder, on edges and on a sweep across every octave.
TEST(PitchLookup, BlockConversionMatchesTheScalarOne) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> pitches = {0.5f,   0.75f,  1.0f,   -0.25f, -1.5f,  -2.4f, -100.0f, 1.6f,  1.7f, 1.2f,
                                  1.125f, 1e30f,  -1e30f, inf,    -inf,   nan,   0.0f,    -0.0f, 0.8f, 0.9f,
                                  -2.3f,  -2.31f, 1.59f,  1.61f,  3e-39f, 0.1f,  0.2f,    0.3f,  0.4f, 0.6f};
    for (int i = 0; i < 2000; ++i) pitches.push_back(-2.6f + 4.4f * static_cast<float>(i) / 1999.0f);
    for (const float rate : {44100.0f, 48000.0f, 96000.0f, 1.0f}) {
        pitch_rig rig(rate);
        const uint32_t* t = rig.lookup.Table();
        for (const std::size_t length : {pitches.size(), std::size_t{8}, std::size_t{13}, std::size_t{3}}) {
            std::vector<uint32_t> got(length, 0xDEADBEEFu);
            osc_pitch_lookup::OctaveIncrements(pitches.data(), got.data(), static_cast<int32_t>(length), t);
            for (std::size_t i = 0; i < length; ++i)
                ASSERT_EQ(got[i], osc_pitch_lookup::OctaveIncrement(pitches[i], t))
                    << "rate " << rate << ", length " << length << ", pitch " << pitches[i];
        }
    }
}

// Steps of eight or sixteen pitches that all lie below 9 V take a shorter way than steps with
// a higher one. Each edge pitch is placed at every lane of a step of ordinary pitches (the
// short way), then beside one pitch above 9 V (the long way): the increments stay the scalar
// ones.
TEST(PitchLookup, BlockConversionOfEdgesAmongOrdinaryPitches) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {-inf,   -nan,     nan,      inf,      -1e30f,  -314580.0f, -314572.8f, -314572.0f, -100.0f,
                           -2.41f, -2.4f,    -2.39f,   -2.31f,   -2.3f,   -0.0f,   0.0f,    3e-39f,  -3e-39f,
                           0.1f,   0.5f,     0.8999f,  0.89999998f, 0.9f, 0.95f,   1.0f,    1.6f,    1e30f};
    struct step_case {
        const char* what;
        float filler;    // the other fifteen pitches
        float neighbour;  // put in the lane after the edge (or before it in the last lane)
    };
    const step_case steps[] = {
        {"among 5 V pitches", 0.5f, 0.5f},
        {"among -20 V pitches", -2.0f, -2.0f},
        {"beside a 9.5 V pitch", 0.5f, 0.95f},
        {"beside +inf", 0.3f, inf},
    };
    for (const float rate : {44100.0f, 1.0f}) {
        pitch_rig rig(rate);
        const uint32_t* t = rig.lookup.Table();
        for (const auto& c : steps) {
            for (const float edge : edges) {
                for (const int width : {16, 8}) {
                    for (int lane = 0; lane < width; ++lane) {
                        float pitches[16];
                        std::fill(std::begin(pitches), std::end(pitches), c.filler);
                        pitches[lane] = edge;
                        pitches[lane == width - 1 ? lane - 1 : lane + 1] = c.neighbour;
                        uint32_t got[16];
                        osc_pitch_lookup::OctaveIncrements(pitches, got, width, t);
                        for (int i = 0; i < width; ++i)
                            ASSERT_EQ(got[i], osc_pitch_lookup::OctaveIncrement(pitches[i], t))
                                << c.what << ", rate " << rate << ", edge " << edge << " in lane " << lane
                                << " of " << width << ", lane " << i;
                    }
                }
            }
        }
    }
}
