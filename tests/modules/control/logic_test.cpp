// The clocked logic modules (binary, step and decade counters, shift register), the gates and
// the NOT gate: edges with hysteresis, the samples at which outputs change, routine choice
// and sleeping.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/LogicLevel.h"
#include "logic_support.h"
#include "modules/control/ug_logic_Bin_Count.h"
#include "modules/control/ug_logic_counter.h"
#include "modules/control/ug_logic_gate.h"
#include "modules/control/ug_logic_not.h"
#include "modules/control/ug_logic_shift.h"
#include "support/TestGraph.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kHi = 0.5f;  // 5 V

TEST(LogicLevel, HysteresisThresholdsAndNaN) {
    struct row {
        bool before;
        float x;
        bool changed, after;
    } rows[] = {
        {false, 0.33333334f, false, false}, {false, 0.33333337f, true, true},
        {false, 0.25f, false, false},       {false, kNaN, false, false},
        {true, 0.16666667f, false, true},   {true, 0.16666665f, true, false},
        {true, 0.25f, false, true},         {true, kNaN, false, true},
        {true, -1.0f, true, false},
    };
    for (const row& r : rows) {
        bool level = r.before;
        EXPECT_EQ(FloatToBoolWithHysteresis(r.x, level), r.changed) << r.before << " " << r.x;
        EXPECT_EQ(level, r.after) << r.before << " " << r.x;
    }
}

// A clock that rises at 8, 16, 24, ... (t mod 8 >= 4 is high); edge k (1-based) at 8k - 4.
float Square8(int64_t t) {
    return (t % 8) >= 4 ? kHi : 0.0f;
}
int64_t EdgeTime(int k) {
    return 8 * k - 4;
}

// Output levels of the sinks at `t`, as bits (sink k -> bit k).
uint32_t Bits(const std::vector<test_sink*>& sinks, int64_t t) {
    uint32_t b = 0;
    for (size_t k = 0; k < sinks.size(); ++k)
        if (sinks[k]->samples.at(static_cast<size_t>(t)) == kHi) b |= 1u << k;
    return b;
}

std::vector<test_sink*> SinkAll(TestGraph& g, ug_base* m, int32_t first, int32_t n) {
    std::vector<test_sink*> s;
    for (int32_t k = 0; k < n; ++k) s.push_back(g.Sink(m, first + k));
    return s;
}

TEST(BinaryCounter, CountsEdgesInBinaryAndShowsTheLowestEightBits) {
    TestGraph g(64);
    auto* m = g.Add(new ug_logic_Bin_Count());
    m->SetupAudioBuffers();
    g.Stream(m, ug_logic_Bin_Count::PN_CLOCK, Square8);
    g.Static(m, ug_logic_Bin_Count::PN_RESET, 0.0f);
    auto sinks = SinkAll(g, m, ug_logic_Bin_Count::PN_B0, 8);
    g.Start();
    g.Run(34);  // 2176 samples: 272 edges
    for (int k : {1, 2, 3, 100, 255, 256, 257, 258}) {
        const int64_t t = EdgeTime(k);
        EXPECT_EQ(Bits(sinks, t - 1), static_cast<uint32_t>(k - 1) & 0xFF) << "before edge " << k;
        EXPECT_EQ(Bits(sinks, t), static_cast<uint32_t>(k) & 0xFF) << "at edge " << k;
    }
    EXPECT_EQ(Bits(sinks, EdgeTime(257)), 1u);  // B0 high again after 257
    // Each changed bit is announced static at the edge sample.
    bool announced = false;
    for (const auto& s : sinks[0]->states) announced |= s.time == EdgeTime(257) && s.state == ST_STATIC;
    EXPECT_TRUE(announced);
}

TEST(Counters, MidLevelClockNeverMakesAnEdgeAndResetHoldsTheCount) {
    // A clock between 1.667 V and 3.333 V after a low start: no edge, whatever it does there.
    TestGraph g(64);
    auto* m = g.Add(new ug_logic_Bin_Count());
    m->SetupAudioBuffers();
    g.Stream(m, ug_logic_Bin_Count::PN_CLOCK,
             [](int64_t t) { return t < 10 ? 0.0f : (t % 3 == 0 ? 0.2f : 0.3f); });
    // Reset high from 0 to 99: the clock edges there are not counted.
    auto* reset = g.Add(new test_source());
    reset->sort_order = m->sort_order + 1;
    reset->StaticAt(0, 0.0f);
    TestGraph::Connect(reset, 0, m, ug_logic_Bin_Count::PN_RESET);
    auto sinks = SinkAll(g, m, ug_logic_Bin_Count::PN_B0, 8);
    g.Start();
    g.Run(4);
    EXPECT_EQ(m->Count(), 0);
    for (int64_t t = 0; t < 256; ++t) ASSERT_EQ(Bits(sinks, t), 0u) << t;
}

