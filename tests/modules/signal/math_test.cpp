// The two-input arithmetic modules: results in volts for every input state, division by zero,
// the zero-makes-static rule of the multipliers, and the held value of static inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/USampBlock.h"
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

// ---- Shared output blocks ----
//
// The arithmetic modules stream through blocks they share with other modules (see
// TlAudioMaster::ShareOutputBlocks). A graph of them must sound exactly as it does with every
// output in its own block, through every change of input state: streaming, a static value
// (the module holds it and sleeps, in its own block, where its readers take it again when
// their other input changes), a static 0 on a multiplier, streaming again; with fan-out
// across two chains, a module reading two shared outputs and a reader that runs before the
// module it reads; and with host blocks that cut the sub-block grid.

struct sharing_case {
    const char* what;
    int32_t host_block;  // what the sub-block size is chosen from
    int32_t run_block;   // the blocks actually run
};

const sharing_case kSharingCases[] = {
    {"one sub-block per block", 64, 64},
    {"four sub-blocks per block", 512, 512},
    {"blocks that cut the grid", 1024, 100},
};

struct sharing_graph {
    std::vector<test_sink*> sinks;
    std::vector<ug_base*> modules;  // the arithmetic modules, in run order
};

sharing_graph BuildSharingGraph(TestGraph& g) {
    sharing_graph r;
    auto wave = [](float f, float phase) {
        return [f, phase](int64_t t) { return 0.4f * std::sin(f * static_cast<float>(t) + phase); };
    };
    // A reader ordered level with the module it reads and run before it, so it reads the
    // previous pass's samples: that output must keep its own block.
    auto* early_reader = g.Add(new ug_multiplier());
    g.Static(early_reader, ug_math_base::PN_IN2, 0.6f);
    auto* early_owner = g.Add(new ug_multiplier());
    g.Stream(early_owner, ug_math_base::PN_IN1, wave(0.09f, 0.7f));
    g.Static(early_owner, ug_math_base::PN_IN2, 0.9f);
    early_reader->sort_order = early_owner->sort_order;
    TestGraph::Connect(early_owner, ug_math_base::PN_OUT, early_reader, ug_math_base::PN_IN1);
    // Chain one: a source that streams, holds values (0 among them) and streams again.
    auto* m1 = g.Add(new ug_multiplier());
    auto* src1 = g.Stream(m1, ug_math_base::PN_IN1, wave(0.05f, 0.0f));
    src1->StaticAt(200, 0.3f);
    src1->StreamAt(450, wave(0.07f, 1.0f));
    src1->StaticAt(700, 0.0f);
    src1->StreamAt(900, wave(0.11f, 2.0f));
    src1->StaticAt(1250, 0.2f);
    // Its level: held, then streaming, then a held 0 (the multiplier's own static 0), then
    // held, so from 1300 on m1 holds a value and sleeps.
    auto* level = g.Static(m1, ug_math_base::PN_IN2, 0.9f);
    level->StreamAt(300, wave(0.013f, 0.5f));
    level->StaticAt(1100, 0.0f);
    level->StaticAt(1300, 0.5f);
    // Chain two runs beside it; its input stops and streams again while m1 holds 0 and while
    // m1 sleeps, so n2 takes m1's value again from m1's block then.
    auto* n1 = g.Add(new ug_multiplier());
    auto* src2 = g.Stream(n1, ug_math_base::PN_IN1, wave(0.03f, 0.3f));
    src2->StaticAt(1180, 0.15f);
    src2->StreamAt(1230, wave(0.04f, 0.2f));
    src2->StaticAt(1500, 0.25f);
    src2->StreamAt(1600, wave(0.02f, 0.1f));
    g.Static(n1, ug_math_base::PN_IN2, 0.8f);
    auto* m2 = g.Add(new ug_math_div());
    TestGraph::Connect(m1, ug_math_base::PN_OUT, m2, ug_math_base::PN_IN1);
    g.Static(m2, ug_math_base::PN_IN2, 0.5f);
    // m1 also feeds chain two; n2 reads two shared outputs.
    auto* n2 = g.Add(new ug_math_sub());
    TestGraph::Connect(n1, ug_math_base::PN_OUT, n2, ug_math_base::PN_IN1);
    TestGraph::Connect(m1, ug_math_base::PN_OUT, n2, ug_math_base::PN_IN2);
    auto* m3 = g.Add(new ug_math_mult());
    TestGraph::Connect(m2, ug_math_base::PN_OUT, m3, ug_math_base::PN_IN1);
    TestGraph::Connect(n2, ug_math_base::PN_OUT, m3, ug_math_base::PN_IN2);
    auto* n3 = g.Add(new ug_multiplier());
    TestGraph::Connect(n2, ug_math_base::PN_OUT, n3, ug_math_base::PN_IN1);
    g.Static(n3, ug_math_base::PN_IN2, 0.7f);
    // Four outputs alive at once after all that, so every block freed before (m1's among
    // them) is streamed through again while m1 sleeps.
    std::vector<ug_base*> firsts, seconds;
    for (int i = 0; i < 4; ++i) {
        firsts.push_back(g.Add(new ug_multiplier()));
        g.Stream(firsts.back(), ug_math_base::PN_IN1, wave(0.1f + 0.01f * static_cast<float>(i), 0.0f));
        g.Static(firsts.back(), ug_math_base::PN_IN2, 0.9f);
    }
    for (int i = 0; i < 4; ++i) {
        seconds.push_back(g.Add(new ug_multiplier()));
        TestGraph::Connect(firsts[static_cast<std::size_t>(i)], ug_math_base::PN_OUT, seconds.back(),
                           ug_math_base::PN_IN1);
        g.Static(seconds.back(), ug_math_base::PN_IN2, 0.9f);
    }
    // The sinks read only the chains' last outputs, which keep their own blocks.
    r.sinks = {g.Sink(m3, ug_math_base::PN_OUT), g.Sink(n3, ug_math_base::PN_OUT),
               g.Sink(early_reader, ug_math_base::PN_OUT)};
    for (ug_base* m : seconds) r.sinks.push_back(g.Sink(m, ug_math_base::PN_OUT));
    r.modules = {m1, n1, m2, n2, m3, n3, early_owner};
    return r;
}

