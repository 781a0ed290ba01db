#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine_test_modules.h"
#include "platform/MessageBox.h"

using namespace tl_test;

namespace {

std::vector<std::pair<int32_t, int32_t>> TypesAndPlugs(EventProcessor& p) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (TessaLoomEvent* e = p.FirstEvent(); e != nullptr; e = e->next) out.push_back({e->type, e->parm1});
    return out;
}

TEST(EventOrder, InsertionCases) {
    struct add {
        int64_t time;
        int32_t type, plug;
    };
    struct row {
        const char* name;
        std::vector<add> adds;
        std::vector<std::pair<int32_t, int32_t>> expected;
    };
    const row rows[] = {
        {"equal-time notes keep insertion order",
         {{100, 7, 1}, {100, 7, 2}, {50, 8, 3}},
         {{8, 3}, {7, 1}, {7, 2}}},
        {"lower plug first within a time", {{100, 100, 5}, {100, 100, 3}}, {{100, 3}, {100, 5}}},
        {"same plug and time replaces", {{100, 100, 3}, {100, 7, 0}, {100, 100, 3}}, {{100, 3}, {7, 0}}},
        {"pin after note that follows lower pin goes before the note",
         {{100, 100, 1}, {100, 7, 0}, {100, 101, 4}},
         {{100, 1}, {101, 4}, {7, 0}}},
        {"pin opens its time group", {{50, 7, 0}, {100, 7, 0}, {100, 102, 2}}, {{7, 0}, {102, 2}, {7, 0}}},
        {"earlier event becomes head", {{100, 7, 0}, {10, 100, 9}}, {{100, 9}, {7, 0}}},
    };
    for (const row& r : rows) {
        recording_module m;
        for (const add& a : r.adds) m.AddEvent(a.time, a.type, a.plug);
        EXPECT_EQ(TypesAndPlugs(m), r.expected) << r.name;
    }
}

// A burst far longer than the walk AddEvent makes from the tail, in no time order (many
// events share a time), is handled as the same burst given in time order: one stable sort.
TEST(EventOrder, ABurstOutOfOrderIsHandledAsTheSameBurstInOrder) {
    constexpr int kEvents = 8192;
    constexpr int32_t kBlock = 1024;
    struct add {
        int64_t time;
        int32_t type, id;
    };
    std::mt19937 random(96);
    std::vector<add> shuffled;
    for (int i = 0; i < kEvents; ++i)
        shuffled.push_back({static_cast<int64_t>(random() % kBlock), i % 2 ? UET_NOTE_OFF : UET_NOTE_ON, i});
    std::vector<add> in_order = shuffled;
    std::stable_sort(in_order.begin(), in_order.end(), [](const add& a, const add& b) { return a.time < b.time; });

    engine_rig rig(kBlock);
    auto* ordered = rig.root->Add(new recording_module(), 2);
    auto* unordered = rig.root->Add(new recording_module(), 1);
    rig.Start();
    ordered->events.clear();
    unordered->events.clear();
    for (const add& a : in_order) ordered->AddEvent(a.time, a.type, a.id);
    for (const add& a : shuffled) unordered->AddEvent(a.time, a.type, a.id);
    EXPECT_LE(unordered->direct_run_limit, in_order.front().time) << "the run loop must not pass the earliest";
    rig.master.ProcessBlock(kBlock);

    // (The modules' own events of their first pass left out.)
    const auto notes = [](const std::vector<recording_module::handled>& events) {
        std::vector<recording_module::handled> out;
        for (const auto& e : events)
            if (e.type == UET_NOTE_ON || e.type == UET_NOTE_OFF) out.push_back(e);
        return out;
    };
    const auto got_notes = notes(unordered->events), want_notes = notes(ordered->events);
    ASSERT_EQ(got_notes.size(), static_cast<std::size_t>(kEvents));
    ASSERT_EQ(want_notes.size(), static_cast<std::size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) {
        const auto& got = got_notes[static_cast<std::size_t>(i)];
        const auto& want = want_notes[static_cast<std::size_t>(i)];
        ASSERT_EQ(got.time, want.time) << "event " << i;
        ASSERT_EQ(got.type, want.type) << "event " << i;
        ASSERT_EQ(got.parm1, want.parm1) << "event " << i;
        ASSERT_EQ(got.parm1, in_order[static_cast<std::size_t>(i)].id) << "event " << i;
    }
    EXPECT_EQ(rig.master.Events().LostCount(), 0u);
}

