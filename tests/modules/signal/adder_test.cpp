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

// The adder against a model of its inputs under every sequence of changes: each input starts
// stopped (a value in its block, never announced) and then turns static (with a value) or
// streaming, several inputs at one instant or apart, across sub-blocks. From the first change
// on, "Out" is streaming while any input streams and static otherwise (announced only at
// change instants), and carries the sum of the inputs' values; before it, nothing is
// announced and the adder has not run.
struct input_change {
    int64_t time;
    int input;
    bool streaming;
};

struct change_sequence {
    std::vector<input_change> changes;
    std::string what;
};

// Runs every sequence on an adder of its own, all in one graph.
void CheckChangeSequences(int inputs, const std::vector<change_sequence>& sequences) {
    TestGraph g(64);
    // Static values differ from change to change, so a value taken from the wrong change shows.
    auto static_value = [](size_t i, int k) { return StaticValue(static_cast<int>(i) * 3 + k + 1); };
    std::vector<ug_adder2*> adders;
    std::vector<test_sink*> sinks;
    for (const change_sequence& sequence : sequences) {
        auto* adder = g.Add(new ug_adder2());
        std::vector<test_source*> sources;
        for (int k = 0; k < inputs; ++k) {
            auto* s = g.Add(new test_source());
            s->sort_order = adder->sort_order + 1;
            s->Silent(StaticValue(k + 20));
            sources.push_back(s);
            ASSERT_TRUE(adder->AddInputFrom(s->GetPlug(0)));
        }
        for (size_t i = 0; i < sequence.changes.size(); ++i) {
            const input_change& c = sequence.changes[i];
            if (c.streaming) {
                const int k = c.input;
                sources[static_cast<size_t>(k)]->StreamAt(c.time, [k](int64_t t) { return StreamValue(k, t); });
            } else {
                sources[static_cast<size_t>(c.input)]->StaticAt(c.time, static_value(i, c.input));
            }
        }
        adders.push_back(adder);
        sinks.push_back(g.Sink(adder, ug_adder2::PN_OUT));
    }
    g.Start();
    g.Run(5);

    for (size_t n = 0; n < sequences.size(); ++n) {
        const std::vector<input_change>& changes = sequences[n].changes;
        const std::string& what = sequences[n].what;
        const test_sink* sink = sinks[n];
        // The model: each input's last change at or before t.
        auto latest = [&](int k, int64_t t) -> const input_change* {
            const input_change* found = nullptr;
            for (const input_change& c : changes)
                if (c.input == k && c.time <= t) found = &c;
            return found;
        };
        auto value_at = [&](int k, int64_t t) {
            const input_change* c = latest(k, t);
            if (c == nullptr) return StaticValue(k + 20);
            if (c->streaming) return StreamValue(k, t);
            return static_value(static_cast<size_t>(c - changes.data()), k);
        };
        auto streaming_at = [&](int64_t t) {
            int streaming = 0;
            for (int k = 0; k < inputs; ++k)
                if (const input_change* c = latest(k, t); c != nullptr && c->streaming) ++streaming;
            return streaming;
        };
        for (const test_sink::state_report& r : sink->states) {
            bool at_change = false;
            for (const input_change& c : changes) at_change |= c.time == r.time;
            EXPECT_TRUE(at_change) << what << " announced at " << r.time;
        }
        for (const input_change& c : changes) {
            const test_sink::state_report* last = nullptr;
            for (const test_sink::state_report& r : sink->states)
                if (r.time <= c.time) last = &r;
            ASSERT_NE(last, nullptr) << what << " nothing announced by " << c.time;
            EXPECT_EQ(last->state, streaming_at(c.time) > 0 ? ST_RUN : ST_STATIC) << what << " t=" << c.time;
        }
        const int64_t first = changes.front().time;
        const int64_t end = 5 * 64;
        for (int64_t t = 0; t < end; ++t) {
            float expected = 0.0f;
            if (t >= first)
                for (int k = 0; k < inputs; ++k) expected += value_at(k, t);
            ASSERT_EQ(sink->samples[static_cast<size_t>(t)], expected) << what << " t=" << t;
        }
        EXPECT_EQ(adders[n]->StreamingInputs(), streaming_at(end)) << what;
    }
}

TEST(FloatAdder2, OutputFollowsEverySequenceOfInputChanges) {
    // Every sequence of three changes over three inputs, each change static or streaming, the
    // second and third at the same instant as the one before or later (within the sub-block or
    // in a later one).
    std::vector<change_sequence> every;
    const int64_t gaps[] = {0, 9, 70};
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 6; ++c)
                for (int64_t g1 : gaps)
                    for (int64_t g2 : gaps) {
                        change_sequence& s = every.emplace_back();
                        int64_t t = 5;
                        for (int step : {a, b, c}) {
                            if (!s.changes.empty()) t += s.changes.size() == 1 ? g1 : g2;
                            s.changes.push_back({t, step / 2, step % 2 == 1});
                        }
                        for (const input_change& ch : s.changes)
                            s.what += std::to_string(ch.time) + ":" + std::to_string(ch.input) + (ch.streaming ? "R " : "S ");
                    }
    CheckChangeSequences(3, every);
    // Longer random sequences over six inputs.
    std::vector<change_sequence> random;
    std::mt19937 rng(11);
    for (int rep = 0; rep < 150; ++rep) {
        change_sequence& s = random.emplace_back();
        s.what = "random " + std::to_string(rep);
        int64_t t = static_cast<int64_t>(rng() % 20);
        for (int i = 0; i < 10; ++i) {
            s.changes.push_back({t, static_cast<int>(rng() % 6), rng() % 2 == 0});
            t += static_cast<int64_t>(rng() % 3 == 0 ? 0 : rng() % 40);
        }
    }
    CheckChangeSequences(6, random);
}

// Every input of a large adder changing at one instant (as at switch-on) costs one look at
// each input, not one look at every input per change; changes spread over a sub-block cost
// one look at each input per instant with a change.
TEST(FloatAdder2, ManyInputsChangingReadEachInputOnce) {
    constexpr int kInputs = 2000;
    TestGraph g(64);
    auto* adder = g.Add(new ug_adder2());
    std::vector<test_source*> sources;
    for (int k = 0; k < kInputs; ++k) {
        auto* s = g.Add(new test_source());
        s->sort_order = adder->sort_order + 1;
        // All at 3; then every other one again, spread over the next sub-block.
        s->StaticAt(3, 0.25f);
        if (k % 2 == 0) s->StaticAt(64 + (k / 2) % 64, 0.5f);
        sources.push_back(s);
        ASSERT_TRUE(adder->AddInputFrom(s->GetPlug(0)));
    }
    auto* sink = g.Sink(adder, ug_adder2::PN_OUT);
    g.Start();
    g.Run(1);
    EXPECT_EQ(sink->samples[10], 0.25f * kInputs);
    EXPECT_EQ(adder->InputsRead(), kInputs);
    g.Run(2);
    EXPECT_EQ(sink->samples[160], 0.25f * kInputs + 0.25f * (kInputs / 2));
    // One look per instant with a change: the 64 instants of the second sub-block.
    EXPECT_EQ(adder->InputsRead(), kInputs + 64 * kInputs);
    EXPECT_EQ(sink->states.back().state, ST_STATIC);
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