class SharedBlocks : public ::testing::TestWithParam<sharing_case> {};

TEST_P(SharedBlocks, GraphSoundsAsWithOwnBlocks) {
    const sharing_case& c = GetParam();
    std::vector<std::vector<float>> heard[2];
    for (int share = 0; share < 2; ++share) {
        TestGraph g(c.host_block);
        g.Master().SetSharesOutputBlocks(share == 1);
        sharing_graph s = BuildSharingGraph(g);
        g.Start();
        g.Run(1800 / c.run_block + 1, c.run_block);
        for (test_sink* sink : s.sinks) heard[share].push_back(sink->samples);
        if (share == 1) {
            // These outputs are read only by arithmetic modules that run after them.
            for (int i = 0; i < 4; ++i)
                EXPECT_NE(s.modules[static_cast<std::size_t>(i)]->GetPlug(ug_math_base::PN_OUT)->shared_block,
                          nullptr)
                    << c.what << ": module " << i;
            EXPECT_EQ(s.modules.back()->GetPlug(ug_math_base::PN_OUT)->shared_block, nullptr) << c.what;
        }
    }
    ASSERT_EQ(heard[0].size(), heard[1].size());
    for (std::size_t k = 0; k < heard[0].size(); ++k) {
        ASSERT_GE(heard[0][k].size(), 1800u) << c.what;
        ASSERT_EQ(heard[0][k].size(), heard[1][k].size()) << c.what;
        for (std::size_t t = 0; t < heard[0][k].size(); ++t) {
            // Bit for bit: NaN never occurs here, so == is exact.
            ASSERT_EQ(heard[1][k][t], heard[0][k][t]) << c.what << ": sink " << k << " at " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SharedBlocks, ::testing::ValuesIn(kSharingCases));

// A long chain passes its signal through two blocks in turn, not one per stage; an output
// read by a module that may not read a shared block (here the test sink) keeps its own.
TEST(SharedBlocksChain, StagesTakeTurnsOnTwoBlocks) {
    TestGraph g(64);
    std::vector<ug_base*> chain;
    for (int i = 0; i < 12; ++i) {
        auto* m = g.Add(new ug_multiplier());
        if (i == 0) {
            g.Stream(m, ug_math_base::PN_IN1, [](int64_t t) { return 0.001f * static_cast<float>(t % 100); });
        } else {
            TestGraph::Connect(chain.back(), ug_math_base::PN_OUT, m, ug_math_base::PN_IN1);
        }
        g.Static(m, ug_math_base::PN_IN2, 1.0f);  // 10 V: the product in volts is the input
        chain.push_back(m);
    }
    auto* sink = g.Sink(chain.back(), ug_math_base::PN_OUT);
    g.Start();
    g.Run(4);
    std::vector<const USampBlock*> blocks;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        UPlug* out = chain[i]->GetPlug(ug_math_base::PN_OUT);
        ASSERT_NE(out->shared_block, nullptr) << i;
        EXPECT_EQ(out->GetSampleBlock(), out->shared_block) << i;  // streaming: in the shared one
        if (std::find(blocks.begin(), blocks.end(), out->shared_block) == blocks.end())
            blocks.push_back(out->shared_block);
    }
    EXPECT_EQ(blocks.size(), 2u);
    EXPECT_EQ(chain.back()->GetPlug(ug_math_base::PN_OUT)->shared_block, nullptr);
    for (int64_t t : {0, 1, 63, 64, 200, 255})
        EXPECT_FLOAT_EQ(sink->samples[static_cast<std::size_t>(t)], 0.001f * static_cast<float>(t % 100)) << t;
}

// A chain whose source stops streaming leaves the shared blocks stage by stage in one pass:
// the stages' outputs have no blocks of their own, so each holds its value in the shared block
// for its reader's state change and then sleeps, while a second chain streams through the same
// blocks. A later change of the last stage's other input recomputes from the value its input
// took then, not from the block; the chain streams again and leaves again.
TEST(SharedBlocksChain, StagesLeaveTogetherWithoutBlocksOfTheirOwn) {
    auto ramp = [](int64_t t) { return 0.001f * static_cast<float>(t % 97); };
    std::vector<float> heard[2][2];
    for (int share = 0; share < 2; ++share) {
        SCOPED_TRACE(share);
        TestGraph g(64);
        g.Master().SetSharesOutputBlocks(share == 1);
        std::vector<ug_base*> first, second;
        test_source* gain = nullptr;
        for (std::vector<ug_base*>* chain : {&first, &second}) {
            for (int i = 0; i < 10; ++i) {
                auto* m = g.Add(new ug_multiplier());
                if (i == 0) {
                    test_source* src = g.Stream(m, ug_math_base::PN_IN1, ramp);
                    if (chain == &first) {
                        src->StaticAt(200, 0.25f);
                        src->StreamAt(500, ramp);
                        src->StaticAt(600, 0.125f);
                    }
                } else {
                    TestGraph::Connect(chain->back(), ug_math_base::PN_OUT, m, ug_math_base::PN_IN1);
                }
                test_source* level = g.Static(m, ug_math_base::PN_IN2, 1.0f);
                if (chain == &first && i == 9) gain = level;
                chain->push_back(m);
            }
        }
        gain->StaticAt(800, 0.5f);  // two sub-blocks after the chain's last stage slept
        test_sink* sinks[2] = {g.Sink(first.back(), ug_math_base::PN_OUT), g.Sink(second.back(), ug_math_base::PN_OUT)};
        g.Start();
        if (share == 1) {
            for (std::size_t i = 0; i + 1 < first.size(); ++i)
                EXPECT_TRUE(first[i]->GetPlug(ug_math_base::PN_OUT)->HasNoOwnBlock()) << i;
            EXPECT_FALSE(first.back()->GetPlug(ug_math_base::PN_OUT)->HasNoOwnBlock());
        }
        g.Run(7);  // to 448: the first chain held 0.25 from 200 and sleeps
        for (std::size_t i = 0; i < first.size(); ++i) EXPECT_FALSE(g.InRunList(first[i])) << i;
        for (ug_base* m : second) EXPECT_TRUE(g.InRunList(m));
        g.Run(8);  // to 960
        for (std::size_t i = 0; i < first.size(); ++i) EXPECT_FALSE(g.InRunList(first[i])) << i;
        const std::vector<float>& a = sinks[0]->samples;
        ASSERT_GE(a.size(), 960u);
        for (int64_t t : {0, 50, 199}) EXPECT_EQ(a[t], ramp(t)) << t;
        for (int64_t t : {200, 300, 499}) EXPECT_EQ(a[t], 0.25f) << t;
        for (int64_t t : {500, 560, 599}) EXPECT_EQ(a[t], ramp(t)) << t;
        for (int64_t t : {600, 799}) EXPECT_EQ(a[t], 0.125f) << t;
        for (int64_t t : {800, 959}) EXPECT_EQ(a[t], 0.0625f) << t;
        for (int k = 0; k < 2; ++k) heard[share][k] = sinks[k]->samples;
    }
    for (int k = 0; k < 2; ++k) EXPECT_EQ(heard[1][k], heard[0][k]) << k;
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
