/*
 * Runs small module graphs block by block through an engine rig and checks what the modules saw.
 * Each test builds its own rig, adds modules to its root, calls Start and then moves time on with
 * ProcessBlock, so event times are absolute sample clocks that carry over from block to block. The
 * recording modules log each call's offset and length within the block beside each event's
 * absolute time, which lets the tests compare the two. The last test runs a longer chain and
 * counts heap allocations during processing.
 */
#include <gtest/gtest.h>

#include "engine_test_modules.h"
#include "support/AllocationCounter.h"

using namespace tl_test;

namespace {

// A module with one float input (plug 0) that records calls and events.
recording_module* FloatInputModule(engine_rig& rig) {
    auto* m = rig.root->Add(new recording_module(), 1);
    m->AddPlug(UPlug::ConstructDynamic(m, UPlug::DR_IN, UPlug::DT_FLOAT));
    m->SetupAllPlugStorage();
    return m;
}

TEST(RunLoop, SplitsAtEventAndHandlesEventAtEndInNextCall) {
    engine_rig rig(64);
    auto* m = FloatInputModule(rig);
    rig.Start();
    rig.master.ProcessBlock(64);  // first pass consumes the open event
    m->calls.clear();
    m->events.clear();
    // The clock stands at 64 after the first block, so time 74 is offset 10 of the second block
    // and cuts it into 10 and 54 samples.
    m->AddEvent(64 + 10, UET_NOTE_ON, 1);
    m->AddEvent(128, UET_NOTE_OFF, 2);  // exactly at the end of the next call
    rig.master.ProcessBlock(64);
    ASSERT_EQ(m->calls.size(), 2u);
    EXPECT_EQ(m->calls[0].start, 0);
    EXPECT_EQ(m->calls[0].count, 10);
    EXPECT_EQ(m->calls[1].start, 10);
    EXPECT_EQ(m->calls[1].count, 54);
    ASSERT_EQ(m->events.size(), 1u);
    EXPECT_EQ(m->events[0].time, 74);
    rig.master.ProcessBlock(64);
    ASSERT_EQ(m->events.size(), 2u);
    EXPECT_EQ(m->events[1].type, UET_NOTE_OFF);
    // Time 128 is offset 0 of the third block, so the block is not cut.
    EXPECT_EQ(m->calls[2].count, 64);  // handled before any sample of the call
}

TEST(RunLoop, PinValuesStoredBeforeAnyEventOfTheInstant) {
    engine_rig rig(64);
    auto* m = FloatInputModule(rig);
    m->AddPlug(UPlug::ConstructDynamic(m, UPlug::DR_IN, UPlug::DT_FLOAT));
    m->SetupAllPlugStorage();
    rig.Start();
    rig.master.ProcessBlock(64);
    m->events.clear();
    const float v0 = 0.25f, v1 = 0.75f;
    // Queued in the reverse of the wanted order: the note first, then plug 1, then plug 0, all at
    // time 80.
    m->AddEvent(80, UET_NOTE_ON, 0);
    m->QueuePinEvent(80, 1, UPlug::DT_FLOAT, &v1, 4);
    m->QueuePinEvent(80, 0, UPlug::DT_FLOAT, &v0, 4);
    rig.master.ProcessBlock(64);
    ASSERT_EQ(m->events.size(), 3u);
    for (auto& h : m->events) EXPECT_FLOAT_EQ(h.float_value, 0.25f);  // plug 0 set before the first
    EXPECT_FLOAT_EQ(m->plugs[1]->FloatValue(), 0.75f);
    // Pin events report a static change; the input state then reads ST_STOP.
    ASSERT_EQ(m->state_changes.size(), 2u);
    EXPECT_EQ(m->state_changes[0].type, ST_STATIC);
    EXPECT_EQ(m->plugs[0]->state, ST_STOP);
}

TEST(RunLoop, CallEventRunsRoutine) {
    engine_rig rig(64);
    struct caller : recording_module {
        void Ping() { ++pings; }
        int pings = 0;
    };
    auto* m = rig.root->Add(new caller(), 1);
    rig.Start();
    // The cast from a member of caller to the engine's routine type holds only because the event
    // is queued on a caller object.
    m->AddCallEvent(5, static_cast<call_routine>(&caller::Ping));
    rig.master.ProcessBlock(64);
    EXPECT_EQ(m->pings, 1);
}

TEST(Sleeping, ConstantModuleSleepsKeepsOutputAndWakesAtEvent) {
    engine_rig rig(64);
    auto* c = rig.root->Add(new constant_module(0.5f), 2);
    rig.Start();
    for (int i = 0; i < 3; ++i) rig.master.ProcessBlock(64);
    EXPECT_TRUE(c->wake_pending);
    const int runs = c->runs;
    rig.master.ProcessBlock(64);
    // The sleeping module is not run, yet its output buffer must go on reading 0.5.
    EXPECT_EQ(c->runs, runs);
    const float* s = c->plugs[0]->GetSamples();
    for (int i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(s[i], 0.5f);
    // A pin event wakes it at that time.
    c->ResetSleepCountdown();
    c->SetProcessRoutine(&constant_module::Fill);
    c->AddEvent(rig.master.Clock() + 20, UET_UI_NOTIFY, 0);
    EXPECT_FALSE(c->wake_pending);
    rig.master.ProcessBlock(64);
    EXPECT_GT(c->runs, runs);
}

TEST(Services, DisplayNameAndBlockPosition) {
    engine_rig rig(1024);
    auto* m = rig.root->Add(new recording_module(), 1);
    EXPECT_EQ(m->GetDisplayName(), u"tl_test::recording_module");
    rig.Start();
    rig.master.ProcessBlock(100);
    EXPECT_EQ(m->GetBlockPosition(), 100);
    // A bad plug index throws, while an unknown pin id answers null.
    EXPECT_THROW(m->GetPlug(5), std::invalid_argument);
    EXPECT_EQ(m->FindPlugByPinId(3), nullptr);
}

TEST(AudioThread, EngineOwnPathsDoNotAllocate) {
    engine_rig rig(512);
    // A chain of streaming modules with events, sleeping, waking and parameter pushes.
    auto* c = rig.root->Add(new constant_module(0.1f), 100);
    ug_base* prev = c;
    std::vector<add_one_module*> chain;
    for (int i = 0; i < 20; ++i) {
        auto* a = rig.root->Add(new add_one_module(), 99 - i);
        // The last plug is the output: plug 0 on the constant module, plug 1 on each adder.
        UPlug::Connect(prev->plugs[prev->PlugCount() - 1], a->plugs[0]);
        chain.push_back(a);
        prev = a;
    }
    auto* r = FloatInputModule(rig);
    r->master = &rig.master;
    rig.master.RegisterObject(r);
    rig.Start();
    rig.master.ProcessBlock(512);
    r->PostNotify(1, 0);  // GUI side, outside the counted region
    const float v = 0.5f;
    // The recording module's own logs must not count.
    r->calls.reserve(1000);
    r->events.reserve(1000);
    r->state_changes.reserve(1000);
    r->notifies.reserve(10);
    int64_t allocations = 0;
    {
        AllocationCounter counter;
        for (int block = 0; block < 50; ++block) {
            r->QueuePinEvent(rig.master.Clock() + 7, 0, UPlug::DT_FLOAT, &v, 4);
            r->AddEvent(rig.master.Clock() + 300, UET_NOTE_ON, block);
            chain[5]->plugs[1]->SetState(rig.master.Clock(), block % 2 ? ST_RUN : ST_STATIC);
            rig.master.ServiceQueues();
            rig.master.ProcessBlock(512);
        }
        // Read before the checks below, so what they allocate is not counted.
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(r->notifies.size(), 1u);
    // 0.1 from the constant module plus 1 from each of the 20 adders.
    EXPECT_FLOAT_EQ(chain.back()->plugs[1]->GetSamples()[0], 20.1f);
}

}  // namespace
