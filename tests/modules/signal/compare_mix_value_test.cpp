// "Comparator", "X-Mix", "Fixed Values" and "FloatToVolts".

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/LookupTable.h"
#include "modules/signal/ug_comparator.h"
#include "modules/signal/ug_cross_fade.h"
#include "modules/signal/ug_fixed_values.h"
#include "modules/signal/ug_float_to_volts.h"
#include "support/TestGraph.h"

namespace {

// ---- Comparator ----

struct compare_case {
    const char* what;
    // In graph units, where 1.0 is 10 V, unlike the two output levels, which are given in volts.
    float a, b;
    double hi, lo;  // volts
    float expected;
};

// High needs A strictly above B, so equal inputs give low, and so does NaN, for which the
// comparison is false. The levels are divided by 10 on their way out, so 5.0 V becomes 0.5. The
// 1.5 V row checks that this ends on exactly the float 0.15f.
const compare_case kCompareCases[] = {
    {"equal inputs give low", 0.8f, 0.8f, 5.0, -5.0, -0.5f},
    {"A above B gives high", 0.81f, 0.8f, 5.0, -5.0, 0.5f},
    {"A below B gives low", -0.1f, 0.0f, 5.0, -5.0, -0.5f},
    {"NaN gives low", std::numeric_limits<float>::quiet_NaN(), 0.0f, 5.0, -5.0, -0.5f},
    {"hi 1.5 V rounded to float", 0.9f, 0.0f, 1.5, -5.0, 0.15f},
};

class ComparatorCases : public ::testing::TestWithParam<std::tuple<compare_case, bool, bool>> {};

// Sample 5 checks the very first block and sample 150 the third. With both inputs static the
// module is asleep by then, so its first result has to remain in the buffer.
TEST_P(ComparatorCases, OutputsHiOrLo) {
    const auto& [c, stream_a, stream_b] = GetParam();
    TestGraph g(64);
    auto* m = g.Add(new ug_comparator());
    m->GetPlug(ug_comparator::PN_HI)->DoubleValue() = c.hi;
    m->GetPlug(ug_comparator::PN_LO)->DoubleValue() = c.lo;
    const float a = c.a, b = c.b;
    if (stream_a)
        g.Stream(m, 0, [a](int64_t) { return a; });
    else
        g.Static(m, 0, a);
    if (stream_b)
        g.Stream(m, 1, [b](int64_t) { return b; });
    else
        g.Static(m, 1, b);
    auto* sink = g.Sink(m, ug_comparator::PN_OUT);
    g.Start();
    g.Run(3);
    EXPECT_EQ(sink->samples[5], c.expected) << c.what;
    EXPECT_EQ(sink->samples[150], c.expected) << c.what;
    EXPECT_EQ(g.InRunList(m), stream_a || stream_b) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, ComparatorCases,
                         ::testing::Combine(::testing::ValuesIn(kCompareCases), ::testing::Bool(),
                                            ::testing::Bool()));

// Odd samples are high and even ones low, so 99 and 101 show the high level on either side of the
// change at 100. Time 100 lies inside the second block, so the new level must apply partway
// through it. Sample 100 is even and shows that the low level is untouched.
TEST(Comparator, NewOutputValueTakesEffectFromTheNextStretch) {
    TestGraph g(64);
    auto* m = g.Add(new ug_comparator());
    m->GetPlug(ug_comparator::PN_HI)->DoubleValue() = 5.0;
    m->GetPlug(ug_comparator::PN_LO)->DoubleValue() = -5.0;
    g.Stream(m, 0, [](int64_t t) { return t % 2 ? 1.0f : -1.0f; });
    g.Static(m, 1, 0.0f);
    auto* sink = g.Sink(m, ug_comparator::PN_OUT);
    g.Start();
    g.Run(1);
    g.SetPin(m, ug_comparator::PN_HI, 100, 2.0);
    g.Run(2);
    EXPECT_EQ(sink->samples[99], 0.5f);
    EXPECT_EQ(sink->samples[101], 0.2f);
    EXPECT_EQ(sink->samples[100], -0.5f);
}

// ---- X-Mix ----

struct mix_case {
    const char* what;
    int16_t law;
    float mix;
    float gain_a, gain_b;
};

// The mix is turned into a position p = 0.5 - mix, limited to 0..1, so positive values favour A.
// Under the linear law, +2.5 V gives p = 0.25 and the gains 0.75 for A and 0.25 for B, while +8 V
// gives p = -0.3, which is limited to 0 and leaves A alone. The other laws raise the middle to
// 0.7071 so that the power stays even.
const mix_case kMixCases[] = {
    {"linear at 0 V", 0, 0.0f, 0.5f, 0.5f},
    {"sine law at 0 V: +3 dB", 1, 0.0f, 0.70710677f, 0.70710677f},
    {"square-root law at 0 V: +3 dB", 2, 0.0f, 0.70710677f, 0.70710677f},
    {"linear at +5 V: A only", 0, 0.5f, 1.0f, 0.0f},
    {"linear at -5 V: B only", 0, -0.5f, 0.0f, 1.0f},
    {"sine law at +5 V", 1, 0.5f, 1.0f, 0.0f},
    {"sine law at -5 V", 1, -0.5f, 0.0f, 1.0f},
    {"+8 V limited like +5 V", 0, 0.8f, 1.0f, 0.0f},
    {"-8 V limited like -5 V, square root", 2, -0.8f, 0.0f, 1.0f},
    {"linear at +2.5 V", 0, 0.25f, 0.75f, 0.25f},
};

class CrossFadeCases : public ::testing::TestWithParam<std::tuple<mix_case, bool>> {};

TEST_P(CrossFadeCases, GainsFollowTheLaw) {
    const auto& [c, stream_mix] = GetParam();
    TestGraph g(64);
    auto* m = g.Add(new ug_cross_fade());
    m->GetPlug(ug_cross_fade::PN_LAW)->EnumValue() = c.law;
    // Different sizes and signs, so that swapped gains would show: the linear law at +5 V must
    // give 0.3, and a swap would give -0.2.
    const float a = 0.3f, b = -0.2f;
    g.Stream(m, ug_cross_fade::PN_A, [a](int64_t) { return a; });
    g.Static(m, ug_cross_fade::PN_B, b);
    if (stream_mix)
        g.Stream(m, ug_cross_fade::PN_MIX, [v = c.mix](int64_t) { return v; });
    else
        g.Static(m, ug_cross_fade::PN_MIX, c.mix);
    auto* sink = g.Sink(m, ug_cross_fade::PN_OUT);
    g.Start();
    g.Run(2);
    // With a streaming mix under the linear law only the output below is checked, not the gains
    // the module reports.
    if (!stream_mix || c.law != 0) {
        EXPECT_FLOAT_EQ(m->GainA(), c.gain_a) << c.what;
        EXPECT_FLOAT_EQ(m->GainB(), c.gain_b) << c.what;
    }
    EXPECT_NEAR(sink->samples[70], c.gain_a * a + c.gain_b * b, 1e-6f) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, CrossFadeCases,
                         ::testing::Combine(::testing::ValuesIn(kMixCases), ::testing::Bool()));

// Neither A nor B moves, yet the output does, so a streaming mix alone must keep the module in the
// run list and its output marked as running.
TEST(CrossFade, StreamingMixWithStaticInputsStreams) {
    TestGraph g(64);
    auto* m = g.Add(new ug_cross_fade());
    m->GetPlug(ug_cross_fade::PN_LAW)->EnumValue() = 0;
    g.Static(m, ug_cross_fade::PN_A, 0.4f);
    g.Static(m, ug_cross_fade::PN_B, -0.4f);
    g.Stream(m, ug_cross_fade::PN_MIX, [](int64_t t) { return (t % 11) * 0.1f - 0.5f; });
    auto* sink = g.Sink(m, ug_cross_fade::PN_OUT);
    g.Start();
    g.Run(4);
    EXPECT_TRUE(g.InRunList(m));
    EXPECT_EQ(sink->states.back().state, ST_RUN);
    for (int64_t t = 0; t < 256; ++t) {
        // Same position formula as the module, limited in case rounding carries the ends of the
        // sweep just past 0 or 1. The sweep takes 11 samples: the first has p = 1 and gives B
        // alone, -0.4, the sixth has p = 0.5 and gives 0, and the last gives A alone, 0.4.
        const float p = std::fmin(std::fmax(0.5f - ((t % 11) * 0.1f - 0.5f), 0.0f), 1.0f);
        ASSERT_NEAR(sink->samples[t], (1 - p) * 0.4f + p * -0.4f, 1e-6f) << t;
    }
}

// Equal inputs make the law visible as a change in level. Linear gains add up to 1 and give 0.4,
// while 0.7071 twice gives about 0.566. The module is asleep when the event is posted, so the
// event must wake it, and exactly at sample 200.
TEST(CrossFade, AllStaticSleepsAndLawChangeRecomputes) {
    TestGraph g(64);
    auto* m = g.Add(new ug_cross_fade());
    m->GetPlug(ug_cross_fade::PN_LAW)->EnumValue() = 0;
    g.Static(m, ug_cross_fade::PN_A, 0.4f);
    g.Static(m, ug_cross_fade::PN_B, 0.4f);
    g.Static(m, ug_cross_fade::PN_MIX, 0.0f);
    auto* sink = g.Sink(m, ug_cross_fade::PN_OUT);
    g.Start();
    g.Run(2);
    EXPECT_FALSE(g.InRunList(m));
    EXPECT_FLOAT_EQ(sink->samples[100], 0.4f);
    g.SetPin(m, ug_cross_fade::PN_LAW, 200, int16_t{1});
    g.Run(2);
    EXPECT_FLOAT_EQ(sink->samples[199], 0.4f);
    EXPECT_FLOAT_EQ(sink->samples[200], 0.4f * 2 * 0.70710677f);
}

TEST(CrossFade, LawTablesAreTheInstancesSharedTables) {
    TestGraph g(64);
    auto* m = g.Add(new ug_cross_fade());
    g.Start();
    ULookup* sine = nullptr;
    ULookup* sqrt_table = nullptr;
    // Another module of the same instance asking by name gets the filled tables.
    ug_base probe;
    // A bare module with nothing but its master set is enough to look up tables, because they are
    // found through the master and their name.
    probe.master = &g.Master();
    probe.GetSharedFloatTable(u"Sin Equal Power Curve", sine, -1);
    probe.GetSharedFloatTable(u"Equal Power Curve", sqrt_table, -1);
    // Stops here if a table has not been filled, because its values are read below.
    ASSERT_TRUE(sine->built && sqrt_table->built);
    ASSERT_EQ(sine->size, ug_cross_fade::kTableSize);
    EXPECT_FLOAT_EQ(sine->values[512], 1.0f);
    // Position 128 of 512 is 0.25, whose square root is 0.5. This also tells the two tables apart,
    // so a mixed-up name would be noticed.
    EXPECT_FLOAT_EQ(sqrt_table->values[128], 0.5f);
    (void)m;

    // A second instance has tables of its own; an X-Mix there fills them again.
    TestGraph other(64);
    other.Add(new ug_cross_fade());
    other.Start();
    ULookup* other_sine = nullptr;
    ug_base other_probe;
    other_probe.master = &other.Master();
    other_probe.GetSharedFloatTable(u"Sin Equal Power Curve", other_sine, -1);
    // The first graph is still alive at this point, so two different addresses really mean two
    // separate tables.
    EXPECT_NE(other_sine, sine);
    EXPECT_TRUE(other_sine->built);
}

// Positions below 0 read the first entry and those above 1 read entry 512. NaN must be caught
// before the position becomes an index, because converting NaN to an integer is undefined in C++.
// Inside the range, 0.25 lands on entry 128 of the square-root table.
TEST(CrossFade, TableReadStaysInsideForAnyPosition) {
    TestGraph g(64);
    g.Add(new ug_cross_fade());
    g.Start();
    ug_base probe;
    probe.master = &g.Master();
    ULookup* sine = nullptr;
    ULookup* sqrt_table = nullptr;
    ug_cross_fade::BuildLawTables(&probe, sine, sqrt_table);
    const float* t = sine->values.get();
    EXPECT_EQ(ug_cross_fade::ReadTable(t, -3.0f), t[0]);
    EXPECT_EQ(ug_cross_fade::ReadTable(t, std::numeric_limits<float>::quiet_NaN()), t[0]);
    EXPECT_EQ(ug_cross_fade::ReadTable(t, 7.0f), t[512]);
    EXPECT_FLOAT_EQ(ug_cross_fade::ReadTable(sqrt_table->values.get(), 0.25f), 0.5f);
}

// ---- Fixed Values ----

TEST(FixedValues, AnnouncesEveryOutputAtOpenAndNeverRuns) {
    TestGraph g(64);
    auto* m = g.Add(new ug_fixed_values());
    EXPECT_EQ(m->PlugCount(), 0);  // the listed pin is only the pattern of the document's plugs
    // Creates the outputs that a document would otherwise supply, in order, so they become pins 0
    // and 1. The text is in volts and must reach the output as a tenth of that: "2.5" becomes
    // 0.25.
    for (float v : {0.25f, -0.5f}) {
        UPlug* p = UPlug::ConstructDynamic(m, UPlug::DR_OUT, UPlug::DT_AUDIO);
        m->AddPlug(p);
        p->AllocateStorage();
        p->ParseValueText(v == 0.25f ? u"2.5" : u"-5");
    }
    auto* s0 = g.Sink(m, 0);
    auto* s1 = g.Sink(m, 1);
    g.Start();
    g.Run(3);
    EXPECT_FALSE(g.InRunList(m));
    // Exactly one report is allowed: the value is announced once at the start, and nothing may
    // repeat it in the three blocks that follow.
    ASSERT_EQ(s0->states.size(), 1u);
    EXPECT_EQ(s0->states[0].state, ST_STATIC);
    EXPECT_EQ(s0->samples[100], 0.25f);
    EXPECT_EQ(s1->samples[100], -0.5f);
}

// ---- FloatToVolts ----

struct ftv_graph {
    TestGraph g;
    ug_float_to_volts* m;
    test_sink* sink;
    // Adds the module with its pins taken from the static pin table, then stores the smoothing
    // before Start so that the first input value already meets it. In these tests 0 jumps, 1 ramps
    // over four samples and 2 ramps over a 32nd of a second.
    explicit ftv_graph(int16_t smoothing, float rate = 44100.0f) : g(64, rate) {
        m = new ug_float_to_volts();
        g.AddFromPinTable(m, ug_float_to_volts::PinTable(), ug_float_to_volts::PinCount());
        m->GetPlug(ug_float_to_volts::PN_SMOOTHING)->EnumValue() = smoothing;
        sink = g.Sink(m, ug_float_to_volts::PN_VOLTS_OUT);
    }
};

// There is no earlier value to glide from at time 0, so even sample 0 must hold the full 3.0 / 10
// = 0.3. A ramp from zero would show as a lower first sample.
TEST(FloatToVolts, FirstValueAtTimeZeroJumpsWhateverTheSmoothing) {
    for (int16_t smoothing : {0, 1, 2}) {
        ftv_graph f(smoothing);
        f.g.SetPin(f.m, ug_float_to_volts::PN_FLOAT_IN, 0, 3.0f);
        f.g.Start();
        f.g.Run(2);
        EXPECT_FLOAT_EQ(f.sink->samples[0], 0.3f) << smoothing;
        EXPECT_FLOAT_EQ(f.sink->samples[127], 0.3f) << smoothing;
    }
}

// The first step is taken on the event's own sample, not the one after. Going from 0 to 0.1 in
// four steps of 0.025 therefore reaches the target at sample 103, and 104 checks that it does not
// overshoot.
TEST(FloatToVolts, FastRampsOverFourSamplesNoneJumps) {
    struct ramp_case {
        int16_t smoothing;
        std::vector<float> expected;  // samples 100..104
    } cases[] = {
        {1, {0.025f, 0.05f, 0.075f, 0.1f, 0.1f}},
        {0, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f}},
    };
    for (const auto& c : cases) {
        ftv_graph f(c.smoothing);
        f.g.SetPin(f.m, ug_float_to_volts::PN_FLOAT_IN, 100, 1.0f);
        f.g.Start();
        f.g.Run(3);
        EXPECT_EQ(f.sink->samples[99], 0.0f);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(f.sink->samples[100 + i], c.expected[i]) << c.smoothing << " " << i;
        // Gives the module time to settle. Once the ramp is done it must leave the run list,
        // because no further input will arrive.
        f.g.Run(3);
        EXPECT_FALSE(f.g.InRunList(f.m)) << c.smoothing;
    }
}

