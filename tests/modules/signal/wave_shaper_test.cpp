// "WaveShaper" and "WaveShaper2": the curve tables from points and formulas, the table
// lookup with clamping, the rebuild on a new curve text, and the sharing of one table per
// module among its voice clones.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "modules/signal/ug_wave_shaper.h"
#include "support/AllocationCounter.h"
#include "support/TestGraph.h"

namespace {

void SendShape(ug_base* m, int64_t time, const std::u16string& text) {
    m->QueuePinEvent(time, ug_wave_shaper::PN_SHAPE, UPlug::DT_TEXT, text.data(),
                     static_cast<int32_t>(text.size() * sizeof(char16_t)));
}

std::vector<float> PointTable(const std::u16string& text) {
    std::vector<float> t(ug_wave_shaper::kTableSize, -99.0f);
    ug_wave_shaper::BuildTableFromPoints(ug_wave_shaper::ParseCurvePoints(text), t.data());
    return t;
}

// Runs `g` block by block until none of `shapers` awaits a curve from its builder's thread
// (a few milliseconds; at most 10 s), then `after` blocks more.
void RunUntilCurvesReady(TestGraph& g, std::initializer_list<const ug_wave_shaper*> shapers, int32_t after = 2) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto pending = [&] {
        for (const ug_wave_shaper* s : shapers)
            if (s->CurvePending()) return true;
        return false;
    };
    g.Run(1);
    while (pending() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g.Run(1);
    }
    g.Run(after);
}

// A shaper fed by a ramp from -6 V to +6 V over the first 1200 samples. The shape is the
// plug's text when the graph starts (the document's value), and arrives as an event too.
struct ramp_rig {
    explicit ramp_rig(ug_wave_shaper* shaper, const std::u16string& shape) {
        m = g.Add(shaper);
        g.Stream(m, ug_wave_shaper::PN_IN, [](int64_t t) { return In(t); });
        sink = g.Sink(m, ug_wave_shaper::PN_OUT);
        m->GetPlug(ug_wave_shaper::PN_SHAPE)->TextValue() = shape;
        g.Start();
        SendShape(m, 0, shape);
        g.Run(20);
    }
    static float In(int64_t t) { return static_cast<float>(-0.6 + 1.2 * static_cast<double>(t) / 1200.0); }
    TestGraph g{64};
    ug_wave_shaper* m = nullptr;
    test_sink* sink = nullptr;
};

TEST(WaveShaper, DefaultPointsGiveOutputEqualToInputWithinFifteenMillivolts) {
    const std::vector<float> t = PointTable(ug_wave_shaper::kDefaultPoints);
    EXPECT_FLOAT_EQ(t[0], -0.5f);
    EXPECT_NEAR(t[256], 0.0f, 0.0016);
    for (int i = 0; i <= 512; ++i) EXPECT_NEAR(t[i], i / 512.0 - 0.5, 0.0016) << i;  // about 15 mV
    // Entry 512 continues entries 510 and 511 instead of reaching the last point.
    EXPECT_FLOAT_EQ(t[512], 2.0f * t[511] - t[510]);
    EXPECT_NEAR(t[512] * 10.0f, 4.985f, 0.002f);
    EXPECT_EQ(t[513], t[512]);

    ramp_rig r(new ug_wave_shaper(), ug_wave_shaper::kDefaultPoints);
    for (int64_t s = 0; s < 1200; ++s) {
        const float in = ramp_rig::In(s);
        const float expected = std::clamp(in, -0.5f, t[512]);
        ASSERT_NEAR(r.sink->samples.at(s), expected, 0.0016f) << s;
    }
    EXPECT_FLOAT_EQ(r.sink->samples.at(100), t[0]);  // exactly -5 V: entry 0
    EXPECT_FLOAT_EQ(r.sink->samples.at(0), t[0]);    // below -5 V: entry 0
    EXPECT_FLOAT_EQ(r.sink->samples.at(600), t[256]);  // exactly 0 V: entry 256
    EXPECT_FLOAT_EQ(r.sink->samples.at(1199), t[512]);  // above +5 V: entry 512
}

struct points_case {
    const char* what;
    const char16_t* text;
    int entry;
    float value;
};

const points_case kPointCases[] = {
    {"fewer than eleven points: the missing ones write nothing", u"(-5,5)(0,5)", 300, 0.0f},
    {"fewer than eleven points: what they give is written", u"(-5,5)(0,5)", 200, 0.5f},
    {"no text: a table of zeros", u"", 256, 0.0f},
    {"a flat curve", u"(-5,2)(-4,2)(-3,2)(-2,2)(-1,2)(0,2)(1,2)(2,2)(3,2)(4,2)(5,2)", 400, 0.2f},
    {"more than eleven points: the first eleven count",
     u"(-5,1)(-4,1)(-3,1)(-2,1)(-1,1)(0,1)(1,1)(2,1)(3,1)(4,1)(5,1)(6,-9)(7,-9)", 500, 0.1f},
    {"points beyond +5 V stop at the table's end", u"(-5,0)(-4,0)(-3,0)(-2,0)(-1,0)(0,0)(1,0)(2,0)(3,0)(4,0)(99,0)",
     511, 0.0f},
    {"numbers that are not numbers read as 0", u"(-5,nan)(-4,inf)(-3,x)(-2,)(-1)(0,0)(1,0)(2,0)(3,0)(4,0)(5,0)", 128,
     0.0f},
};