// Pin events keep their rules (plug order within a time, a later value for the same plug and
// time replaces the earlier) when they come after events appended out of order.
TEST(EventOrder, PinEventsAfterAnOutOfOrderBurstKeepTheirRules) {
    recording_module m;
    for (int i = 0; i < 40; ++i) m.AddEvent(1000 - i, UET_NOTE_ON, i);  // falling times
    m.AddEvent(990, UET_EVENT_SETPIN, 5);
    m.AddEvent(990, UET_EVENT_SETPIN, 3);
    m.AddEvent(990, UET_EVENT_SETPIN, 5);  // replaces the first
    m.AddEvent(10, UET_NOTE_OFF, 99);
    std::vector<std::pair<int64_t, int32_t>> got;
    for (TessaLoomEvent* e = m.FirstEvent(); e != nullptr; e = e->next) got.push_back({e->time, e->parm1});
    ASSERT_EQ(got.size(), 43u);
    EXPECT_EQ(got[0], (std::pair<int64_t, int32_t>{10, 99}));
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1].first, got[i].first) << i;
    // Time 990: the pins (plug 3, then 5) ahead of the note of that time, added before them.
    const auto at = std::find(got.begin(), got.end(), std::pair<int64_t, int32_t>{990, 3});
    ASSERT_NE(at, got.end());
    EXPECT_EQ(*(at + 1), (std::pair<int64_t, int32_t>{990, 5}));
    EXPECT_EQ(*(at + 2), (std::pair<int64_t, int32_t>{990, 10}));
    EXPECT_EQ(m.LastEvent()->time, 1000);
    for (TessaLoomEvent* e = m.LastEvent(); e->prev != nullptr; e = e->prev) EXPECT_EQ(e->prev->next, e);
}

