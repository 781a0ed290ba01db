// "Float Adder2" and "MIDI Adder2": sums of 2 to 16 lines in every mix of stopped, static and
// streaming inputs, routine choice, sleeping, and MIDI merged in time order.

#include <gtest/gtest.h>

#include <random>

#include "modules/signal/ug_adder2.h"
#include "modules/signal/ug_adder_midi.h"
#include "support/TestGraph.h"

namespace {

enum input_kind { STOPPED = 0, STATIC = 1, STREAMING = 2 };

// Values are multiples of 1/64 so that every summation order gives the same exact result.
float StaticValue(int k) {
    return static_cast<float>((k * 5) % 17 - 8) / 64.0f;
}
float StreamValue(int k, int64_t t) {
    return static_cast<float>((t * 7 + k * 13) % 32 - 16) / 64.0f;
}

struct adder_run {
    TestGraph g{64};
    ug_adder2* adder = nullptr;
    test_sink* sink = nullptr;
};

void BuildAdder(adder_run& r, const std::vector<input_kind>& kinds) {
    r.adder = r.g.Add(new ug_adder2());
    for (size_t k = 0; k < kinds.size(); ++k) {
        auto* s = r.g.Add(new test_source());
        s->sort_order = r.adder->sort_order + 1;
        const int ki = static_cast<int>(k);
        if (kinds[k] == STREAMING) s->StreamAt(0, [ki](int64_t t) { return StreamValue(ki, t); });
        if (kinds[k] == STATIC) s->StaticAt(0, StaticValue(ki));
        if (kinds[k] == STOPPED) s->Silent(StaticValue(ki));
        ASSERT_TRUE(r.adder->AddInputFrom(s->GetPlug(0)));
    }
    r.sink = r.g.Sink(r.adder, ug_adder2::PN_OUT);
    r.g.Start();
    r.g.Run(3);
}

float Expected(const std::vector<input_kind>& kinds, int64_t t) {
    float sum = 0.0f;
    for (size_t k = 0; k < kinds.size(); ++k)
        sum += kinds[k] == STREAMING ? StreamValue(static_cast<int>(k), t) : StaticValue(static_cast<int>(k));
    return sum;
}

void CheckAdder(const std::vector<input_kind>& kinds) {
    adder_run r;
    BuildAdder(r, kinds);
    ASSERT_EQ(r.adder->PlugCount(), static_cast<int32_t>(kinds.size()) + 1);
    bool any_stream = false, any_static = false;
    for (auto k : kinds) {
        any_stream |= k == STREAMING;
        any_static |= k == STATIC;
    }
    std::string what;
    for (auto k : kinds) what += "xSR"[k];
    // With every input stopped nothing was ever announced: the adder has not summed yet.
    for (int64_t t : {0, 1, 17, 63, 64, 100, 191})
        ASSERT_EQ(r.sink->samples[t], any_stream || any_static ? Expected(kinds, t) : 0.0f)
            << what << " t=" << t;
    if (any_stream || any_static) {
        ASSERT_FALSE(r.sink->states.empty()) << what;
        EXPECT_EQ(r.sink->states.back().state, any_stream ? ST_RUN : ST_STATIC) << what;
    }
    if (any_stream || any_static) {
        EXPECT_EQ(r.g.InRunList(r.adder), any_stream) << what;
    }
}

TEST(FloatAdder2, EveryMixOfInputStatesUpToFourInputs) {
    for (int n = 2; n <= 4; ++n) {
        int combos = 1;
        for (int i = 0; i < n; ++i) combos *= 3;
        for (int c = 0; c < combos; ++c) {
            std::vector<input_kind> kinds;
            for (int i = 0, x = c; i < n; ++i, x /= 3) kinds.push_back(static_cast<input_kind>(x % 3));
            CheckAdder(kinds);
        }
    }
}

TEST(FloatAdder2, RandomMixesUpToSixteenInputs) {
    std::mt19937 rng(7);
    for (int n = 5; n <= 16; ++n) {
        for (int rep = 0; rep < 12; ++rep) {
            std::vector<input_kind> kinds;
            for (int i = 0; i < n; ++i) kinds.push_back(static_cast<input_kind>(rng() % 3));
            CheckAdder(kinds);
        }
        CheckAdder(std::vector<input_kind>(n, STREAMING));
        CheckAdder(std::vector<input_kind>(n, STATIC));
    }
}

TEST(FloatAdder2, RoutineFollowsTheConstantSum) {
    struct routine_case {
        const char* what;
        std::vector<float> statics;  // plus one streaming input
        bool adds_constant;
    } cases[] = {
        {"0.2 + 0.3 folded into the constant", {0.2f, 0.3f}, true},
        {"0.25 - 0.25 = 0: plain sum", {0.25f, -0.25f}, false},
    };
    for (const auto& c : cases) {
        TestGraph g(64);
        auto* adder = g.Add(new ug_adder2());
        for (float v : c.statics) {
            auto* s = g.Add(new test_source());
            s->sort_order = adder->sort_order + 1;
            s->StaticAt(0, v);
            adder->AddInputFrom(s->GetPlug(0));
        }
        auto* st = g.Add(new test_source());
        st->sort_order = adder->sort_order + 1;
        st->StreamAt(0, [](int64_t t) { return t * 0.001f; });
        adder->AddInputFrom(st->GetPlug(0));
        auto* sink = g.Sink(adder, 0);
        g.Start();
        g.Run(2);
        EXPECT_EQ(adder->AddsConstant(), c.adds_constant) << c.what;
        EXPECT_EQ(adder->StreamingCount(), 1) << c.what;
        EXPECT_EQ(sink->states.back().state, ST_RUN) << c.what;
        const float constant = c.statics[0] + c.statics[1];
        EXPECT_FLOAT_EQ(sink->samples[100], constant + 100 * 0.001f) << c.what;
    }
}

TEST(FloatAdder2, AllStaticSleepsThenWakesWhenAnInputStartsStreaming) {
    TestGraph g(64);
    auto* adder = g.Add(new ug_adder2());
    auto* a = g.Add(new test_source());
    auto* b = g.Add(new test_source());
    for (auto* s : {a, b}) s->sort_order = adder->sort_order + 1;
    a->StaticAt(0, 0.25f);
    b->StaticAt(0, 0.5f);
    b->StreamAt(250, [](int64_t t) { return static_cast<float>(t); });
    adder->AddInputFrom(a->GetPlug(0));
    adder->AddInputFrom(b->GetPlug(0));
    auto* sink = g.Sink(adder, 0);
    g.Start();
    g.Run(2);
    EXPECT_FALSE(g.InRunList(adder));
    EXPECT_EQ(sink->states.back().state, ST_STATIC);
    g.Run(3);
    EXPECT_TRUE(g.InRunList(adder));
    EXPECT_EQ(sink->samples[249], 0.75f);
    EXPECT_EQ(sink->samples[250], 250.25f);
    EXPECT_EQ(sink->states.back().time, 250);
    EXPECT_EQ(sink->states.back().state, ST_RUN);
}

TEST(FloatAdder2, EachFurtherLineGetsItsOwnCopyOfIn) {
    TestGraph g(64);
    auto* adder = g.Add(new ug_adder2());
    std::vector<test_source*> sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(g.Add(new test_source()));
        adder->AddInputFrom(sources.back()->GetPlug(0));
    }
    ASSERT_EQ(adder->PlugCount(), 4);
    for (int i = 1; i < 4; ++i) {
        const UPlug* p = adder->GetPlug(i);
        EXPECT_EQ(p->direction, UPlug::DR_IN);
        EXPECT_EQ(p->datatype, UPlug::DT_AUDIO);
        EXPECT_TRUE(p->flags & UPlug::kMultiInput);
        ASSERT_EQ(p->connections.size(), 1u);
        EXPECT_EQ(p->connections.front()->from, sources[i - 1]->GetPlug(0));
    }
}