TEST(FloatToVolts, SmoothRampLastsOne32ndOfASecond) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        ftv_graph f(2, rate);
        f.g.SetPin(f.m, ug_float_to_volts::PN_FLOAT_IN, 10, -2.0f);
        f.g.Start();
        // The length is cut down to whole samples: 44100 / 32 gives 1378, 48000 gives 1500 and
        // 96000 gives 3000. With the event at sample 10, the last step falls on sample 10 + n - 1.
        const int64_t n = static_cast<int64_t>(rate) / 32;
        // The eight extra blocks cover the late start, the check 50 samples past the end and the
        // time needed to fall asleep. At 44100 this makes 21 + 8 = 29 blocks, or 1856 samples.
        f.g.Run(static_cast<int32_t>(n / 64 + 8));
        // The ramp goes downwards, so one sample before the end it must still be above -0.2; this
        // catches a ramp that is too short.
        EXPECT_GT(f.sink->samples[10 + n - 2], -0.2f) << rate;
        EXPECT_FLOAT_EQ(f.sink->samples[10 + n - 1], -0.2f) << rate;
        EXPECT_FLOAT_EQ(f.sink->samples[10 + n + 50], -0.2f) << rate;
        EXPECT_FALSE(f.g.InRunList(f.m)) << rate;
    }
}