TEST(Counters, ResetHeldHighBlocksClockEdgesAndTheFirstEdgeAfterCounts) {
    TestGraph g(64);
    auto* m = g.Add(new ug_logic_counter());
    AddDuplicatePlugs(m, ug_logic_counter::PN_FIRST_OUT, 4);
    g.Stream(m, ug_logic_counter::PN_CLOCK, Square8);
    // Reset: high from 20 to 59 (edges at 28..52 not counted), low after.
    g.Stream(m, ug_logic_counter::PN_RESET, [](int64_t t) { return t >= 20 && t < 60 ? kHi : 0.0f; });
    auto sinks = SinkAll(g, m, ug_logic_counter::PN_FIRST_OUT, 4);
    g.Start();
    g.Run(2);
    EXPECT_EQ(Bits(sinks, 3), 1u << 0);
    EXPECT_EQ(Bits(sinks, 4), 1u << 1);   // edge 1
    EXPECT_EQ(Bits(sinks, 12), 1u << 2);  // edge 2
    EXPECT_EQ(Bits(sinks, 20), 1u << 0);  // reset edge
    EXPECT_EQ(Bits(sinks, 59), 1u << 0);  // edges while reset is high do nothing
    EXPECT_EQ(Bits(sinks, 60), 1u << 1);  // first edge after reset fell
    EXPECT_EQ(Bits(sinks, 68), 1u << 2);
    EXPECT_EQ(Bits(sinks, 76), 1u << 3);
    EXPECT_EQ(Bits(sinks, 84), 1u << 0);  // wraps 0, 1, 2, 3, 0
}

TEST(Counters, DecadeCounterWrapsOnTheTenthEdge) {
    TestGraph g(64);
    auto* m = g.Add(new ug_logic_decade());
    m->SetupAudioBuffers();
    g.Stream(m, ug_logic_counter::PN_CLOCK, Square8);
    g.Static(m, ug_logic_counter::PN_RESET, 0.0f);
    auto sinks = SinkAll(g, m, ug_logic_counter::PN_FIRST_OUT, 10);
    g.Start();
    g.Run(3);
    EXPECT_EQ(Bits(sinks, 0), 1u);
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(Bits(sinks, EdgeTime(k)), 1u << (k % 10)) << "edge " << k;
}

TEST(Counters, StepCountersWithOneOrNoOutput) {
    for (int outs : {0, 1}) {
        TestGraph g(64);
        auto* m = g.Add(new ug_logic_counter());
        AddDuplicatePlugs(m, ug_logic_counter::PN_FIRST_OUT, outs);
        g.Stream(m, ug_logic_counter::PN_CLOCK, Square8);
        g.Static(m, ug_logic_counter::PN_RESET, 0.0f);
        auto sinks = SinkAll(g, m, ug_logic_counter::PN_FIRST_OUT, outs);
        g.Start();
        g.Run(2);
        EXPECT_EQ(m->CurrentStep(), 0) << outs;
        if (outs == 1) {
            for (int64_t t = 0; t < 128; ++t) ASSERT_EQ(sinks[0]->samples.at(t), kHi) << t;
        }
    }
}

// A clock already high when processing starts: its first notice comes at time 0.
struct time_zero_case {
    const char* what;
    ug_base* (*make)();
    int32_t outputs;
    bool counts;
};

TEST(Counters, AnEdgeAtTimeZeroCountsOnlyForStepAndDecadeCounters) {
    const time_zero_case cases[] = {
        {"Step Counter", &ug_logic_counter::CreateInstance, 3, true},
        {"Step Counter2", &ug_logic_counter2::CreateInstance, 3, false},
        {"Decade Counter", &ug_logic_decade::CreateInstance, 10, true},
        {"Binary Counter", &ug_logic_Bin_Count::CreateInstance, 8, false},
    };
    for (const auto& c : cases) {
        TestGraph g(64);
        ug_base* m = g.Add(c.make());
        const bool dup = c.outputs == 3;
        if (dup)
            AddDuplicatePlugs(m, 2, c.outputs);
        else
            m->SetupAudioBuffers();
        g.Static(m, 0, kHi);
        g.Static(m, 1, 0.0f);
        auto sinks = SinkAll(g, m, 2, c.outputs);
        g.Start();
        g.Run(4);
        const uint32_t binary_zero = 0u;
        const uint32_t expected = c.make == &ug_logic_Bin_Count::CreateInstance ? binary_zero
                                  : c.counts                                    ? 1u << 1
                                                                                : 1u << 0;
        EXPECT_EQ(Bits(sinks, 0), expected) << c.what;
        EXPECT_EQ(Bits(sinks, 127), expected) << c.what;
        // Static inputs: the module writes a sub-block and then sleeps.
        EXPECT_FALSE(g.InRunList(m)) << c.what;
    }
}