// The insertion rules written out as a walk over a plain array (the order events must be
// handled in), against the processor's list over thousands of random steps: adds due far
// behind the latest (the tree's work) and near it, many at one time, pin events that replace
// others in the middle of the list, the head taken, and the clock moved past queued events.
TEST(EventOrder, ManyRandomStepsKeepTheOrderTheRulesGive) {
    struct item {
        int64_t time;
        int32_t type, plug, id;
    };
    std::vector<item> model;
    int64_t model_clock = 0;
    const auto model_add = [&](item e) {
        e.time = std::max(e.time, model_clock);
        std::ptrdiff_t at = static_cast<std::ptrdiff_t>(model.size()) - 1;  // insert after at
        while (at >= 0 && model[static_cast<std::size_t>(at)].time > e.time) --at;
        if (IsPinEventType(e.type)) {
            for (; at >= 0; --at) {
                const item& o = model[static_cast<std::size_t>(at)];
                if (o.time < e.time) break;
                if (IsPinEventType(o.type) && o.plug <= e.plug) {
                    if (o.plug == e.plug) model.erase(model.begin() + at--);
                    break;
                }
            }
        }
        model.insert(model.begin() + (at + 1), e);
    };

    EventProcessor p;
    std::mt19937 random(104);
    const int32_t types[] = {UET_NOTE_ON, UET_NOTE_OFF, UET_EVENT_MIDI, UET_EVENT_SETPIN, UET_EVENT_STREAMING_START};
    int32_t next_id = 0;
    const auto check = [&](int step) {
        std::size_t i = 0;
        TessaLoomEvent* prev = nullptr;
        for (TessaLoomEvent* e = p.FirstEvent(); e != nullptr; prev = e, e = e->next, ++i) {
            ASSERT_LT(i, model.size()) << "step " << step;
            const item& m = model[i];
            ASSERT_EQ(e->parm4, m.id) << "step " << step << ", event " << i;
            ASSERT_EQ(e->time, m.time) << "step " << step << ", event " << i;
            ASSERT_EQ(e->prev, prev) << "step " << step;
        }
        ASSERT_EQ(i, model.size()) << "step " << step;
        ASSERT_EQ(p.LastEvent(), prev) << "step " << step;
    };
    for (int step = 0; step < 40000; ++step) {
        const uint32_t what = random() % 100;
        if (what < 60 || model.size() < 50) {
            // Mostly within 4,000 samples of the clock (thousands queued, most adds far
            // behind the tail), some at a handful of shared times.
            const int64_t t =
                model_clock + (what % 3 == 0 ? static_cast<int64_t>(random() % 4) * 1000 : random() % 4000);
            const int32_t type = types[random() % 5];
            const int32_t plug = static_cast<int32_t>(random() % 6);
            const int32_t id = next_id++;
            model_add({t, type, plug, id});
            p.AddEvent(t, type, plug, 0, 0, id);
        } else if (what < 97) {
            TessaLoomEvent* e = p.PopFirstEvent();
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(e->parm4, model.front().id) << "step " << step;
            model.erase(model.begin());
            TessaLoomEvent::Destroy(e);
        } else {
            model_clock += static_cast<int64_t>(random() % 300);
            for (item& m : model) m.time = std::max(m.time, model_clock);
            p.SetClock(model_clock);
        }
        if (step % 500 == 0 || model.size() < 20) check(step);
        if (HasFatalFailure()) return;
    }
    check(-1);
}

TEST(EventOrder, ReplacedPinEventFreesItsLargeValue) {
    engine_rig rig(64);
    recording_module m;
    m.master = &rig.master;
    const std::size_t before = rig.master.Events().Available();
    std::vector<char> big(200, 'x');
    m.QueuePinEvent(100, 3, UPlug::DT_TEXT, big.data(), 200);
    m.QueuePinEvent(100, 3, UPlug::DT_TEXT, big.data(), 100);
    ASSERT_EQ(m.EventCount(), 1u);
    EXPECT_EQ(m.FirstEvent()->parm2, 100);
    EXPECT_EQ(rig.master.Events().Available(), before - 1);  // the first went back to the pool
}

TEST(EventValues, SmallInParm3LargeInExtraJoinedFromTwoPieces) {
    recording_module m;
    const char a[] = {1, 2, 3}, b[] = {4, 5, 6, 7, 8, 9};
    m.QueuePinEvent(0, 0, UPlug::DT_MIDI, a, 3);
    m.QueuePinEvent(1, 0, UPlug::DT_MIDI, a, 3, b, 6);
    TessaLoomEvent* e = m.FirstEvent();
    EXPECT_EQ(e->type, UET_EVENT_MIDI);
    EXPECT_EQ(e->parm2, 3);
    EXPECT_EQ(std::memcmp(&e->parm3, a, 3), 0);
    e = e->next;
    ASSERT_EQ(e->parm2, 9);
    ASSERT_NE(e->extra, nullptr);
    EXPECT_EQ(std::memcmp(e->extra, a, 3), 0);
    EXPECT_EQ(std::memcmp(static_cast<char*>(e->extra) + 3, b, 6), 0);
}

