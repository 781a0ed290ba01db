// "VCA", "Pan", "Quantiser" and "Rectifier".

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "modules/signal/ug_pan.h"
#include "modules/signal/ug_quantiser.h"
#include "modules/signal/ug_rectifier.h"
#include "modules/signal/ug_vca.h"
#include "support/PinDefaults.h"
#include "support/TestGraph.h"

namespace {

// Stands in for a broken input. Every ordered comparison with NaN is false, so a gain function has
// to be written so that this case still falls through to silence.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Test signal in graph units, where 1.0 stands for 10 V, so its peak is 3 V. It is zero at t = 0,
// so tests that divide by it read samples well away from a zero crossing, such as 101, where it is
// about -0.28.
float Wave(int64_t t) {
    return 0.3f * std::sin(t * 0.05f);
}

// ---- VCA: curves ----

struct gain_case {
    const char* what;
    int16_t curve;
    float x;
    float gain;
    float tolerance;
};

// Inputs are in graph units, so 0.8 is 8 V. The two decibel curves turn decibels into gain
// differently: the CURVE_DB row at 2 V is 10^(-31.1/20) = 0.0278, while the old curve gives
// 10^(-40/10) = 1e-4. The linear curve bends near zero: 0.0005 squared times 1000 is 0.00025, and
// at 0.001 the bend meets the straight line. A tolerance of 0 demands an exact result.
const gain_case kGainCases[] = {
    {"exponential at 8 V", ug_vca::CURVE_EXP, 0.8f, 0.52517f, 1e-5f},
    {"exponential at 20 V", ug_vca::CURVE_EXP, 2.0f, 21.086f, 1e-3f},
    {"decibel at 20 V", ug_vca::CURVE_DB, 2.0f, 87.99f, 0.01f},
    {"old decibel at 20 V", ug_vca::CURVE_DB_OLD, 2.0f, 1e5f, 1.0f},
    {"linear static below 0.01 V: x squared x 1000", ug_vca::CURVE_LINEAR, 0.0005f, 0.00025f, 1e-9f},
    {"linear at 5 V", ug_vca::CURVE_LINEAR, 0.5f, 0.5f, 0.0f},
    {"decibel at 2 V: -31.1 dB", ug_vca::CURVE_DB, 0.2f, 0.02783f, 1e-4f},
    {"old decibel at 2 V: -40 dB", ug_vca::CURVE_DB_OLD, 0.2f, 1e-4f, 1e-8f},
    {"old decibel at 0.01 V: near -70 dB", ug_vca::CURVE_DB_OLD, 1e-3f, 1.0351e-7f, 1e-11f},
};

class VcaStaticGain : public ::testing::TestWithParam<gain_case> {};

// The curve is written straight into the pin's storage and the graph is never started, so
// StaticGain has to work from the pin's present value alone, without any event or processed block.
TEST_P(VcaStaticGain, FollowsTheCurveFormula) {
    const gain_case& c = GetParam();
    TestGraph g(64);
    auto* m = g.Add(new ug_vca());
    m->GetPlug(ug_vca::PN_CURVE)->EnumValue() = c.curve;
    EXPECT_NEAR(m->StaticGain(c.x), c.gain, c.tolerance) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, VcaStaticGain, ::testing::ValuesIn(kGainCases));

// Fixes the points shared by all four curves. Zero, negative and NaN inputs must give exactly 0,
// not just a small gain, because a tiny leftover would keep a closed VCA audible.
TEST(VcaCurves, TenVoltsIsUnityAndZeroOrLessIsSilenceOnEveryCurve) {
    for (int16_t curve = 0; curve <= 3; ++curve) {
        TestGraph g(64);
        auto* m = g.Add(new ug_vca());
        m->GetPlug(ug_vca::PN_CURVE)->EnumValue() = curve;
        EXPECT_NEAR(m->StaticGain(1.0f), 1.0f, 1e-6f) << curve;
        EXPECT_EQ(m->StaticGain(0.0f), 0.0f) << curve;
        EXPECT_EQ(m->StaticGain(-0.3f), 0.0f) << curve;
        EXPECT_EQ(m->StaticGain(kNaN), 0.0f) << curve;
    }
    // Entry 512 stands for 10 V, so a volume v is read at position v * 512. The first entry must
    // be exactly 0 to agree with the formula's silence at 0 V.
    for (const float* t : {ug_vca::ExpCurveTable(), ug_vca::DbCurveTable(), ug_vca::DbCurveOldTable()}) {
        EXPECT_EQ(t[0], 0.0f);
        EXPECT_NEAR(t[512], 1.0f, 1e-6f);
    }
}

// ---- VCA: running ----

struct vca_graph {
    // Builds and runs a whole VCA graph in the constructor. Four blocks of 64 samples are
    // rendered, so samples 0 to 255 can be read afterwards. The curve is stored before Start, so
    // the module begins with it instead of receiving a change while running.
    TestGraph g{64};
    ug_vca* m;
    test_sink* sink;
    // Volume streams when `stream_volume`; the signal is the test wave.
    vca_graph(int16_t curve, float volume, bool stream_volume) {
        m = g.Add(new ug_vca());
        m->GetPlug(ug_vca::PN_CURVE)->EnumValue() = curve;
        g.Stream(m, ug_vca::PN_SIGNAL, Wave);
        if (stream_volume)
            g.Stream(m, ug_vca::PN_VOLUME, [volume](int64_t) { return volume; });
        else
            g.Static(m, ug_vca::PN_VOLUME, volume);
        sink = g.Sink(m, ug_vca::PN_OUT);
        g.Start();
        g.Run(4);
    }
    // Recovers the gain by dividing the output by the known input. It is meaningless at t = 0,
    // where both are zero, and loses accuracy near the other zero crossings of the wave.
    float GainAt(int64_t t) const { return sink->samples[t] / Wave(t); }
};

// A volume that stands still gets its gain from the formula, so the tolerance is tight. The module
// stays in the run list because its signal still streams, even though the gain no longer changes.
TEST(Vca, StaticExponentialAtEightVoltsIsTheFormula) {
    vca_graph v(ug_vca::CURVE_EXP, 0.8f, false);
    EXPECT_NEAR(v.GainAt(101), 0.52517f, 1e-5f);
    EXPECT_TRUE(v.g.InRunList(v.m));
}

TEST(Vca, StreamingVolumeReadsTheTableBetweenEntries) {
    vca_graph v(ug_vca::CURVE_EXP, 0.8f, true);
    // Position 409.6, between entries 409 and 410.
    const float* t = ug_vca::ExpCurveTable();
    const float expected = t[409] + 0.6f * (t[410] - t[409]);
    EXPECT_NEAR(v.GainAt(101), expected, 1e-5f);
    // Straight lines between table entries only approximate the curve, so the formula's value is
    // matched to 1e-3 here, while the interpolated value above must match to 1e-5.
    EXPECT_NEAR(v.GainAt(101), 0.52517f, 1e-3f);
}

struct above_case {
    int16_t curve;
    float gain;
    float tolerance;
};

class VcaAboveTenVolts : public ::testing::TestWithParam<above_case> {};

// A volume of 2.0 would be table position 1024, past entry 512 for 10 V. The gain must therefore
// come from the formula and keep growing, not stick at the unity of that entry.
TEST_P(VcaAboveTenVolts, StreamingVolumeUsesTheFormula) {
    const above_case c = GetParam();
    vca_graph v(c.curve, 2.0f, true);
    EXPECT_NEAR(v.GainAt(101), c.gain, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Table, VcaAboveTenVolts,
                         ::testing::Values(above_case{ug_vca::CURVE_EXP, 21.086f, 0.01f},
                                           above_case{ug_vca::CURVE_DB, 87.99f, 0.05f},
                                           above_case{ug_vca::CURVE_DB_OLD, 1e5f, 5.0f},
                                           above_case{ug_vca::CURVE_LINEAR, 2.0f, 1e-5f}));

TEST(Vca, StreamingBlocksMixingTableAndFormulaRangesAgreeWithStaticGains) {
    TestGraph g(64);
    auto* m = g.Add(new ug_vca());
    m->GetPlug(ug_vca::PN_CURVE)->EnumValue() = ug_vca::CURVE_DB;
    g.Stream(m, ug_vca::PN_SIGNAL, [](int64_t) { return 0.5f; });
    // Volume sweeps -2 V .. 16 V within every block, NaN now and then.
    auto volume = [](int64_t t) { return t % 97 == 0 ? kNaN : (t % 64) * 0.028f - 0.2f; };
    g.Stream(m, ug_vca::PN_VOLUME, volume);
    auto* sink = g.Sink(m, ug_vca::PN_OUT);
    g.Start();
    g.Run(4);
    for (int64_t t = 0; t < 256; ++t) {
        const float v = volume(t);
        // Both ways agree with the formula; the table within its interpolation error.
        const float tolerance = v > 1.0f ? 1e-5f * m->StaticGain(v) : 2e-3f;
        ASSERT_NEAR(sink->samples[t], 0.5f * (std::isnan(v) ? 0.0f : m->StaticGain(v)), tolerance) << t;
    }
}

// The number 9 matches no curve and is stored before Start. The result must still be the
// exponential gain at 8 V, so the choice of table needs a fallback for unknown values. The
// tolerance is that of a table read.
TEST(Vca, CurveOutsideTheListActsAsExponentialWithoutACurveEvent) {
    vca_graph v(9, 0.8f, true);
    EXPECT_NEAR(v.GainAt(101), 0.52517f, 1e-3f);
}

// Silent and static states: what the output reports and whether the module sleeps.
struct state_case {
    const char* what;
    int16_t curve;
    bool stream_signal;
    float signal;
    bool stream_volume;
    float volume;
    // The last state the sink was told about, since earlier reports may differ while the graph
    // settles.
    int32_t out_state;
    // True when the module must have left the run list by the end of the four blocks.
    bool sleeps;
    float gain;  // of the output against the signal
};

// Silence alone does not decide whether the module sleeps. A static volume of exactly 0 makes the
// output static on the linear curve too, but a negative static volume does so only on the
// exponential curve; the linear one keeps streaming zeros. A static signal of 0 silences the
// output even while the volume streams. With both inputs static the product 0.3 * 0.5 = 0.15 is
// held.
const state_case kStateCases[] = {
    {"static signal 0, streaming volume", ug_vca::CURVE_EXP, false, 0.0f, true, 0.8f, ST_STATIC, true, 0.0f},
    {"streaming signal, static volume 0", ug_vca::CURVE_EXP, true, 0.3f, false, 0.0f, ST_STATIC, true, 0.0f},
    {"static negative volume, exponential", ug_vca::CURVE_EXP, true, 0.3f, false, -0.2f, ST_STATIC, true,
     0.0f},
    {"static negative volume, linear, keeps streaming", ug_vca::CURVE_LINEAR, true, 0.3f, false, -0.2f,
     ST_RUN, false, 0.0f},
    {"static linear 0 sleeps", ug_vca::CURVE_LINEAR, true, 0.3f, false, 0.0f, ST_STATIC, true, 0.0f},
    {"both static", ug_vca::CURVE_LINEAR, false, 0.3f, false, 0.5f, ST_STATIC, true, 0.5f},
    {"streaming linear volume", ug_vca::CURVE_LINEAR, true, 0.3f, true, -0.5f, ST_RUN, false, 0.0f},
};

class VcaStates : public ::testing::TestWithParam<state_case> {};

TEST_P(VcaStates, OutputStateAndSleep) {
    const state_case& c = GetParam();
    TestGraph g(64);
    auto* m = g.Add(new ug_vca());
    m->GetPlug(ug_vca::PN_CURVE)->EnumValue() = c.curve;
    // Plain copies, so that the streaming lambdas below can capture the numbers by value.
    const float sig = c.signal, vol = c.volume;
    if (c.stream_signal)
        g.Stream(m, ug_vca::PN_SIGNAL, [sig](int64_t) { return sig; });
    else
        g.Static(m, ug_vca::PN_SIGNAL, sig);
    if (c.stream_volume)
        g.Stream(m, ug_vca::PN_VOLUME, [vol](int64_t) { return vol; });
    else
        g.Static(m, ug_vca::PN_VOLUME, vol);
    auto* sink = g.Sink(m, ug_vca::PN_OUT);
    g.Start();
    g.Run(4);
    // Must stop the test here, because calling back() on an empty list is undefined behaviour.
    ASSERT_FALSE(sink->states.empty()) << c.what;
    EXPECT_EQ(sink->states.back().state, c.out_state) << c.what;
    EXPECT_EQ(g.InRunList(m), !c.sleeps) << c.what;
    // Sample 200 lies in the fourth block, so for a sleeping module this also checks that the
    // output buffer still holds the right value after processing has stopped.
    EXPECT_NEAR(sink->samples[200], sig * c.gain, 1e-6f) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, VcaStates, ::testing::ValuesIn(kStateCases));

// With the volume static, no new volume value arrives to trigger a fresh gain, so the curve event
// itself must do it. The curve is not set at the start, and sample 149 shows that the module then
// plays the exponential gain.
TEST(Vca, CurveChangeWithStaticVolumeRecomputesTheGainAtOnce) {
    TestGraph g(64);
    auto* m = g.Add(new ug_vca());
    g.Stream(m, ug_vca::PN_SIGNAL, Wave);
    g.Static(m, ug_vca::PN_VOLUME, 0.5f);
    auto* sink = g.Sink(m, ug_vca::PN_OUT);
    g.Start();
    g.Run(2);
    // Time 150 falls inside the third block, which covers samples 128 to 191, so the change has to
    // split that block: 149 keeps the old gain and 150 already has the new one.
    g.SetPin(m, ug_vca::PN_CURVE, 150, int16_t{ug_vca::CURVE_LINEAR});
    g.Run(2);
    EXPECT_NEAR(sink->samples[149] / Wave(149), ug_vca::ExponentialGain(0.5f), 1e-5f);
    EXPECT_NEAR(sink->samples[150] / Wave(150), 0.5f, 1e-5f);
}

// ---- Pan ----

struct pan_case {
    const char* what;
    int16_t law;
    float pan;
    // Expected channel gains at full volume; the test multiplies them by the volume gain.
    float left, right;  // before the volume gain
};

// Pan runs from -0.5 (left) to 0.5 (right) and is limited beyond that, so -0.9 acts like -0.5.
// Under law 0 the right gain is pan + 0.5 and the left is the rest: 0.25 gives 0.75 and 0.25. Laws
// 1 and 2 keep the sum of the squared gains at 1, hence 0.7071 on both sides at the centre.
const pan_case kPanCases[] = {
    {"equal intensity, centre", 0, 0.0f, 0.5f, 0.5f},
    {"equal power, centre", 1, 0.0f, 0.70710677f, 0.70710677f},
    {"square root, centre", 2, 0.0f, 0.70710677f, 0.70710677f},
    {"equal power, -5 V", 1, -0.5f, 1.0f, 0.0f},
    {"square root, +5 V", 2, 0.5f, 0.0f, 1.0f},
    {"equal intensity, beyond -5 V", 0, -0.9f, 1.0f, 0.0f},
    {"equal intensity, +2.5 V", 0, 0.25f, 0.25f, 0.75f},
};

class PanLaws : public ::testing::TestWithParam<std::tuple<pan_case, bool>> {};

TEST_P(PanLaws, GainsFollowTheLawAndTheVolume) {
    const auto& [c, streaming] = GetParam();
    TestGraph g(64);
    auto* m = g.Add(new ug_pan());
    m->GetPlug(ug_pan::PN_LAW)->EnumValue() = c.law;
    g.Stream(m, ug_pan::PN_INPUT, Wave);
    const float p = c.pan;
    if (streaming)
        g.Stream(m, ug_pan::PN_PAN, [p](int64_t) { return p; });
    else
        g.Static(m, ug_pan::PN_PAN, p);
    FeedPinDefaults(g, m);  // Volume 8 V
    auto* left = g.Sink(m, ug_pan::PN_LEFT);
    auto* right = g.Sink(m, ug_pan::PN_RIGHT);
    g.Start();
    g.Run(3);
    const float vg = ug_pan::VolumeGain(0.8f);
    // Ties the gain at 8 V to a number of its own. Without this, the two checks below would accept
    // whatever VolumeGain returned, since the expected values use it too.
    EXPECT_NEAR(vg, 0.4084f, 2e-4f);
    EXPECT_NEAR(left->samples[130], Wave(130) * c.left * vg, 1e-6f) << c.what;
    EXPECT_NEAR(right->samples[130], Wave(130) * c.right * vg, 1e-6f) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, PanLaws,
                         ::testing::Combine(::testing::ValuesIn(kPanCases), ::testing::Bool()));

// Has the same end points as the VCA's CURVE_DB: unity at 10 V, exact silence at or below 0 and
// for NaN, and about 88 at 20 V.
TEST(PanVolume, FollowsTheDecibelLaw) {
    EXPECT_NEAR(ug_pan::VolumeGain(1.0f), 1.0f, 1e-6f);
    EXPECT_EQ(ug_pan::VolumeGain(0.0f), 0.0f);
    EXPECT_EQ(ug_pan::VolumeGain(-0.4f), 0.0f);
    EXPECT_EQ(ug_pan::VolumeGain(kNaN), 0.0f);
    EXPECT_NEAR(ug_pan::VolumeGain(2.0f), 87.99f, 0.05f);
}

// A volume of 0 makes the pan position irrelevant, so the module may report both outputs static
// and leave the run list although the input and the pan keep streaming.
TEST(Pan, StaticZeroVolumeMakesBothOutputsStaticWhilePanStreams) {
    TestGraph g(64);
    auto* m = g.Add(new ug_pan());
    g.Stream(m, ug_pan::PN_INPUT, Wave);
    g.Stream(m, ug_pan::PN_PAN, [](int64_t t) { return (t % 10) * 0.1f - 0.5f; });
    g.Static(m, ug_pan::PN_VOLUME, 0.0f);
    auto* left = g.Sink(m, ug_pan::PN_LEFT);
    auto* right = g.Sink(m, ug_pan::PN_RIGHT);
    g.Start();
    g.Run(4);
    EXPECT_EQ(left->states.back().state, ST_STATIC);
    EXPECT_EQ(right->states.back().state, ST_STATIC);
    EXPECT_EQ(left->samples[200], 0.0f);
    EXPECT_FALSE(g.InRunList(m));
}

TEST(Pan, FadeLawChangeWithStaticControlsRecomputesBothGains) {
    TestGraph g(64);
    auto* m = g.Add(new ug_pan());
    m->GetPlug(ug_pan::PN_LAW)->EnumValue() = 0;
    g.Stream(m, ug_pan::PN_INPUT, Wave);
    g.Static(m, ug_pan::PN_PAN, 0.0f);
    g.Static(m, ug_pan::PN_VOLUME, 1.0f);
    auto* left = g.Sink(m, ug_pan::PN_LEFT);
    g.Start();
    g.Run(2);
    // Neither pan nor volume moves, so only this event can cause new gains. A volume of 1.0 has
    // unity gain, which leaves the law's own centre gain visible: 0.5 up to sample 149 and 0.7071
    // from 150.
    g.SetPin(m, ug_pan::PN_LAW, 150, int16_t{1});
    g.Run(2);
    EXPECT_NEAR(left->samples[149], Wave(149) * 0.5f, 1e-6f);
    EXPECT_NEAR(left->samples[150], Wave(150) * 0.70710677f, 1e-6f);
}

TEST(Pan, StreamingVolumeAboveTenVoltsKeepsRising) {
    TestGraph g(64);
    auto* m = g.Add(new ug_pan());
    m->GetPlug(ug_pan::PN_LAW)->EnumValue() = 0;
    g.Static(m, ug_pan::PN_INPUT, 0.01f);
    g.Static(m, ug_pan::PN_PAN, -0.5f);
    g.Stream(m, ug_pan::PN_VOLUME, [](int64_t) { return 2.0f; });
    auto* left = g.Sink(m, ug_pan::PN_LEFT);
    g.Start();
    g.Run(2);
    // Pan at -5 V sends everything left, so the output is 0.01 * 87.99 = 0.8799. A gain that
    // stopped at 10 V would leave only 0.01.
    EXPECT_NEAR(left->samples[100], 0.8799f, 5e-4f);
    EXPECT_EQ(left->states.back().state, ST_RUN);
}

// ---- Quantiser ----

struct quantise_case {
    float in_volts, step_volts, out_volts;
};

class QuantiserCases : public ::testing::TestWithParam<std::tuple<quantise_case, bool, bool>> {};

// Halves go towards plus infinity, not away from zero: 0.25 V with a step of 0.5 V gives 0.5 V,
// but -0.25 V gives 0 V. A step of zero or less leaves the input as it was. Each case runs with
// all four mixes of static and streaming pins, and one streaming pin is enough to keep the module
// running.
TEST_P(QuantiserCases, RoundsToTheNearestStepHalvesUp) {
    const auto& [c, stream_in, stream_step] = GetParam();
    TestGraph g(64);
    auto* m = g.Add(new ug_quantiser());
    const float x = c.in_volts / 10, s = c.step_volts / 10;
    if (stream_in)
        g.Stream(m, 0, [x](int64_t) { return x; });
    else
        g.Static(m, 0, x);
    if (stream_step)
        g.Stream(m, 1, [s](int64_t) { return s; });
    else
        g.Static(m, 1, s);
    auto* sink = g.Sink(m, 2);
    g.Start();
    g.Run(3);
    EXPECT_NEAR(sink->samples[100] * 10, c.out_volts, 1e-5f) << c.in_volts << " step " << c.step_volts;
    EXPECT_EQ(g.InRunList(m), stream_in || stream_step);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuantiserCases,
    ::testing::Combine(::testing::Values(quantise_case{0.449f, 1, 0}, quantise_case{0.5f, 1, 1},
                                         quantise_case{3.7f, 1, 4}, quantise_case{-0.6f, 1, -1},
                                         quantise_case{0.25f, 0.5f, 0.5f}, quantise_case{-0.25f, 0.5f, 0},
                                         quantise_case{1.2345f, 0, 1.2345f},
                                         quantise_case{1.2345f, -2, 1.2345f}),
                       ::testing::Bool(), ::testing::Bool()));

// Dividing by a step of 0 or NaN would put infinity or NaN on the output. The step of 1e-12 checks
// the other end: 0.123456 / 1e-12 is about 1.2e11, far beyond a 32-bit integer, so the result must
// stay right for huge step counts.
TEST(Quantiser, StepsOfZeroNegativeOrNaNCountAsTheSmallestStep) {
    for (float step : {0.0f, -1.0f, kNaN, 1e-12f}) {
        const float q = ug_quantiser::Quantise(0.123456f, step);
        EXPECT_NEAR(q, 0.123456f, 1e-7f) << step;
        EXPECT_TRUE(std::isfinite(q)) << step;
    }
}

// ---- Rectifier ----

TEST(Rectifier, AbsoluteValueWithPositiveZero) {
    TestGraph g(64);
    auto* m = g.Add(new ug_rectifier());
    g.Stream(m, 0, [](int64_t t) { return t % 3 == 0 ? -0.3f : (t % 3 == 1 ? 0.2f : -0.0f); });
    auto* sink = g.Sink(m, 1);
    g.Start();
    g.Run(2);
    EXPECT_EQ(sink->samples[99], 0.3f);
    EXPECT_EQ(sink->samples[100], 0.2f);
    // Compares the bits because -0.0f == 0.0f is true for floats, so an ordinary check would miss
    // a sign bit left set.
    EXPECT_EQ(std::bit_cast<uint32_t>(sink->samples[101]), 0u);
}

// The single value has to be rectified and announced before the module sleeps; sample 150, in the
// third block, shows that it is still held.
TEST(Rectifier, StaticInputGivesStaticOutputAndSleeps) {
    TestGraph g(64);
    auto* m = g.Add(new ug_rectifier());
    g.Static(m, 0, -0.3f);
    auto* sink = g.Sink(m, 1);
    g.Start();
    g.Run(3);
    EXPECT_EQ(sink->samples[150], 0.3f);
    EXPECT_EQ(sink->states.back().state, ST_STATIC);
    EXPECT_FALSE(g.InRunList(m));
}

}  // namespace
