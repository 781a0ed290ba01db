// The master's run loop calls a module's process routine itself when no event is due in the
// stretch, and goes through RunBlock otherwise. These tests pin down that both ways give the
// same calls, clocks and event handling.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine_test_modules.h"

using namespace tl_test;

namespace {

using call = recording_module::call;

bool SameCalls(const std::vector<call>& got, const std::vector<call>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i].start != want[i].start || got[i].count != want[i].count || got[i].clock != want[i].clock)
            return false;
    }
    return true;
}

std::string Describe(const std::vector<call>& calls) {
    std::string s;
    for (const call& c : calls)
        s += "(" + std::to_string(c.start) + "," + std::to_string(c.count) + "@" + std::to_string(c.clock) +
             ")";
    return s;
}

TEST(RunLoopDirectCall, EventPositionDecidesSplitAndHandling) {
    constexpr int64_t kStretch = 64;  // second pass: clock 64..128
    struct row {
        const char* what;
        bool has_event;
        int64_t time;  // absolute
        std::vector<call> calls;
        std::size_t handled;  // events handled during the pass
    };
    const row rows[] = {
        {"no event", false, 0, {{0, 64, 64}}, 0},
        {"at the start", true, kStretch, {{0, 64, 64}}, 1},
        {"inside", true, kStretch + 10, {{0, 10, 64}, {10, 54, 74}}, 1},
        {"last sample", true, kStretch + 63, {{0, 63, 64}, {63, 1, 127}}, 1},
        {"at the end", true, 2 * kStretch, {{0, 64, 64}}, 0},
        // Only a 64-bit comparison keeps this one out of the stretch (its low 32 bits are 74).
        {"past 2^32", true, (int64_t{1} << 32) + kStretch + 10, {{0, 64, 64}}, 0},
    };
    for (const row& r : rows) {
        engine_rig rig(64);
        auto* m = rig.root->Add(new recording_module(), 1);
        rig.Start();
        rig.master.ProcessBlock(64);  // consumes the open event
        m->calls.clear();
        m->events.clear();
        if (r.has_event) m->AddEvent(r.time, UET_NOTE_ON, 7);
        rig.master.ProcessBlock(64);
        EXPECT_TRUE(SameCalls(m->calls, r.calls)) << r.what << ": " << Describe(m->calls);
        EXPECT_EQ(m->events.size(), r.handled) << r.what;
        EXPECT_EQ(m->clock, 2 * kStretch) << r.what;
        EXPECT_EQ(m->HasEvents(), r.has_event && r.handled == 0) << r.what;
    }
}

// An event sent during the pass by a module that runs earlier is seen by the receiver's
// stretch of the same pass.
TEST(RunLoopDirectCall, EventFromEarlierModuleSplitsReceiverInSamePass) {
    engine_rig rig(64);
    struct sender : ug_base {
        sender() { SetProcessRoutine(&sender::Run); }
        void Run(int32_t, int32_t) {
            if (target != nullptr) target->AddEvent(clock + 10, UET_NOTE_ON, 3);
            target = nullptr;
        }
        ug_base* target = nullptr;
    };
    auto* s = rig.root->Add(new sender(), 9);
    auto* r = rig.root->Add(new recording_module(), 1);
    rig.Start();
    rig.master.ProcessBlock(64);
    r->calls.clear();
    r->events.clear();
    s->target = r;
    rig.master.ProcessBlock(64);
    EXPECT_TRUE(SameCalls(r->calls, {{0, 10, 64}, {10, 54, 74}})) << Describe(r->calls);
    ASSERT_EQ(r->events.size(), 1u);
    EXPECT_EQ(r->events[0].time, 74);
}

// A routine that picks another routine during its run: the new one runs from the next stretch.
TEST(RunLoopDirectCall, RoutineChosenDuringRunTakesEffectNextStretch) {
    engine_rig rig(128);
    struct switcher : recording_module {
        switcher() { SetProcessRoutine(&switcher::First); }
        void First(int32_t start, int32_t count) {
            ++first_runs;
            Record(start, count);
            SetProcessRoutine(&switcher::Second);
        }
        void Second(int32_t start, int32_t count) {
            ++second_runs;
            Record(start, count);
        }
        int first_runs = 0, second_runs = 0;
    };
    auto* m = rig.root->Add(new switcher(), 1);
    rig.Start();
    rig.master.ProcessBlock(128);  // sub-blocks of 128: one stretch
    rig.master.ProcessBlock(128);
    rig.master.ProcessBlock(128);
    EXPECT_EQ(m->first_runs, 1);
    EXPECT_EQ(m->second_runs, 2);
    EXPECT_TRUE(SameCalls(m->calls, {{0, 128, 0}, {0, 128, 128}, {0, 128, 256}})) << Describe(m->calls);
}