TEST(Trimming, DiscardOlderDueEventsKeepsNewestDueAndLaterOnes) {
    engine_rig rig(64);
    rig.Start();
    rig.master.ProcessBlock(64);
    rig.master.ProcessBlock(64);  // grid start 64
    ASSERT_EQ(rig.master.GridStart(), 64);
    recording_module m;
    m.master = &rig.master;
    m.AddEvent(10, UET_PROG_CHANGE, 1);
    m.AddEvent(20, UET_PROG_CHANGE, 2);
    m.AddEvent(30, UET_NOTE_ON, 0);
    m.AddEvent(64, UET_PROG_CHANGE, 3);
    m.AddEvent(90, UET_PROG_CHANGE, 4);  // later than the grid start: untouched
    m.DiscardOlderDueEvents(UET_PROG_CHANGE);
    EXPECT_EQ(TypesAndPlugs(m), (std::vector<std::pair<int32_t, int32_t>>{{7, 0}, {6, 3}, {6, 4}}));
}

TEST(Trimming, PurgeOlderPinEventsKeepsNewestDueValuePerPlug) {
    engine_rig rig(64);
    rig.Start();
    rig.master.ProcessBlock(128);  // grid start 64
    recording_module m;
    m.master = &rig.master;
    m.AddEvent(10, UET_EVENT_SETPIN, 2);
    m.AddEvent(20, UET_EVENT_STREAMING_START, 2);
    m.AddEvent(30, UET_EVENT_SETPIN, 1);
    m.AddEvent(40, UET_EVENT_SETPIN, 2);
    m.AddEvent(100, UET_EVENT_SETPIN, 2);
    m.PurgeOlderPinEvents(2);
    EXPECT_EQ(TypesAndPlugs(m), (std::vector<std::pair<int32_t, int32_t>>{{100, 1}, {100, 2}, {100, 2}}));
    EXPECT_EQ(m.FirstEvent()->next->time, 40);
}

TEST(Waking, EventWakesSleeperButNotSuspended) {
    engine_rig rig(64);
    auto* m = rig.root->Add(new recording_module(), 1);
    rig.Start();
    rig.master.ProcessBlock(64);
    m->GoToSleep();
    EXPECT_TRUE(m->wake_pending);
    m->AddEvent(64, UET_UI_NOTIFY, 1);
    EXPECT_FALSE(m->wake_pending);

    m->Suspend();
    EXPECT_TRUE(m->IsSuspended());
    m->calls.clear();
    m->AddEvent(64, UET_UI_NOTIFY, 2);
    rig.master.ProcessBlock(64);
    EXPECT_TRUE(m->calls.empty());
    m->Resume();
    rig.master.ProcessBlock(64);
    EXPECT_FALSE(m->calls.empty());
}

TEST(Waking, ResumeOfSleeperWithoutEventsStaysAsleep) {
    engine_rig rig(64);
    auto* m = rig.root->Add(new recording_module(), 1);
    rig.Start();
    rig.master.ProcessBlock(64);
    m->GoToSleep();
    m->Suspend();
    m->Resume();
    m->calls.clear();
    rig.master.ProcessBlock(64);
    EXPECT_TRUE(m->calls.empty());
    EXPECT_TRUE(m->wake_pending);
}

// Events lost for want of room are only counted where they are lost (the audio thread); the
// idle side then tells the user once, naming the cause and the number.
TEST(EventPool, LostEventsAreReportedOnceByTheIdleSide) {
    platform::set_message_box_echo(false);
    platform::clear_message_boxes();
    TlAudioMaster master(nullptr, 4);
    recording_module m;
    m.master = &master;
    EXPECT_FALSE(master.ReportLostEvents());  // nothing lost yet
    for (int i = 0; i < 7; ++i) m.AddEvent(i, UET_NOTE_ON, i);
    EXPECT_EQ(master.Events().LostCount(), 3u);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());  // not where they were lost
    EXPECT_TRUE(master.ReportLostEvents());
    const std::vector<platform::MessageBoxRecord> boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"ran out of room for its events: 3 were lost"), std::u16string::npos);
    m.AddEvent(9, UET_NOTE_ON, 9);
    EXPECT_FALSE(master.ReportLostEvents());
    EXPECT_EQ(platform::recorded_message_boxes().size(), 1u);
    m.DeleteAllEvents();
    platform::clear_message_boxes();
    platform::set_message_box_echo(true);
}