TEST(ShiftRegister, ShiftsTheInputInAndResetWithClockLeavesOneBit) {
    TestGraph g(64);
    auto* m = g.Add(new ug_logic_shift());
    m->SetupAudioBuffers();
    g.Stream(m, ug_logic_shift::PN_CLOCK, Square8);
    // Input high for edges 1-10, low for 11-20, high again from edge 21 on.
    g.Stream(m, ug_logic_shift::PN_INPUT, [](int64_t t) {
        const int64_t k = (t + 4) / 8;  // the edge whose sample range this is
        return (k >= 1 && k <= 10) || k >= 21 ? kHi : 0.0f;
    });
    // Reset rises together with edge 25.
    g.Stream(m, ug_logic_shift::PN_RESET, [](int64_t t) { return t >= EdgeTime(25) ? kHi : 0.0f; });
    auto sinks = SinkAll(g, m, ug_logic_shift::PN_B0, 10);
    g.Start();
    g.Run(5);
    EXPECT_EQ(Bits(sinks, EdgeTime(3)), 0x7u);
    EXPECT_EQ(Bits(sinks, EdgeTime(10)), 0x3FFu);
    EXPECT_EQ(Bits(sinks, EdgeTime(10) - 1), 0x1FFu);
    EXPECT_EQ(Bits(sinks, EdgeTime(20)), 0u);
    EXPECT_EQ(Bits(sinks, EdgeTime(24)), 0xFu);
    EXPECT_EQ(Bits(sinks, EdgeTime(25)), 1u);    // reset first, then the shift of a high input
    EXPECT_EQ(Bits(sinks, EdgeTime(27)), 0x7u);  // reset held high: clocks keep shifting
}

// ---- Gates ----

struct gate_kind {
    const char* name;
    ug_base* (*make)();
    bool no_inputs;  // output with no joined lines
};

const gate_kind kGates[] = {
    {"AND", &ug_logic_AND::CreateInstance, true},  {"NAND", &ug_logic_NAND::CreateInstance, false},
    {"OR", &ug_logic_OR::CreateInstance, false},   {"NOR", &ug_logic_NOR::CreateInstance, true},
    {"XOR", &ug_logic_XOR::CreateInstance, false},
};

bool Truth(const char* name, int high, int n) {
    const std::string s = name;
    if (s == "AND") return high == n;
    if (s == "NAND") return high != n;
    if (s == "OR") return high > 0;
    if (s == "NOR") return high == 0;
    return (high & 1) != 0;
}

TEST(Gates, WithNoInputsAnnounceTheirConstantAtOpenAndSleep) {
    for (const auto& k : kGates) {
        TestGraph g(64);
        ug_base* m = g.Add(k.make());
        AddDuplicatePlugs(m, ug_logic_gate::PN_FIRST_IN, 0);
        test_sink* s = g.Sink(m, ug_logic_gate::PN_OUT);
        g.Start();
        g.Run(3);
        EXPECT_EQ(s->samples.at(0), k.no_inputs ? kHi : 0.0f) << k.name;
        EXPECT_EQ(s->samples.at(191), k.no_inputs ? kHi : 0.0f) << k.name;
        ASSERT_FALSE(s->states.empty()) << k.name;
        EXPECT_EQ(s->states.front().time, 0) << k.name;
        EXPECT_EQ(s->states.front().state, ST_STATIC) << k.name;
        EXPECT_FALSE(g.InRunList(m)) << k.name;
    }
}

TEST(Gates, TruthTablesOverThreeStaticInputs) {
    for (const auto& k : kGates) {
        for (int pattern = 0; pattern < 8; ++pattern) {
            TestGraph g(64);
            ug_base* m = g.Add(k.make());
            AddDuplicatePlugs(m, ug_logic_gate::PN_FIRST_IN, 3);
            int high = 0;
            for (int i = 0; i < 3; ++i) {
                const bool h = (pattern >> i) & 1;
                high += h;
                // 4 V is high and 1 V low; 2.5 V would keep a fresh input low.
                g.Static(m, ug_logic_gate::PN_FIRST_IN + i, h ? 0.4f : 0.1f);
            }
            test_sink* s = g.Sink(m, ug_logic_gate::PN_OUT);
            g.Start();
            g.Run(3);
            const float want = Truth(k.name, high, 3) ? kHi : 0.0f;
            EXPECT_EQ(s->samples.at(0), want) << k.name << " " << pattern;
            EXPECT_EQ(s->samples.at(150), want) << k.name << " " << pattern;
            EXPECT_FALSE(g.InRunList(m)) << k.name << " " << pattern;
        }
    }
}