// A processor that is not a module is run through its RunBlock, in list order.
TEST(RunLoopDirectCall, ProcessorThatIsNotAModuleGetsRunBlock) {
    std::vector<int> order;
    struct plain_processor : EventProcessor {
        explicit plain_processor(std::vector<int>* o) : log(o) {}
        void RunBlock(int32_t start, int32_t count) override {
            log->push_back(0);
            calls.push_back({start, count, clock});
            clock += count;
        }
        std::vector<int>* log;
        std::vector<call> calls;
    };
    struct tagged : ug_base {
        tagged(std::vector<int>* o, int t) : log(o), tag(t) { SetProcessRoutine(&tagged::Run); }
        void Run(int32_t, int32_t) { log->push_back(tag); }
        std::vector<int>* log;
        int tag;
    };
    engine_rig rig(128);
    rig.root->Add(new tagged(&order, 1), 9);
    rig.root->Add(new tagged(&order, 2), 1);
    plain_processor p(&order);
    p.master = &rig.master;
    p.sort_order = 5;
    rig.Start();
    rig.master.InsertInRunList(&p);
    rig.master.ProcessBlock(128);
    rig.master.ProcessBlock(128);
    rig.master.RemoveFromRunList(&p);
    EXPECT_EQ(order, (std::vector<int>{1, 0, 2, 1, 0, 2}));
    EXPECT_TRUE(SameCalls(p.calls, {{0, 128, 0}, {0, 128, 128}})) << Describe(p.calls);
}

// The run loop calls a routine through a plain function when it can: a routine that is
// virtual, or that needs the object pointer adjusted (a module class whose ug_base is not its
// first base), must still run as the member pointer says, on the right object.
namespace routine_kinds {
struct with_virtual_routine : recording_module {
    with_virtual_routine() { SetProcessRoutine(&with_virtual_routine::Run); }
    virtual void Run(int32_t start, int32_t count) { Record(start, count); }
};
struct overriding : with_virtual_routine {
    void Run(int32_t start, int32_t count) override {
        ++overridden_runs;
        Record(start, count);
    }
    int overridden_runs = 0;
};
struct first_base {
    virtual ~first_base() = default;
    int64_t padding[3] = {1, 2, 3};
};
struct second_base_module : first_base, recording_module {
    second_base_module() { SetProcessRoutine(&second_base_module::Run); }
    void Run(int32_t start, int32_t count) {
        self_seen = this;
        Record(start, count);
    }
    const void* self_seen = nullptr;
};
}  // namespace routine_kinds

TEST(RunLoopDirectCall, VirtualAndAdjustedRoutinesRunOnTheirObject) {
    using namespace routine_kinds;
    engine_rig rig(64);
    auto* v = rig.root->Add(new overriding(), 3);
    auto* a = rig.root->Add(new second_base_module(), 2);
    rig.Start();
    rig.master.ProcessBlock(64);
    rig.master.ProcessBlock(64);
    EXPECT_EQ(v->overridden_runs, 2);
    EXPECT_TRUE(SameCalls(v->calls, {{0, 64, 0}, {0, 64, 64}})) << Describe(v->calls);
    EXPECT_EQ(a->self_seen, static_cast<const void*>(a));
    EXPECT_TRUE(SameCalls(a->calls, {{0, 64, 0}, {0, 64, 64}})) << Describe(a->calls);
}

// The limit the run loop compares with follows the first queued event through every change
// of the list's head; a processor that is not a module always has the smallest limit.
TEST(RunLoopDirectCall, DirectRunLimitFollowsTheFirstEvent) {
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    recording_module m;
    EXPECT_EQ(m.direct_run_limit, kNone);
    m.AddEvent(100, UET_NOTE_ON);
    EXPECT_EQ(m.direct_run_limit, 100);
    m.AddEvent(200, UET_NOTE_ON);
    EXPECT_EQ(m.direct_run_limit, 100);
    m.AddEvent(50, UET_NOTE_OFF);  // new head
    EXPECT_EQ(m.direct_run_limit, 50);
    TessaLoomEvent::Destroy(m.PopFirstEvent());
    EXPECT_EQ(m.direct_run_limit, 100);
    m.SetClock(150);  // moves the events before it up to it
    EXPECT_EQ(m.direct_run_limit, 150);
    m.DeleteAllEvents();
    EXPECT_EQ(m.direct_run_limit, kNone);
    m.AddEvent(300, UET_NOTE_ON);
    m.SetRunsProcessRoutine(false);
    EXPECT_EQ(m.direct_run_limit, std::numeric_limits<int64_t>::min());
    m.SetRunsProcessRoutine(true);
    EXPECT_EQ(m.direct_run_limit, 300);

    EventProcessor plain;
    EXPECT_EQ(plain.direct_run_limit, std::numeric_limits<int64_t>::min());
    plain.AddEvent(10, UET_NOTE_ON);
    TessaLoomEvent::Destroy(plain.PopFirstEvent());
    EXPECT_EQ(plain.direct_run_limit, std::numeric_limits<int64_t>::min());
}

}  // namespace