// While the graph is built the pool grows instead of losing an event; once it runs it does not.
TEST(EventPool, GrowsOnlyWhileTheBuildLetsIt) {
    TlAudioMaster master(nullptr, 4);
    recording_module m;
    m.master = &master;
    master.Events().SetGrowsWhenEmpty(true);
    for (int i = 0; i < 100; ++i) m.AddEvent(i, UET_NOTE_ON, i);
    master.Events().SetGrowsWhenEmpty(false);
    EXPECT_EQ(m.EventCount(), 100u);
    EXPECT_EQ(master.Events().LostCount(), 0u);
    const std::size_t capacity = master.Events().Capacity();
    for (std::size_t i = 100; i < capacity + 2; ++i) m.AddEvent(static_cast<int64_t>(i), UET_NOTE_ON, 0);
    EXPECT_EQ(master.Events().Capacity(), capacity);
    EXPECT_EQ(master.Events().LostCount(), 2u);
    m.DeleteAllEvents();
}

// A pool grown for a guess gives up the events never handed out beyond the size asked: what
// was taken stays, the rest of the size asked is there to take, and nothing beyond it.
TEST(EventPool, LimitToKeepsWhatWasTakenAndExactlyTheRoomAsked) {
    struct limit_case {
        const char* name;
        std::vector<std::size_t> reserves;  // Reserve calls after the first size of 4
        std::size_t taken;
        std::size_t limit;
        std::size_t capacity_after;
    };
    const limit_case cases[] = {
        {"the block being taken from is cut", {100}, 10, 20, 20},
        {"a block never reached is freed, the one before cut", {50, 100}, 3, 30, 30},
        {"a block never reached is made again smaller", {50, 100}, 3, 70, 70},
        {"the first block alone", {}, 1, 2, 2},
        {"never below what was taken", {100}, 10, 5, 10},
        {"a limit above the pool changes nothing", {100}, 10, 500, 100},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        TlAudioMaster master(nullptr, 4);
        EventPool& pool = master.Events();
        for (std::size_t r : c.reserves) pool.Reserve(r);
        recording_module m;
        m.master = &master;
        for (std::size_t i = 0; i < c.taken; ++i) m.AddEvent(static_cast<int64_t>(i), UET_NOTE_ON, 0);
        pool.LimitTo(c.limit);
        EXPECT_EQ(pool.Capacity(), c.capacity_after);
        EXPECT_EQ(pool.Available(), c.capacity_after - c.taken);
        pool.TouchUnused();
        for (std::size_t i = c.taken; i < c.capacity_after; ++i) m.AddEvent(static_cast<int64_t>(i), UET_NOTE_ON, 0);
        EXPECT_EQ(m.EventCount(), c.capacity_after);
        EXPECT_EQ(pool.LostCount(), 0u);
        m.AddEvent(static_cast<int64_t>(c.capacity_after), UET_NOTE_ON, 0);
        EXPECT_EQ(pool.LostCount(), 1u);
        m.DeleteAllEvents();
        EXPECT_EQ(pool.Available(), c.capacity_after);
    }
}

TEST(EventPool, ExhaustedPoolDropsEventsWithoutCrashing) {
    TlAudioMaster master(nullptr, 4);
    recording_module m;
    m.master = &master;
    for (int i = 0; i < 6; ++i) m.AddEvent(i, UET_NOTE_ON, i);
    EXPECT_EQ(m.EventCount(), 4u);
    EXPECT_EQ(master.Events().DroppedCount(), 2u);
    m.DeleteAllEvents();
    EXPECT_EQ(master.Events().Available(), 4u);
}

}  // namespace
