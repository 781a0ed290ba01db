#include <gtest/gtest.h>

#include <vector>

#include "engine/smart_output.h"
#include "engine_test_modules.h"
#include "support/AllocationCounter.h"

using namespace tl_test;

namespace {

TEST(PlugState, StreamReportsAndSuppression) {
    struct call {
        int64_t time;
        int32_t state;
        std::size_t events_added;
    };
    engine_rig rig(64);
    auto* src = rig.root->Add(new constant_module(0.f), 5);
    auto* dst = rig.root->Add(new recording_module(), 1);
    dst->AddPlug(UPlug::ConstructDynamic(dst, UPlug::DR_IN, UPlug::DT_AUDIO));
    dst->SetupAudioBuffers();
    UPlug::Connect(src->plugs[0], dst->plugs[0]);
    const call calls[] = {
        {10, ST_STATIC, 1},  // first static report
        {10, ST_STATIC, 0},  // same time: suppressed
        {20, ST_STATIC, 1},  // later: sent
        {30, ST_RUN, 1},     // starts streaming
        {31, ST_RUN, 0},     // already streaming
        {40, ST_STATIC, 1},  // back to static: sent
    };
    for (const call& c : calls) {
        const std::size_t before = dst->EventCount();
        src->plugs[0]->SetState(c.time, c.state);
        EXPECT_EQ(dst->EventCount() - before, c.events_added) << c.time << " " << c.state;
    }
    EXPECT_EQ(dst->LastEvent()->type, UET_EVENT_STREAMING_STOP);
}

// Lines leave both plugs' lists wherever they stand in them, the others keeping their order,
// and an audio input stops reading the block of the output it was cut from.
TEST(PlugConnections, DisconnectTakesTheLineFromBothListsInAnyOrder) {
    struct order {
        const char* name;
        int first, second, third;  // the fan-out lines, in the order they are cut
    };
    const order orders[] = {{"made", 0, 1, 2}, {"reversed", 2, 1, 0}, {"middle first", 1, 0, 2}};
    for (const order& o : orders) {
        SCOPED_TRACE(o.name);
        engine_rig rig(64);
        auto* src = rig.root->Add(new constant_module(0.f), 5);
        auto* dst = rig.root->Add(new recording_module(), 1);
        for (int i = 0; i < 3; ++i) dst->AddPlug(UPlug::ConstructDynamic(dst, UPlug::DR_IN, UPlug::DT_AUDIO));
        dst->SetupAudioBuffers();
        UPlug* out = src->plugs[0];
        std::vector<UConnection*> lines;
        for (int i = 0; i < 3; ++i) lines.push_back(UPlug::Connect(out, dst->plugs[static_cast<size_t>(i)]));
        ASSERT_NE(out->GetSampleBlock(), nullptr);
        std::vector<int> left{0, 1, 2};
        for (const int cut : {o.first, o.second, o.third}) {
            UPlug* input = dst->plugs[static_cast<size_t>(cut)];
            EXPECT_EQ(input->GetSampleBlock(), out->GetSampleBlock());
            UPlug::Disconnect(lines[static_cast<size_t>(cut)]);
            std::erase(left, cut);
            EXPECT_TRUE(input->connections.empty());
            EXPECT_EQ(input->GetSampleBlock(), nullptr);
            ASSERT_EQ(out->connections.size(), left.size());
            const std::vector<UConnection*> now(out->connections.begin(), out->connections.end());
            ASSERT_EQ(now.size(), left.size());
            for (std::size_t k = 0; k < left.size(); ++k) {
                EXPECT_EQ(now[k], lines[static_cast<size_t>(left[k])]);
                EXPECT_EQ(dst->plugs[static_cast<size_t>(left[k])]->GetSampleBlock(), out->GetSampleBlock());
            }
        }
    }
}

TEST(PlugState, StatString) {
    EXPECT_STREQ(GetStatString(0), "ST_STOP");
    EXPECT_STREQ(GetStatString(1), "ST_STATIC");
    EXPECT_STREQ(GetStatString(2), "ST_RUN");
    EXPECT_STREQ(GetStatString(7), "GetStatString ERROR");
}

TEST(SampleBlock, AlignedZeroedAndClipped) {
    USampBlock b(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.GetBlock()) % 16, 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(b.GetBlock()[i], 0.0f);
    b.FillRange(-5, 1000, 1.0f);  // clipped to the block and its slack
    EXPECT_EQ(b.GetBlock()[107], 1.0f);
    b.SetSample(108, 2.0f);  // outside: ignored
}

// Hidden sources go on one holder module in these tests.
ug_base* g_holder = nullptr;
ug_base* Holder(UPlug*, bool) {
    return g_holder;
}

TEST(ValueText, UnconnectedAudioInputGetsHiddenSource) {
    engine_rig rig(64);
    auto* holder = rig.root->Add(new recording_module(), 9);
    holder->flags |= ug_base::kIoModule;
    auto* m = rig.root->Add(new recording_module(), 1);
    m->AddPlug(UPlug::ConstructDynamic(m, UPlug::DR_IN, UPlug::DT_AUDIO));
    m->SetupAudioBuffers();
    g_holder = holder;
    UPlug::hidden_source_owner = &Holder;
    m->plugs[0]->SetValueFromText(u"5");
    UPlug::hidden_source_owner = nullptr;
    ASSERT_EQ(holder->PlugCount(), 1);
    UPlug* source = holder->plugs[0];
    EXPECT_TRUE(m->plugs[0]->IsConnected());
    EXPECT_FALSE(m->plugs[0]->HasLiveConnection());  // fed by the IO module
    EXPECT_TRUE(source->flags & UPlug::kChanged);
    const float* s = m->plugs[0]->GetSamples();
    ASSERT_EQ(s, source->GetSamples());
    for (int i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(s[i], 0.5f);
}

// Audio inputs given values one after the other, as a project's modules are built: inputs with
// the same value share one hidden source (one block), and an input given another value later
// gets a source of its own while the others keep theirs.
TEST(ValueText, AudioInputsWithOneValueShareOneHiddenSource) {
    struct step {
        int input;
        const char16_t* text;
    };
    struct change {
        const char* what;
        std::vector<step> steps;
        int sources;                 // hidden sources the holder ends with
        std::vector<float> samples;  // what each input reads
    };
    const change cases[] = {
        {"one value for all", {{0, u"5"}, {1, u"5"}, {2, u"5"}, {3, u"5"}}, 1, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"two values", {{0, u"5"}, {1, u"2"}, {2, u"5"}, {3, u"2"}}, 2, {0.5f, 0.2f, 0.5f, 0.2f}},
        {"the same value written another way",
         {{0, u"5"}, {1, u"5.0"}, {2, u"5"}, {3, u"5"}},
         1,
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"one input changed after sharing",
         {{0, u"5"}, {1, u"5"}, {2, u"5"}, {3, u"5"}, {1, u"7"}},
         2,
         {0.5f, 0.7f, 0.5f, 0.5f}},
        {"every input changed in turn",
         {{0, u"5"}, {1, u"5"}, {0, u"1"}, {1, u"2"}, {2, u"3"}, {3, u"4"}},
         4,
         {0.1f, 0.2f, 0.3f, 0.4f}},
        {"the last reader of a source changes it in place",
         {{0, u"5"}, {0, u"6"}, {1, u"6"}},
         1,
         {0.6f, 0.6f, 0.0f, 0.0f}},
    };
    for (const change& c : cases) {
        SCOPED_TRACE(c.what);
        engine_rig rig(64);
        auto* holder = rig.root->Add(new recording_module(), 9);
        holder->flags |= ug_base::kIoModule;
        std::vector<recording_module*> readers;
        for (int k = 0; k < 4; ++k) {
            auto* m = rig.root->Add(new recording_module(), 1);
            m->AddPlug(UPlug::ConstructDynamic(m, UPlug::DR_IN, UPlug::DT_AUDIO));
            m->SetupAudioBuffers();
            readers.push_back(m);
        }
        g_holder = holder;
        UPlug::hidden_source_owner = &Holder;
        for (const step& s : c.steps)
            readers[static_cast<std::size_t>(s.input)]->plugs[0]->SetValueFromText(s.text);
        UPlug::hidden_source_owner = nullptr;
        int live = 0;
        for (UPlug* p : holder->plugs) live += p->IsConnected() ? 1 : 0;
        EXPECT_EQ(live, c.sources);
        for (std::size_t k = 0; k < readers.size(); ++k) {
            UPlug* in = readers[k]->plugs[0];
            if (c.samples[k] == 0.0f) {
                EXPECT_FALSE(in->IsConnected()) << "input " << k;
                continue;
            }
            const float* samples = in->GetSamples();
            ASSERT_NE(samples, nullptr) << "input " << k;
            EXPECT_EQ(samples, in->connections.front()->from->GetSamples()) << "input " << k;
            for (int i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(samples[i], c.samples[k]) << "input " << k;
        }
    }
}

// One shared source feeds at most kSharedSourceReaders inputs (a graph torn down line by line
// then stays linear in its size); the next input with the value starts another source.
TEST(ValueText, ASharedHiddenSourceFeedsABoundedNumberOfInputs) {
    engine_rig rig(64);
    auto* holder = rig.root->Add(new recording_module(), 9);
    constexpr int kInputs = 2 * static_cast<int>(UPlug::kSharedSourceReaders) + 2;
    std::vector<recording_module*> readers;
    for (int k = 0; k < kInputs; ++k) {
        auto* m = rig.root->Add(new recording_module(), 1);
        m->AddPlug(UPlug::ConstructDynamic(m, UPlug::DR_IN, UPlug::DT_AUDIO));
        m->SetupAudioBuffers();
        readers.push_back(m);
    }
    g_holder = holder;
    UPlug::hidden_source_owner = &Holder;
    for (recording_module* m : readers) m->plugs[0]->SetValueFromText(u"3");
    UPlug::hidden_source_owner = nullptr;
    ASSERT_EQ(holder->PlugCount(), 3);
    for (UPlug* p : holder->plugs) EXPECT_LE(p->connections.size(), UPlug::kSharedSourceReaders);
    for (recording_module* m : readers) ASSERT_FLOAT_EQ(m->plugs[0]->GetSamples()[63], 0.3f);
}

// A running graph of a source feeding `dst`, and `lone`, an input nobody feeds.
struct text_edit_rig {
    text_edit_rig(int32_t datatype, int32_t lone_datatype) : rig(64) {
        src = rig.root->Add(new recording_module(), 5);
        src->AddPlug(UPlug::ConstructDynamic(src, UPlug::DR_OUT, datatype));
        dst = rig.root->Add(new recording_module(), 1);
        dst->AddPlug(UPlug::ConstructDynamic(dst, UPlug::DR_IN, datatype));
        lone = rig.root->Add(new recording_module(), 1);
        lone->AddPlug(UPlug::ConstructDynamic(lone, UPlug::DR_IN, lone_datatype));
        for (recording_module* m : {src, dst, lone}) {
            m->SetupAllPlugStorage();
            rig.master.RegisterObject(m);
        }
        UPlug::Connect(src->plugs[0], dst->plugs[0]);
        rig.Start();
        rig.master.ProcessBlock(64);
    }
    engine_rig rig;
    recording_module* src;
    recording_module* dst;
    recording_module* lone;
};

TEST(ValueText, RunningGraphCarriesTextToAudioThread) {
    text_edit_rig t(UPlug::DT_FLOAT, UPlug::DT_INT);
    engine_rig& rig = t.rig;
    recording_module *src = t.src, *dst = t.dst, *lone = t.lone;

    dst->plugs[0]->SetValueFromText(u"2.5");  // connected input: goes to its source
    lone->plugs[0]->SetValueFromText(u"42");  // unconnected input while running: no new plug
    // Nothing is touched on the GUI side.
    EXPECT_FLOAT_EQ(src->plugs[0]->FloatValue(), 0.0f);
    EXPECT_EQ(lone->PlugCount(), 1);
    rig.master.ServiceQueues();  // audio thread
    EXPECT_FLOAT_EQ(src->plugs[0]->FloatValue(), 2.5f);
    rig.master.ProcessBlock(64);
    EXPECT_FLOAT_EQ(dst->plugs[0]->FloatValue(), 2.5f);
    EXPECT_EQ(lone->plugs[0]->IntValue(), 42);
    EXPECT_EQ(lone->PlugCount(), 1);
}

TEST(ValueText, LongTextsReachARunningGraphWithoutAllocatingOnTheAudioThread) {
    text_edit_rig t(UPlug::DT_TEXT, UPlug::DT_TEXT);
    engine_rig& rig = t.rig;
    recording_module *src = t.src, *dst = t.dst, *lone = t.lone;

    // File names of the usual maximum length, to a connected and to an unconnected input.
    const std::u16string path(UPlug::kReservedTextChars, u'f');
    const std::u16string other(UPlug::kReservedTextChars - 1, u'g');
    dst->plugs[0]->SetValueFromText(path);
    lone->plugs[0]->SetValueFromText(other);
    for (recording_module* m : {src, dst, lone}) {  // the test modules' own records
        m->calls.reserve(64);
        m->events.reserve(64);
        m->state_changes.reserve(64);
        m->notifies.reserve(64);
    }
    int64_t allocations = 0;
    {
        AllocationCounter counter;
        rig.master.ServiceQueues();  // audio thread
        rig.master.ProcessBlock(64);
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(src->plugs[0]->TextValue(), path);
    EXPECT_EQ(dst->plugs[0]->TextValue(), path);
    EXPECT_EQ(lone->plugs[0]->TextValue(), other);
}

struct smart_rig {
    smart_rig() : rig(64) {
        m = rig.root->Add(new recording_module(), 5);
        m->AddPlug(UPlug::ConstructDynamic(m, UPlug::DR_OUT, UPlug::DT_AUDIO));
        m->SetupAudioBuffers();
        dst = rig.root->Add(new recording_module(), 1);
        dst->AddPlug(UPlug::ConstructDynamic(dst, UPlug::DR_IN, UPlug::DT_AUDIO));
        dst->SetupAudioBuffers();
        UPlug::Connect(m->plugs[0], dst->plugs[0]);
        out.Init(smart_output::kCubic, 4);
        out.Attach(m->plugs[0]);
        bool sleep = true;
        out.Process(0, 64, &sleep);  // the jump to 0 settles
    }
    engine_rig rig;
    recording_module* m;
    recording_module* dst;
    smart_output out;
};

TEST(SmartOutput, RampsReachTargetExactly) {
    struct row {
        int32_t kind, n;
        std::vector<float> first;
    };
    const row rows[] = {
        {smart_output::kCubic, 4, {0.15625f, 0.5f, 0.84375f, 1.0f, 1.0f}},
        {smart_output::kLinear, 4, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}},
        {smart_output::kLinear, 0, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // jump
    };
    for (const row& r : rows) {
        smart_rig s;
        s.out.curve = r.kind;
        const std::size_t before = s.dst->EventCount();
        s.out.SetTarget(1, 1.0f, r.n);
        // A ramp reports streaming; a jump does not.
        EXPECT_EQ(s.dst->EventCount() - before, r.n >= 2 ? 1u : 0u);
        bool sleep = true;
        s.out.Process(0, 8, &sleep);
        EXPECT_FALSE(sleep);
        const float* x = s.m->plugs[0]->GetSamples();
        for (std::size_t i = 0; i < r.first.size(); ++i)
            EXPECT_FLOAT_EQ(x[i], r.first[i]) << r.kind << " " << i;
        EXPECT_TRUE(s.out.IsSettled());
        EXPECT_EQ(s.dst->LastEvent()->type, UET_EVENT_STREAMING_STOP);
        // Settled: fills one whole sub-block, then writes nothing and lets the module sleep.
        s.out.Process(8, 56, &sleep);
        s.out.Process(0, 8, &sleep);
        sleep = true;
        s.out.Process(8, 56, &sleep);
        EXPECT_TRUE(sleep);
        for (int i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(x[i], 1.0f);
        // Same target again: nothing happens.
        const std::size_t events = s.dst->EventCount();
        s.out.SetTarget(0, 1.0f, 4);
        EXPECT_TRUE(s.out.IsSettled());
        EXPECT_EQ(s.dst->EventCount(), events);
    }
}

}  // namespace