// A voice clone gets its plugs copied from voice 0's; each must feed the clone's own ramp.
TEST(FloatToVolts, VoiceCloneTakesItsOwnInput) {
    ftv_graph f(1);
    auto* clone = f.g.AddClone(f.m);
    ASSERT_EQ(clone->PlugCount(), ug_float_to_volts::PinCount());
    test_sink* clone_sink = f.g.Sink(clone, ug_float_to_volts::PN_VOLTS_OUT);
    // Gives the clone a different smoothing from voice 0, so settings shared by mistake would
    // show. With voice 0's four-sample ramp, the clone's step from 0.2 to 0.4 would read 0.25 at
    // sample 100.
    f.g.SetPin(clone, ug_float_to_volts::PN_SMOOTHING, 0, int16_t{0});
    f.g.SetPin(f.m, ug_float_to_volts::PN_FLOAT_IN, 0, 1.0f);
    f.g.SetPin(clone, ug_float_to_volts::PN_FLOAT_IN, 0, 2.0f);
    f.g.SetPin(clone, ug_float_to_volts::PN_FLOAT_IN, 100, 4.0f);
    f.g.Start();
    f.g.Run(3);
    EXPECT_FLOAT_EQ(f.sink->samples[150], 0.1f);
    EXPECT_FLOAT_EQ(clone_sink->samples[50], 0.2f);
    EXPECT_FLOAT_EQ(clone_sink->samples[100], 0.4f);  // "None" on the clone: no ramp
    // Voice 0 must not move when the clone alone receives a new value at this very sample.
    EXPECT_FLOAT_EQ(f.sink->samples[100], 0.1f);
}

}  // namespace