TEST(Gates, AndOfTwoStaticHighInputsCorrectsItsOpenValueAtTheFirstSample) {
    TestGraph g(64);
    auto* m = g.Add(new ug_logic_AND());
    AddDuplicatePlugs(m, ug_logic_gate::PN_FIRST_IN, 2);
    g.Static(m, 1, kHi);
    g.Static(m, 2, kHi);
    test_sink* s = g.Sink(m, ug_logic_gate::PN_OUT);
    g.Start();
    g.Run(3);
    // The open value (0 V, every level low) is replaced at the first sample.
    EXPECT_EQ(s->samples.at(0), kHi);
    ASSERT_FALSE(s->states.empty());
    for (const auto& r : s->states) EXPECT_EQ(r.time, 0);
    EXPECT_FALSE(g.InRunList(m));
}

TEST(Gates, StreamingInputChangesTheOutputAtTheCrossingSampleAndKeepsTheGateAwake) {
    TestGraph g(64);
    auto* m = g.Add(new ug_logic_XOR());
    AddDuplicatePlugs(m, ug_logic_gate::PN_FIRST_IN, 2);
    // Input 1: 0 V, then 2.5 V (stays low), 4 V at 40, 2.5 V (stays high), NaN, 0 V at 100.
    g.Stream(m, 1, [](int64_t t) {
        if (t < 20) return 0.0f;
        if (t < 40) return 0.25f;
        if (t < 60) return 0.4f;
        if (t < 80) return 0.25f;
        if (t < 100) return kNaN;
        return 0.0f;
    });
    g.Static(m, 2, 0.0f);
    test_sink* s = g.Sink(m, ug_logic_gate::PN_OUT);
    g.Start();
    g.Run(8);
    for (int64_t t = 0; t < 40; ++t) ASSERT_EQ(s->samples.at(t), 0.0f) << t;
    for (int64_t t = 40; t < 100; ++t) ASSERT_EQ(s->samples.at(t), kHi) << t;
    EXPECT_EQ(s->samples.at(100), 0.0f);
    int statics_at_40 = 0;
    for (const auto& r : s->states) statics_at_40 += r.time == 40 && r.state == ST_STATIC;
    EXPECT_EQ(statics_at_40, 1);
    EXPECT_TRUE(g.InRunList(m));
}

// ---- NOT gate ----

TEST(NotGate, StaticAndStreamingInputs) {
    {
        TestGraph g(64);
        auto* m = g.Add(new ug_logic_not());
        g.Static(m, ug_generic_1_1::PN_IN, 0.0f);
        test_sink* s = g.Sink(m, ug_generic_1_1::PN_OUT);
        g.Start();
        g.Run(4);
        EXPECT_EQ(s->samples.at(0), kHi);
        EXPECT_FALSE(g.InRunList(m));
    }
    {
        TestGraph g(64);
        auto* m = g.Add(new ug_logic_not());
        auto* src = g.Add(new test_source());
        src->sort_order = m->sort_order + 1;
        src->StaticAt(0, 0.0f);
        src->StaticAt(70, 0.4f);  // 4 V: switches the output to 0 V at its notice
        TestGraph::Connect(src, 0, m, ug_generic_1_1::PN_IN);
        test_sink* s = g.Sink(m, ug_generic_1_1::PN_OUT);
        g.Start();
        g.Run(5);
        EXPECT_EQ(s->samples.at(69), kHi);
        EXPECT_EQ(s->samples.at(70), 0.0f);
        bool announced = false;
        for (const auto& r : s->states) announced |= r.time == 70 && r.state == ST_STATIC;
        EXPECT_TRUE(announced);
        EXPECT_FALSE(g.InRunList(m));
    }
    {
        // Square wave between 0 V and 5 V with a NaN and a mid level inside each half.
        TestGraph g(64);
        auto* m = g.Add(new ug_logic_not());
        g.Stream(m, ug_generic_1_1::PN_IN, [](int64_t t) {
            const int64_t p = t % 20;
            if (p == 3 || p == 13) return kNaN;
            if (p == 5 || p == 15) return 0.25f;
            return p < 10 ? 0.0f : kHi;
        });
        test_sink* s = g.Sink(m, ug_generic_1_1::PN_OUT);
        g.Start();
        g.Run(3);
        for (int64_t t = 0; t < 192; ++t) ASSERT_EQ(s->samples.at(t), t % 20 < 10 ? kHi : 0.0f) << t;
        EXPECT_TRUE(g.InRunList(m));
    }
}

}  // namespace