// ---- MIDI Adder2 ----

TEST(MidiAdder2, MergesSeveralLinesInTimeOrderUnchanged) {
    TestGraph g(64);
    auto* adder = g.Add(new ug_adder_midi());
    auto* a = g.Add(new test_midi_source());
    auto* b = g.Add(new test_midi_source());
    for (auto* s : {a, b}) {
        s->sort_order = adder->sort_order + 1;
        TestGraph::Connect(s, 0, adder, ug_adder_midi::PN_IN);
    }
    auto* sink = g.Add(new test_midi_sink());
    TestGraph::Connect(adder, ug_adder_midi::PN_OUT, sink, 0);

    a->SendAt(5, {0x90, 60, 100});
    b->SendAt(7, {0x95, 61, 90});
    a->SendAt(70, {0x80, 60, 0});
    b->SendAt(70, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    b->SendAt(200, {0xF8});
    g.Start();
    g.Run(4);

    struct expect_msg {
        int64_t time;
        std::vector<uint8_t> bytes;
    } expected[] = {
        {5, {0x90, 60, 100}}, {7, {0x95, 61, 90}},
        {70, {0x80, 60, 0}},  {70, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {200, {0xF8}},
    };
    ASSERT_EQ(sink->messages.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(sink->messages[i].time, expected[i].time) << i;
        EXPECT_EQ(sink->messages[i].bytes, expected[i].bytes) << i;
    }
    EXPECT_FALSE(g.InRunList(adder));
}

}  // namespace