class WaveShaperPoints : public ::testing::TestWithParam<points_case> {};

TEST_P(WaveShaperPoints, FillsOnlyTheTableFromWhatTheTextGives) {
    const points_case& c = GetParam();
    const std::vector<float> t = PointTable(c.text);
    EXPECT_NEAR(t[static_cast<std::size_t>(c.entry)], c.value, 1e-5) << c.what;
    for (float v : t) ASSERT_TRUE(std::isfinite(v)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, WaveShaperPoints, ::testing::ValuesIn(kPointCases));

TEST(WaveShaper2, DefaultFormulaAndInvalidFormula) {
    std::vector<float> t(ug_wave_shaper::kTableSize);
    ug_wave_shaper2::BuildTableFromFormula(ug_wave_shaper2::kDefaultFormula, t.data());
    EXPECT_NEAR(t[0] * 10.0, 5.0 * std::sin(-5.0 / 3.141592653589793), 1e-5);
    EXPECT_NEAR(t[0] * 10.0, -4.9989, 1e-4);
    EXPECT_NEAR(t[256], 0.0, 1e-7);

    ramp_rig r(new ug_wave_shaper2(), ug_wave_shaper2::kDefaultFormula);
    EXPECT_NEAR(r.sink->samples.at(0) * 10.0f, -4.9989f, 1e-3f);  // -6 V clamps to -5 V
    EXPECT_NEAR(r.sink->samples.at(600), 0.0f, 1e-4f);             // 0 V

    ramp_rig bad(new ug_wave_shaper2(), u"5 * sin(x/PI) +");
    for (int64_t s = 0; s < 1200; ++s) ASSERT_EQ(bad.sink->samples.at(s), 0.0f) << s;
}

// A new curve sends a static output again: at once for points, once the table is built for
// a formula.
TEST(WaveShaper, ANewCurveReSendsAStaticOutput) {
    struct resend_case {
        bool formula;
        const char16_t* first;
        const char16_t* second;
    } cases[] = {
        {false, ug_wave_shaper::kDefaultPoints,
         u"(-5,5)(-4,4)(-3,3)(-2,2)(-1,1)(0,0)(1,-1)(2,-2)(3,-3)(4,-4)(5,-5)"},
        {true, u"x", u"-x"},
    };
    for (const resend_case& c : cases) {
        TestGraph g(64);
        ug_wave_shaper* m = c.formula ? new ug_wave_shaper2() : new ug_wave_shaper();
        g.Add(m);
        g.Static(m, ug_wave_shaper::PN_IN, 0.2f);  // 2 V
        test_sink* sink = g.Sink(m, ug_wave_shaper::PN_OUT);
        m->GetPlug(ug_wave_shaper::PN_SHAPE)->TextValue() = c.first;
        g.Start();
        SendShape(m, 0, c.first);
        g.Run(4);
        EXPECT_NEAR(sink->samples.at(100), 0.2f, 1e-4f) << c.formula;
        const std::size_t reports = sink->states.size();
        SendShape(m, 300, c.second);
        g.Run(4);
        if (c.formula) {
            RunUntilCurvesReady(g, {m});
        } else {
            EXPECT_NEAR(sink->samples.at(400), -0.2f, 1e-4f);
            EXPECT_EQ(sink->states.back().time, 300);
        }
        EXPECT_NEAR(sink->samples.back(), -0.2f, 1e-4f) << c.formula;
        ASSERT_GT(sink->states.size(), reports) << c.formula;
        EXPECT_EQ(sink->states.back().state, ST_STATIC) << c.formula;
        EXPECT_GE(sink->states.back().time, 300) << c.formula;
        g.Run(4);
        EXPECT_FALSE(g.InRunList(m)) << c.formula;  // asleep again after one static pass
    }
}

TEST(WaveShaper, ClonesShareOneTableAndModulesHaveTheirOwn) {
    TestGraph g(64);
    auto* a = g.Add(new ug_wave_shaper2());
    auto* clone = static_cast<ug_wave_shaper*>(g.AddClone(a));
    auto* b = g.Add(new ug_wave_shaper2());
    for (ug_base* m : std::vector<ug_base*>{a, clone, b}) g.Static(m, ug_wave_shaper::PN_IN, 0.0f);
    g.Start();
    SendShape(a, 0, u"x");
    SendShape(clone, 0, u"x");
    SendShape(b, 0, u"1");
    RunUntilCurvesReady(g, {a, clone, b});
    ASSERT_NE(a->CurveValues(), nullptr);
    EXPECT_EQ(clone->CurveValues(), a->CurveValues());
    EXPECT_NE(b->CurveValues(), a->CurveValues());
    EXPECT_NEAR(a->CurveValues()[400], (400 / 512.0 - 0.5), 1e-6);
    EXPECT_NEAR(b->CurveValues()[400], 0.1, 1e-7);
}

// A formula that is infinite or not a number at some points ("log(0)", "0^-1", overflows)
// leaves 0 there, never an entry that makes the output infinite or NaN.
TEST(WaveShaper2, NonFinitePointsOfAFormulaGiveFiniteOutput) {
    for (const char16_t* formula : {u"10^(x*100)", u"0^-1", u"log(0)", u"log(x)", u"-10^(x*100)*x"}) {
        std::vector<float> t(ug_wave_shaper::kTableSize, -99.0f);
        ug_wave_shaper2::BuildTableFromFormula(formula, t.data());
        for (std::size_t i = 0; i < t.size(); ++i) ASSERT_TRUE(std::isfinite(t[i])) << i;
        ramp_rig r(new ug_wave_shaper2(), formula);
        for (int64_t s = 0; s < 1280; ++s) ASSERT_TRUE(std::isfinite(r.sink->samples.at(s))) << s;
    }
}

// A formula that arrives while the graph runs is built once, on the builder's thread, for
// the module and all its voice clones; the clones play the curve before until it is done,
// then all play the new one. Formulas arriving faster than they are built end on the last.
// (Run under ThreadSanitizer too: the clones read the tables the builder's thread writes.)
TEST(WaveShaper2, NewFormulaIsBuiltOffTheAudioThreadOnceForAllClones) {
    TestGraph g(64);
    auto* a = g.Add(new ug_wave_shaper2());
    std::vector<ug_wave_shaper*> voices{a};
    for (int k = 0; k < 3; ++k) voices.push_back(static_cast<ug_wave_shaper*>(g.AddClone(a)));
    std::vector<test_sink*> sinks;
    for (ug_wave_shaper* v : voices) {
        g.Stream(v, ug_wave_shaper::PN_IN, [](int64_t t) { return 0.3f * std::sin(0.01f * static_cast<float>(t)); });
        sinks.push_back(g.Sink(v, ug_wave_shaper::PN_OUT));
        v->GetPlug(ug_wave_shaper::PN_SHAPE)->TextValue() = u"x";
    }
    g.Start();
    ASSERT_NE(a->Builder(), nullptr);
    EXPECT_EQ(a->Builder()->ThreadBuilds(), 0);  // the graph's own text is built as it opens
    const std::u16string long_formula =
        u"5*sin(x/PI)*cos(x/3)+2*tanh(x/2)-abs(x/10)+sqrt(abs(x))/4-exp(-abs(x))+sin(x*2)/8+cos(x*3)/16+sin(x*5)/32";
    for (ug_wave_shaper* v : voices) SendShape(v, g.Clock() + 10, long_formula);
    RunUntilCurvesReady(g, {voices[0], voices[1], voices[2], voices[3]});
    EXPECT_EQ(a->Builder()->ThreadBuilds(), 1);
    std::vector<float> want(ug_wave_shaper::kTableSize);
    ug_wave_shaper2::BuildTableFromFormula(long_formula, want.data());
    for (ug_wave_shaper* v : voices) {
        EXPECT_EQ(v->CurveValues(), a->CurveValues());
        EXPECT_EQ(v->CurveValues()[100], want[100]);
    }
    // Ten formulas, one per block, without waiting: the last one wins. Handing them over
    // allocates nothing on the audio thread.
    int64_t allocations = 0;
    for (test_sink* s : sinks) s->samples.reserve(s->samples.size() + 64 * 20);  // the sinks' own records
    for (int k = 1; k <= 10; ++k) {
        const std::u16string f = u"x*" + std::u16string(1, static_cast<char16_t>(u'0' + k % 10));
        for (ug_wave_shaper* v : voices) SendShape(v, g.Clock() + 1, k == 10 ? u"-x" : f);
        tl_test::AllocationCounter counter;
        g.Run(1);
        allocations += counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    RunUntilCurvesReady(g, {voices[0], voices[1], voices[2], voices[3]});
    EXPECT_LE(a->Builder()->ThreadBuilds(), 11);
    const int64_t last = static_cast<int64_t>(sinks[0]->samples.size()) - 1;
    const float in = 0.3f * std::sin(0.01f * static_cast<float>(last));
    for (test_sink* s : sinks) EXPECT_NEAR(s->samples.back(), -in, 1e-3f);
}

TEST(WaveShaper, NotANumberInputReadsTheFirstEntry) {
    TestGraph g(64);
    auto* m = g.Add(new ug_wave_shaper());
    g.Stream(m, ug_wave_shaper::PN_IN, [](int64_t) { return std::numeric_limits<float>::quiet_NaN(); });
    test_sink* sink = g.Sink(m, ug_wave_shaper::PN_OUT);
    g.Start();
    SendShape(m, 0, ug_wave_shaper::kDefaultPoints);
    g.Run(2);
    EXPECT_FLOAT_EQ(sink->samples.at(10), -0.5f);
}

}  // namespace
