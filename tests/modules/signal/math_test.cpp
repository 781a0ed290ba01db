// The two-input arithmetic modules: results in volts for every input state, division by zero,
// the zero-makes-static rule of the multipliers, and the held value of static inputs.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/signal/round_down.h"
#include "modules/signal/ug_math_div.h"
#include "modules/signal/ug_math_mult.h"
#include "modules/signal/ug_math_sub.h"
#include "modules/signal/ug_multiplier.h"
#include "support/TestGraph.h"

namespace {

enum feed { STATIC, STREAM };

struct math_case {
    const char* what;
    ug_base* (*factory)();
    float a, b;
    float expected;
};

const math_case kMathCases[] = {
    {"multiply 5 V x 2 V", &ug_math_mult::CreateInstance, 0.5f, 0.2f, 1.0f},
    {"multiply negative", &ug_math_mult::CreateInstance, -0.5f, 0.2f, -1.0f},
    {"ring modulator 5 V x 2 V", &ug_multiplier::CreateInstance, 0.5f, 0.2f, 0.1f},
    {"level adj 5 V x -2 V", &ug_multiplier::CreateInstance, 0.5f, -0.2f, -0.1f},
    {"divide 5 V / 2 V", &ug_math_div::CreateInstance, 0.5f, 0.2f, 0.25f},
    {"divide by 0", &ug_math_div::CreateInstance, 0.5f, 0.0f, INFINITY},
    {"divide negative by 0", &ug_math_div::CreateInstance, -0.5f, 0.0f, -INFINITY},
    {"subtract", &ug_math_sub::CreateInstance, 0.5f, 0.2f, 0.3f},
    {"subtract negative", &ug_math_sub::CreateInstance, -0.25f, 0.5f, -0.75f},
};

class MathCases : public ::testing::TestWithParam<std::tuple<math_case, feed, feed>> {};

TEST_P(MathCases, ResultInVoltsWhateverStreams) {
    const auto& [c, fa, fb] = GetParam();
    TestGraph g(64);
    ug_base* m = g.Add(c.factory());
    const float a = c.a, b = c.b;
    if (fa == STREAM)
        g.Stream(m, 0, [a](int64_t) { return a; });
    else
        g.Static(m, 0, a);
    if (fb == STREAM)
        g.Stream(m, 1, [b](int64_t) { return b; });
    else
        g.Static(m, 1, b);
    auto* sink = g.Sink(m, ug_math_base::PN_OUT);
    g.Start();
    g.Run(3);
    for (int64_t t : {0, 1, 63, 64, 150}) {
        ASSERT_EQ(sink->samples[t], c.expected) << c.what << " at " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MathCases,
                         ::testing::Combine(::testing::ValuesIn(kMathCases),
                                            ::testing::Values(STATIC, STREAM),
                                            ::testing::Values(STATIC, STREAM)));

// Every output is the stated expression taken exactly and rounded once to float (a value read
// once is rounded to float first where stated). Compared bit for bit over many inputs.
struct exact_case {
    const char* what;
    ug_base* (*factory)();
    feed fa, fb;
    float (*expected)(float a, float b);
};

float exact(long double x) {
    return static_cast<float>(x);
}

const exact_case kExactCases[] = {
    {"multiply, both stream", &ug_math_mult::CreateInstance, STREAM, STREAM,
     [](float a, float b) { return exact(static_cast<long double>(a) * 10.0L * b); }},
    {"multiply, first streams", &ug_math_mult::CreateInstance, STREAM, STATIC,
     [](float a, float b) { return exact(b * (static_cast<long double>(a) * 10.0L)); }},
    {"multiply, second streams", &ug_math_mult::CreateInstance, STATIC, STREAM,
     [](float a, float b) { return exact(a * (static_cast<long double>(b) * 10.0L)); }},
    {"divide, both stream", &ug_math_div::CreateInstance, STREAM, STREAM,
     [](float a, float b) { return exact(static_cast<long double>(a) * 0.1f / b); }},
    {"divide, first streams", &ug_math_div::CreateInstance, STREAM, STATIC,
     [](float a, float b) { return exact(static_cast<long double>(exact(0.1f / static_cast<long double>(b))) * a); }},
    {"divide, second streams", &ug_math_div::CreateInstance, STATIC, STREAM,
     [](float a, float b) { return exact(exact(static_cast<long double>(a) * 0.1f) / static_cast<long double>(b)); }},
    {"level adj, both stream", &ug_multiplier::CreateInstance, STREAM, STREAM,
     [](float a, float b) { return exact(static_cast<long double>(a) * b); }},
    {"level adj, first streams", &ug_multiplier::CreateInstance, STREAM, STATIC,
     [](float a, float b) { return exact(static_cast<long double>(a) * b); }},
    {"level adj, second streams", &ug_multiplier::CreateInstance, STATIC, STREAM,
     [](float a, float b) { return exact(static_cast<long double>(a) * b); }},
    {"subtract, both stream", &ug_math_sub::CreateInstance, STREAM, STREAM,
     [](float a, float b) { return exact(static_cast<long double>(a) - b); }},
    {"subtract, first streams", &ug_math_sub::CreateInstance, STREAM, STATIC,
     [](float a, float b) { return exact(static_cast<long double>(a) - b); }},
    {"subtract, second streams", &ug_math_sub::CreateInstance, STATIC, STREAM,
     [](float a, float b) { return exact(static_cast<long double>(a) - b); }},
};

class ExactCases : public ::testing::TestWithParam<exact_case> {};

TEST_P(ExactCases, EachOutputIsRoundedOnce) {
    const exact_case& c = GetParam();
    // Inputs with full mantissas, so that intermediate roundings would show.
    const auto value_a = [](int64_t t) { return 0.1234567f + static_cast<float>(t) * 0.0078125f * 0.987654f; };
    const auto value_b = [](int64_t t) { return -0.3141593f + static_cast<float>(t) * 0.00390625f * 1.2345678f; };
    constexpr float kStaticA = 0.7777777f, kStaticB = -0.2718282f;
    // Whole sub-blocks, and stretches of 23 samples, which the loops split into groups of
    // samples and a remainder at every offset.
    for (int32_t stretch : {64, 23}) {
        TestGraph g(64);
        ug_base* m = g.Add(c.factory());
        if (c.fa == STREAM)
            g.Stream(m, 0, value_a);
        else
            g.Static(m, 0, kStaticA);
        if (c.fb == STREAM)
            g.Stream(m, 1, value_b);
        else
            g.Static(m, 1, kStaticB);
        auto* sink = g.Sink(m, ug_math_base::PN_OUT);
        g.Start();
        g.Run(256 / stretch + 1, stretch);
        int mismatches = 0;
        for (int64_t t = 0; t < 256; ++t) {
            const float a = c.fa == STREAM ? value_a(t) : kStaticA;
            const float b = c.fb == STREAM ? value_b(t) : kStaticB;
            const float want = c.expected(a, b);
            if (sink->samples[static_cast<size_t>(t)] != want) {
                if (mismatches++ == 0)
                    ADD_FAILURE() << c.what << " at " << t << " (stretches of " << stretch
                                  << "): " << sink->samples[static_cast<size_t>(t)] << " instead of " << want;
            }
        }
        EXPECT_EQ(mismatches, 0) << c.what << ", stretches of " << stretch;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExactCases, ::testing::ValuesIn(kExactCases));

// Which routine runs for each combination of input states.
struct routine_case {
    const char* what;
    ug_base* (*factory)();
    feed fa, fb;
    float a, b;
    process_routine expected;
    int32_t out_state;
};

const routine_case kRoutineCases[] = {
    {"both stream", &ug_math_sub::CreateInstance, STREAM, STREAM, 0.1f, 0.1f,
     static_cast<process_routine>(&ug_math_sub::BothLoop), ST_RUN},
    {"first streams", &ug_math_sub::CreateInstance, STREAM, STATIC, 0.1f, 0.1f,
     static_cast<process_routine>(&ug_math_sub::FirstLoop), ST_RUN},
    {"second streams", &ug_math_sub::CreateInstance, STATIC, STREAM, 0.1f, 0.1f,
     static_cast<process_routine>(&ug_math_sub::SecondLoop), ST_RUN},
    {"divide by static 0: no zero rule", &ug_math_div::CreateInstance, STREAM, STATIC, 0.1f, 0.0f,
     static_cast<process_routine>(&ug_math_div::FirstLoop), ST_RUN},
    {"multiply, static 0 on input 2", &ug_math_mult::CreateInstance, STREAM, STATIC, 0.1f, 0.0f,
     static_cast<process_routine>(&ug_base::SleepWhenIdle), ST_STATIC},
    {"multiply, static 0 on input 1", &ug_math_mult::CreateInstance, STATIC, STREAM, 0.0f, 0.1f,
     static_cast<process_routine>(&ug_base::SleepWhenIdle), ST_STATIC},
    {"ring modulator, static 0 on input 2", &ug_multiplier::CreateInstance, STREAM, STATIC, 0.1f, 0.0f,
     static_cast<process_routine>(&ug_base::SleepWhenIdle), ST_STATIC},
};

class RoutineCases : public ::testing::TestWithParam<routine_case> {};

TEST_P(RoutineCases, ChosenByInputStates) {
    const routine_case& c = GetParam();
    TestGraph g(64);
    ug_base* m = g.Add(c.factory());
    if (c.fa == STREAM)
        g.Stream(m, 0, [a = c.a](int64_t t) { return a + t * 1e-3f; });
    else
        g.Static(m, 0, c.a);
    if (c.fb == STREAM)
        g.Stream(m, 1, [b = c.b](int64_t t) { return b + t * 1e-3f; });
    else
        g.Static(m, 1, c.b);
    auto* sink = g.Sink(m, ug_math_base::PN_OUT);
    g.Start();
    g.Run(1);
    EXPECT_EQ(m->process_function, c.expected) << c.what;
    ASSERT_FALSE(sink->states.empty());
    EXPECT_EQ(sink->states.back().state, c.out_state) << c.what;
    g.Run(1);
    EXPECT_EQ(g.InRunList(m), c.out_state == ST_RUN) << c.what;
    if (c.out_state == ST_STATIC) {
        for (int64_t t = 0; t < 128; ++t) ASSERT_EQ(sink->samples[t], 0.0f) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RoutineCases, ::testing::ValuesIn(kRoutineCases));

// A module that counts how often its arithmetic runs, to see that static inputs compute once.
class counting_sub : public ug_math_sub {
public:
    void ProcessFirstStreaming(int32_t start, int32_t count) override {
        ++calls;
        samples += count;
        ug_math_sub::ProcessFirstStreaming(start, count);
    }
    int calls = 0;
    int samples = 0;
};

TEST(MathBase, BothStaticComputesOneSampleAndHoldsIt) {
    TestGraph g(100);  // sub-blocks of 100
    auto* m = g.Add(new counting_sub());
    g.Static(m, 0, 0.5f);
    g.Static(m, 1, 0.125f);
    auto* sink = g.Sink(m, ug_math_base::PN_OUT);
    g.Start();
    g.Run(3, 30);  // stretches of 30 samples
    EXPECT_EQ(m->calls, 1);
    EXPECT_EQ(m->samples, 1);
    for (int64_t t = 0; t < 90; ++t) ASSERT_EQ(sink->samples[t], 0.375f) << t;
    g.Run(3, 30);
    EXPECT_FALSE(g.InRunList(m));
    EXPECT_EQ(sink->samples[179], 0.375f);
}

// A static input's new value applies from the sample it arrives on, mid-stretch too, while
// the other input streams (each module keeps the static value it was last told).
TEST(MathBase, NewStaticValueAppliesFromItsSample) {
    for (ug_base* (*factory)() : {&ug_multiplier::CreateInstance, &ug_math_sub::CreateInstance,
                                  &ug_math_div::CreateInstance, &ug_math_mult::CreateInstance}) {
        for (int32_t side : {0, 1}) {
            SCOPED_TRACE(side);
            TestGraph g(64);
            ug_base* m = g.Add(factory());
            g.Stream(m, 1 - side, [](int64_t) { return 0.5f; });
            test_source* control = g.Static(m, side, 0.25f);
            control->StaticAt(37, 0.125f);
            control->StaticAt(130, 0.2f);
            auto* sink = g.Sink(m, ug_math_base::PN_OUT);
            g.Start();
            g.Run(4);
            const float at0 = sink->samples[0], at36 = sink->samples[36], at37 = sink->samples[37];
            EXPECT_EQ(at0, at36);
            EXPECT_NE(at36, at37);
            EXPECT_EQ(at37, sink->samples[129]);
            EXPECT_NE(sink->samples[129], sink->samples[130]);
            EXPECT_EQ(sink->samples[130], sink->samples[255]);
        }
    }
}

TEST(MathBase, PolyphonicOnlyWhenBothInputsCarryVoices) {
    for (int mask = 0; mask < 4; ++mask) {
        TestGraph g(64);
        auto* m = g.Add(new ug_math_mult());
        if (mask & 1) m->GetPlug(0)->flags |= UPlug::kPolyArrives;
        if (mask & 2) m->GetPlug(1)->flags |= UPlug::kPolyArrives;
        EXPECT_EQ(m->HasPolyphonicInput(), mask == 3) << mask;
    }
}

}  // namespace

// The vectorisable floor used by "Ceil" and "Floor" gives std::floor's result, sign of zero
// included, across the whole double range.
TEST(FloorOf, SameAsStdFloor) {
    const double kTwo52 = 4503599627370496.0;
    std::vector<double> values = {0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.9999999999999999,
                                  -0.9999999999999999, kTwo52 - 0.5, -(kTwo52 - 0.5), kTwo52, -kTwo52,
                                  kTwo52 + 1.0, 2 * kTwo52 + 2.0, 1e300, -1e300, 5e-324, -5e-324,
                                  INFINITY, -INFINITY};
    for (int i = -2000; i <= 2000; ++i) values.push_back(i * 0.37 + 0.001 * i * i);
    for (double v : values) {
        const double want = std::floor(v), got = FloorOf(v);
        EXPECT_EQ(got, want) << v;
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << v;
    }
    EXPECT_TRUE(std::isnan(FloorOf(NAN)));
}
