#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/TlAudioMaster.h"
#include "engine/my_output_stream.h"
#include "platform/Text.h"
#include "engine_test_modules.h"

using namespace tl_test;

namespace {

constexpr int32_t fourcc(const char (&id)[5]) {
    return static_cast<int32_t>((uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
                                (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3])));
}

TEST(SubBlockSize, TableOfHostBlockSizes) {
    struct row {
        int32_t host, expected;
    };
    const row rows[] = {{64, 64},    {96, 96},     {100, 100}, {128, 128}, {144, 72}, {192, 96},
                        {256, 128},  {441, 63},    {480, 96},  {512, 128}, {882, 98}, {1024, 128},
                        {2048, 128}, {1021, 1021}, {735, 105}, {1, 1},     {0, 1},    {-5, 1}};
    for (const row& r : rows) {
        EXPECT_EQ(TlAudioMaster::SubBlockSizeFor(r.host), r.expected) << "host block " << r.host;
        // Every chosen size cuts the host block into whole pieces.
        if (r.host > 0) {
            EXPECT_EQ(r.host % r.expected, 0) << r.host;
        }
    }
}

TEST(SubBlockSize, ZeroSizedHostBlockStillAdvances) {
    engine_rig rig(0);
    auto* m = rig.root->Add(new recording_module(), 5);
    rig.Start();
    rig.master.ProcessBlock(3);
    EXPECT_EQ(rig.master.Clock(), 3);
    EXPECT_EQ(m->calls.size(), 3u);
    rig.master.ProcessBlock(0);  // nothing to do, no hang
    EXPECT_EQ(rig.master.Clock(), 3);
}

TEST(ProcessBlock, AbsoluteGridAcrossHostBlocksOf100WithSubBlocksOf128) {
    engine_rig rig(1024);
    ASSERT_EQ(rig.master.SubBlockSize(), 128);
    auto* m = rig.root->Add(new recording_module(), 5);
    rig.Start();
    rig.master.ProcessBlock(100);
    rig.master.ProcessBlock(100);
    rig.master.ProcessBlock(100);
    struct expect {
        int32_t start, count;
        int64_t clock;
    };
    const expect want[] = {{0, 100, 0}, {100, 28, 100}, {0, 72, 128}, {72, 56, 200}, {0, 44, 256}};
    ASSERT_EQ(m->calls.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(m->calls[i].start, want[i].start) << i;
        EXPECT_EQ(m->calls[i].count, want[i].count) << i;
        EXPECT_EQ(m->calls[i].clock, want[i].clock) << i;
    }
    EXPECT_EQ(rig.master.Clock(), 300);
    EXPECT_EQ(rig.master.GridStart(), 256);
}

TEST(ProcessBlock, HostBlockOfMultipleOfSubBlockGivesWholeCells) {
    engine_rig rig(1024);
    auto* m = rig.root->Add(new recording_module(), 5);
    rig.Start();
    rig.master.ProcessBlock(1024);
    ASSERT_EQ(m->calls.size(), 8u);
    for (auto& c : m->calls) {
        EXPECT_EQ(c.start, 0);
        EXPECT_EQ(c.count, 128);
    }
}

TEST(RunList, OrderAndInsertionStability) {
    engine_rig rig(64);
    std::vector<int> order;
    struct tagged : recording_module {
        tagged(std::vector<int>* o, int t) : log(o), tag(t) { SetProcessRoutine(&tagged::Run); }
        void Run(int32_t, int32_t) { log->push_back(tag); }
        std::vector<int>* log;
        int tag;
    };
    rig.root->Add(new tagged(&order, 1), 5);
    rig.root->Add(new tagged(&order, 2), 5);
    rig.root->Add(new tagged(&order, 3), 9);
    rig.root->Add(new tagged(&order, 4), 0);
    rig.Start();
    rig.master.ProcessBlock(64);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 4}));
}

TEST(RunList, ModuleSleepingDuringItsRunDoesNotEndThePass) {
    engine_rig rig(64);
    auto* c = rig.root->Add(new constant_module(0.5f), 9);
    auto* after = rig.root->Add(new recording_module(), 1);
    rig.Start();
    for (int i = 0; i < 4; ++i) rig.master.ProcessBlock(64);
    EXPECT_TRUE(c->wake_pending);
    EXPECT_EQ(after->calls.size(), 4u);
}

TEST(RunList, WakeAheadRunsThisPassWakeBehindRunsNext) {
    engine_rig rig(64);
    // waker (order 5) wakes `ahead` (order 1, not yet reached) and `behind` (order 9, already run).
    struct waker : ug_base {
        waker() { SetProcessRoutine(&waker::Run); }
        void Run(int32_t, int32_t) {
            if (armed) {
                armed = false;
                ahead->AddEvent(clock, UET_UI_NOTIFY, 1, 0);
                behind->AddEvent(clock, UET_UI_NOTIFY, 2, 0);
            }
        }
        bool armed = false;
        ug_base* ahead = nullptr;
        ug_base* behind = nullptr;
    };
    auto* behind = rig.root->Add(new recording_module(), 9);
    auto* w = rig.root->Add(new waker(), 5);
    auto* ahead = rig.root->Add(new recording_module(), 1);
    w->ahead = ahead;
    w->behind = behind;
    rig.Start();
    rig.master.ProcessBlock(64);
    ahead->GoToSleep();
    behind->GoToSleep();
    ahead->calls.clear();
    behind->calls.clear();
    w->armed = true;
    rig.master.ProcessBlock(64);  // clock 64..128
    ASSERT_EQ(ahead->calls.size(), 1u);
    EXPECT_EQ(ahead->calls[0].clock, 64);
    EXPECT_TRUE(behind->calls.empty());
    rig.master.ProcessBlock(64);
    ASSERT_FALSE(behind->calls.empty());
    EXPECT_EQ(behind->calls[0].clock, 128);
    // behind's event was moved up to the clock it joined at.
    ASSERT_FALSE(behind->events.empty());
    EXPECT_EQ(behind->events.back().type, UET_UI_NOTIFY);
    EXPECT_EQ(behind->events.back().time, 128);
}

// The run list against a model of it (a vector kept in order by a scan from the front, ties
// after their equals): processors join and leave in a random sequence, with orders the index
// knows, orders it does not know, and an index grown while processors run.
TEST(RunList, IndexedPlacesMatchAScanFromTheHead) {
    struct processor : EventProcessor {
        explicit processor(TlAudioMaster* m) : EventProcessor(m) {}
    };
    const struct {
        const char* what;
        int processors;
        int32_t orders;  // orders 0 .. orders - 1, most of them
        int steps;
    } shapes[] = {
        {"few orders, many equal", 400, 40, 6000},
        {"thousands of orders (three levels of bits)", 10000, 40000, 8000},
    };
    for (const auto& shape : shapes) {
        for (const bool late_index : {false, true}) {
            SCOPED_TRACE(std::string(shape.what) + (late_index ? ", index grown while running" : ", index first"));
            TlAudioMaster master(nullptr);
            master.ChooseSubBlockSize(64);
            master.Start(nullptr);
            uint32_t random = 12345;
            auto next = [&random] { return random = random * 1664525u + 1013904223u; };
            std::vector<std::unique_ptr<processor>> all;
            std::vector<int32_t> known;
            for (int i = 0; i < shape.processors; ++i) {
                auto& p = all.emplace_back(new processor(&master));
                // A few far above and below the rest; the index knows the even orders.
                p->sort_order = i % 50 == 0   ? 1000000 + i
                                : i % 50 == 1 ? -1
                                              : static_cast<int32_t>(next() >> 8) % shape.orders;
                if (p->sort_order % 2 == 0) known.push_back(p->sort_order);
            }
            if (!late_index) master.IndexRunOrders(known);
            if (shape.orders > 10000) {
                ASSERT_GT(master.IndexedRunOrders() + (late_index ? 4097 : 0), 4096u);
            }
            std::vector<processor*> model;
            for (int step = 0; step < shape.steps; ++step) {
                if (late_index && step == shape.steps / 2) master.IndexRunOrders(known);
                processor* p = all[(next() >> 8) % all.size()].get();
                const auto at = std::find(model.begin(), model.end(), p);
                if (at == model.end()) {
                    master.InsertInRunList(p);
                    auto place = model.begin();
                    while (place != model.end() && (*place)->sort_order >= p->sort_order) ++place;
                    model.insert(place, p);
                } else {
                    master.RemoveFromRunList(p);
                    model.erase(at);
                }
                std::vector<EventProcessor*> list;
                for (EventProcessor* q = master.RunListHead(); q != nullptr; q = q->run_next) {
                    if (!list.empty()) {
                        ASSERT_EQ(q->run_prev, list.back());
                    }
                    list.push_back(q);
                }
                ASSERT_EQ(list, std::vector<EventProcessor*>(model.begin(), model.end())) << "step " << step;
            }
        }
    }
}

// A module woken in a long list finds its place through the index: it steps over no
// processor, however many run before it, and wakes of its equals keep their order.
TEST(RunList, WakingInALongListStepsOverNothing) {
    struct processor : EventProcessor {
        explicit processor(TlAudioMaster* m) : EventProcessor(m) {}
    };
    TlAudioMaster master(nullptr);
    master.ChooseSubBlockSize(64);
    master.Start(nullptr);
    std::vector<std::unique_ptr<processor>> running;
    std::vector<int32_t> orders;
    for (int i = 0; i < 10000; ++i) {
        auto& p = running.emplace_back(new processor(&master));
        p->sort_order = 40000 - 4 * i;
        orders.push_back(p->sort_order);
    }
    orders.push_back(2);
    master.IndexRunOrders(orders);
    for (auto& p : running) master.InsertInRunList(p.get());
    processor first(&master), second(&master);
    first.sort_order = second.sort_order = 2;
    const uint64_t before = master.RunListScanSteps();
    master.InsertInRunList(&first);
    master.InsertInRunList(&second);
    EXPECT_EQ(master.RunListScanSteps(), before);
    EXPECT_EQ(first.run_prev, running.back().get());
    EXPECT_EQ(first.run_next, &second);
    master.RemoveFromRunList(&second);
    master.RemoveFromRunList(&first);
    master.InsertInRunList(&second);
    master.InsertInRunList(&first);
    EXPECT_EQ(second.run_next, &first);
    EXPECT_EQ(master.RunListScanSteps(), before);
}

// Orders the index did not have when the graph started (a module taking another order as it
// opens, or a root whose modules were never collected) are learned while the graph opens:
// the list comes out in order, and waking its modules afterwards steps over nothing.
TEST(RunList, OrdersTakenWhileTheGraphOpensAreIndexed) {
    engine_rig rig(64);
    struct lowering : recording_module {
        void Open() override {
            sort_order -= 1;
            recording_module::Open();
        }
    };
    std::vector<ug_base*> modules;
    for (int i = 0; i < 3000; ++i) {
        const int32_t order = 4 * ((i * 7919) % 700);
        modules.push_back(i % 3 == 0 ? rig.root->Add(new lowering(), order) : rig.root->Add(new recording_module(), order));
    }
    rig.Start();
    std::vector<ug_base*> expected = modules;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ug_base* a, const ug_base* b) { return a->sort_order > b->sort_order; });
    expected.insert(expected.begin(), rig.root);
    std::vector<EventProcessor*> list;
    for (EventProcessor* q = rig.master.RunListHead(); q != nullptr; q = q->run_next) list.push_back(q);
    EXPECT_EQ(list, std::vector<EventProcessor*>(expected.begin(), expected.end()));
    EXPECT_GE(rig.master.IndexedRunOrders(), 1400u);

    for (ug_base* m : modules) m->GoToSleep();
    const uint64_t before = rig.master.RunListScanSteps();
    for (ug_base* m : modules) m->AddEvent(rig.master.Clock(), UET_UI_NOTIFY, 0, 0);
    EXPECT_EQ(rig.master.RunListScanSteps(), before);
    list.clear();
    for (EventProcessor* q = rig.master.RunListHead(); q != nullptr; q = q->run_next) list.push_back(q);
    EXPECT_EQ(list.size(), modules.size() + 1);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const EventProcessor* a, const EventProcessor* b) {
        return a->sort_order > b->sort_order;
    }));
}

TEST(Handles, RegistrationAndLookup) {
    engine_rig rig(64);
    recording_module a, b, c;
    EXPECT_EQ(rig.master.FindObject(-4), &rig.master);
    rig.master.RegisterObject(&a);
    rig.master.RegisterObject(&b);
    EXPECT_EQ(a.handle, -20);
    EXPECT_EQ(b.handle, -21);
    rig.master.RegisterObjectAs(&c, 1234);
    rig.master.RegisterObjectAs(&a, 1234);  // existing entry stays
    EXPECT_EQ(rig.master.FindObject(1234), &c);
    EXPECT_EQ(rig.master.FindObject(99), nullptr);
}

// Unregistering takes every entry that names the object, whichever way it came to be under
// them, and no entry of another object.
TEST(Handles, UnregisteringRemovesEveryEntryOfTheObjectAndNoOther) {
    struct step {
        enum { any, as } how;
        int which;  // 0: the object leaving, 1: another
        int32_t h;  // for `as`
    };
    struct example {
        const char* name;
        std::vector<step> steps;
    };
    const std::vector<example> examples = {
        {"one handle", {{step::any, 0, 0}, {step::any, 1, 0}}},
        {"one chosen handle", {{step::as, 0, 77}, {step::as, 1, 78}}},
        {"a handle, then a chosen one", {{step::any, 0, 0}, {step::as, 0, 77}, {step::any, 1, 0}}},
        {"three handles", {{step::as, 0, 77}, {step::any, 0, 0}, {step::as, 0, 78}, {step::as, 1, 79}}},
        {"a chosen handle another holds", {{step::as, 1, 77}, {step::any, 0, 0}, {step::as, 0, 77}}},
        {"the same handle twice", {{step::as, 0, 77}, {step::as, 0, 77}, {step::any, 1, 0}}},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.name);
        engine_rig rig(64);
        recording_module objects[2];
        std::vector<int32_t> under[2];
        for (const step& s : e.steps) {
            EventProcessor* o = &objects[s.which];
            if (s.how == step::any) {
                rig.master.RegisterObject(o);
            } else {
                rig.master.RegisterObjectAs(o, s.h);
            }
            if (rig.master.FindObject(o->handle) == o) under[s.which].push_back(o->handle);
        }
        rig.master.UnregisterObject(&objects[0]);
        for (int32_t h : under[0]) EXPECT_EQ(rig.master.FindObject(h), nullptr) << h;
        for (int32_t h : under[1]) EXPECT_EQ(rig.master.FindObject(h), &objects[1]) << h;
        EXPECT_EQ(rig.master.FindObject(-4), &rig.master);
    }
}

// Reads every message of the DSP-to-GUI queue.
struct gui_reader : interThreadQueUser {
    void OnQueMessage(int32_t handle, int32_t id, my_input_stream* stream) override {
        handles.push_back(handle);
        ids.push_back(id);
        if (id == fourcc("mbox")) {
            *stream >> text;
            *stream >> flags;
        }
    }
    std::vector<int32_t> handles, ids;
    std::u16string text;
    int32_t flags = 0;
};

TEST(Messages, MessageBoxCarriesDisplayNameAndText) {
    engine_rig rig(64);
    auto* m = rig.root->Add(new recording_module(), 1);
    m->ShowMessage(u"file missing", 0x30);
    gui_reader r;
    const std::u16string expected = u"tl_test::recording_module : file missing";
    // Header, then a payload of 2n + 8 bytes.
    ASSERT_EQ(rig.host.to_gui.readable_bytes(), 12 + 2 * static_cast<int32_t>(expected.size()) + 8);
    rig.host.to_gui.ReadMessages(&r);
    ASSERT_EQ(r.ids.size(), 1u);
    EXPECT_EQ(r.handles[0], -4);
    EXPECT_EQ(r.text, expected);
    EXPECT_EQ(r.flags, 0x30);
}

TEST(Messages, NotiBecomesEventWhenRunningAndCallWhenStopped) {
    engine_rig rig(64);
    auto* m = rig.root->Add(new recording_module(), 1);
    rig.master.RegisterObject(m);
    rig.master.Start(rig.root);
    // Stopped: handled at once when read.
    m->PostNotify(3, 4);
    rig.master.ServiceQueues();
    ASSERT_EQ(m->notifies.size(), 1u);
    EXPECT_EQ(m->notifies[0], std::make_pair(3, 4));
    // Running: queued at the sub-block end and handled in the module's next pass.
    rig.master.SetRunning(true);
    rig.master.ProcessBlock(64);
    m->GoToSleep();
    m->PostNotify(5, 6);
    rig.master.ServiceQueues();
    EXPECT_EQ(m->notifies.size(), 1u);
    EXPECT_FALSE(m->wake_pending);  // the message woke it
    rig.master.ProcessBlock(64);
    ASSERT_EQ(m->notifies.size(), 2u);
    EXPECT_EQ(m->notifies[1], std::make_pair(5, 6));
}

TEST(Messages, UnknownHandleIsSkippedAndNextMessageArrivesIntact) {
    engine_rig rig(64);
    auto* m = rig.root->Add(new recording_module(), 1);
    rig.master.RegisterObject(m);
    rig.master.Start(rig.root);
    {
        my_msg_que_output_stream out(&rig.master.GuiToDspQueue(), 555, fourcc("junk"));
        out << int32_t{12} << int32_t{1} << int32_t{2} << int32_t{3};
        out.Send();
    }
    m->PostNotify(8, 9);
    rig.master.ServiceQueues();
    ASSERT_EQ(m->notifies.size(), 1u);
    EXPECT_EQ(m->notifies[0], std::make_pair(8, 9));
}

// Opens like "VST Output": it services the queues in its own Open.
struct services_queues_at_open : recording_module {
    void Open() override {
        recording_module::Open();
        master->ServiceQueues();
    }
};

// Notes whether it was open when a notification reached it.
struct notes_open_at_notify : recording_module {
    void OnUiNotify(int32_t type, int32_t argument) override {
        open_at_each.push_back((flags & kOpen) != 0);
        recording_module::OnUiNotify(type, argument);
    }
    std::vector<bool> open_at_each;
};

// Throws at notification 9, whether it comes straight from the queue or as an event.
struct throws_at_notify : recording_module {
    void OnUiNotify(int32_t type, int32_t argument) override {
        if (type == 9) throw std::runtime_error("bad table");
        recording_module::OnUiNotify(type, argument);
    }
};

// Messages queued before the graph opens reach each module only after its own Open, also when
// a module opened before it services the queues.
TEST(Messages, QueuedBeforeTheStartReachModulesAfterTheirOpen) {
    engine_rig rig(64);
    rig.root->Add(new services_queues_at_open(), 3);
    auto* later = rig.root->Add(new notes_open_at_notify(), 2);
    rig.master.RegisterObject(later);
    later->PostNotify(3, 4);
    later->PostNotify(5, 6);
    rig.Start();
    ASSERT_EQ(later->open_at_each.size(), 2u);
    EXPECT_TRUE(later->open_at_each[0]);
    EXPECT_TRUE(later->open_at_each[1]);
}

// A module whose handling of a message or event throws is silenced alone: the queue goes on
// with the next message, the other modules run, and the user is told once per module.
TEST(Messages, AModuleThatThrowsAtWorkIsSilencedAlone) {
    engine_rig rig(64);
    auto* at_message = rig.root->Add(new throws_at_notify(), 4);
    auto* at_event = rig.root->Add(new throws_at_notify(), 3);
    auto* other = rig.root->Add(new recording_module(), 2);
    auto* tone = rig.root->Add(new constant_module(0.5f), 1);
    for (ug_base* m : std::initializer_list<ug_base*>{at_message, at_event, other}) rig.master.RegisterObject(m);
    rig.master.Start(rig.root);
    // Stopped: handled as the queue is read.
    at_message->PostNotify(9, 0);
    other->PostNotify(1, 2);
    EXPECT_NO_THROW(rig.master.ServiceQueues());
    EXPECT_TRUE(at_message->flags & ug_base::kStartFailed);
    ASSERT_EQ(other->notifies.size(), 1u);
    // Running: the notification becomes an event of the module's next pass.
    rig.master.SetRunning(true);
    at_event->PostNotify(9, 0);
    rig.master.ServiceQueues();
    const std::size_t calls = other->calls.size();
    EXPECT_NO_THROW(rig.master.ProcessBlock(64));
    EXPECT_NO_THROW(rig.master.ProcessBlock(64));
    EXPECT_TRUE(at_event->flags & ug_base::kStartFailed);
    EXPECT_FALSE(other->flags & ug_base::kStartFailed);
    EXPECT_FALSE(tone->flags & ug_base::kStartFailed);
    EXPECT_EQ(other->calls.size(), calls + 2);
    EXPECT_EQ(tone->plugs[0]->GetSamples()[0], 0.5f);
    EXPECT_EQ(rig.master.StartFailures(), 2);
    // Further messages to a silenced module are dropped.
    at_message->PostNotify(1, 0);
    rig.master.ServiceQueues();
    EXPECT_TRUE(at_message->notifies.empty());
    gui_reader r;
    rig.host.to_gui.ReadMessages(&r);
    int stopped = 0;
    for (int32_t id : r.ids) stopped += id == fourcc("mbox");
    EXPECT_EQ(stopped, 2);
    EXPECT_NE(r.text.find(u"stopped after an error (bad table)"), std::u16string::npos) << platform::utf16_to_utf8(r.text);
}

TEST(TimeInfo, AdjustsToGridCellAndGuardsTempo) {
    struct row {
        double tempo;
        int32_t host_flags;
        int32_t filter;
        bool expect_ppq_moved;
        bool expect_ppq_flag;
    };
    const row rows[] = {
        {120.0, 2, 0x200, true, true},   // playing, ppq asked
        {120.0, 0, 0x200, false, true},  // stopped: values stand, flag still set
        {0.0, 2, 0x200, false, false},   // no tempo: no division, no claim
        {-10.0, 2, 0x200 | 0x800, false, false}, {120.0, 2, 0, false, false},  // ppq not asked
    };
    for (const row& r : rows) {
        engine_rig rig(1024);  // S = 128
        rig.root->Add(new recording_module(), 1);
        rig.Start();
        rig.master.ProcessBlock(100);
        rig.master.ProcessBlock(100);  // block start 100, grid start 128 at the end
        rig.host.time = {};
        rig.host.time.samplePos = 100.0;
        rig.host.time.ppqPos = 1.0;
        rig.host.time.tempo = r.tempo;
        rig.host.time.flags = r.host_flags;
        rig.host.time.samplesToNextClock = 77;
        master_time_info* t = rig.master.GetTimeInfo(r.filter);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(rig.host.last_filter, r.filter | 0xA00);
        EXPECT_DOUBLE_EQ(t->samplePos, 128.0);  // offset = grid start 128 - block start 100
        if (r.expect_ppq_moved) {
            const double f = r.tempo * 24.0 / (48000.0 * 60.0);
            EXPECT_NEAR(t->ppqPos, (24.0 + f * 28) / 24.0, 1e-12);
            EXPECT_NE(t->samplesToNextClock, 77);
        } else {
            EXPECT_DOUBLE_EQ(t->ppqPos, 1.0);
            EXPECT_EQ(t->samplesToNextClock, 77);
        }
        EXPECT_EQ((t->flags & 0x200) != 0, r.expect_ppq_flag) << r.tempo << " " << r.filter;
    }
}

TEST(TimeInfo, NullWhenHostGivesNone) {
    engine_rig rig(64);
    rig.host.has_time = false;
    EXPECT_EQ(rig.master.GetTimeInfo(0x200), nullptr);
    TlAudioMaster bare(nullptr);
    EXPECT_EQ(bare.GetTimeInfo(0), nullptr);
    EXPECT_EQ(bare.CallHost(7, 0, 0, nullptr, 0.0f), 0);
}

}  // namespace

// ---- Output blocks awaiting the sharing pass ----

namespace {

// A module whose output may stream through a shared block (kSharesOutputBlocks), read by
// `reader_module`s (kReadsInputsInRun) through their buffer members.
struct sharing_writer : ug_base {
    sharing_writer() {
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_OUT, UPlug::DT_AUDIO));
        plugs[0]->buffer_member = &out;
        flags |= kSharesOutputBlocks;
    }
    float* out = nullptr;
};

struct sharing_reader : ug_base {
    sharing_reader() {
        AddPlug(UPlug::ConstructDynamic(this, UPlug::DR_IN, UPlug::DT_AUDIO));
        plugs[0]->buffer_member = &in;
        flags |= kReadsInputsInRun;
    }
    float* in = nullptr;
};

template <class T>
T* Made(TlAudioMaster& master, T* m, int32_t order) {
    m->master = &master;
    m->sort_order = order;
    m->SetupAudioBuffers();
    return m;
}

}  // namespace

// An output that may share makes no block while the graph is built: the sharing pass gives it
// the shared block and no block of its own, or a block of its own when it cannot share, and
// every pointer to its samples follows.
TEST(OutputBlocks, MadeByTheSharingPassOnly) {
    TlAudioMaster master(nullptr);
    master.ChooseSubBlockSize(64);
    std::unique_ptr<sharing_writer> shared(Made(master, new sharing_writer(), 3));
    std::unique_ptr<sharing_writer> unread(Made(master, new sharing_writer(), 2));
    std::unique_ptr<sharing_reader> reader(Made(master, new sharing_reader(), 1));
    UPlug* out = shared->GetPlug(0);
    UPlug* in = reader->GetPlug(0);
    UPlug::Connect(out, in);
    EXPECT_TRUE(out->AwaitsBlock());
    EXPECT_TRUE(in->AwaitsBlock());
    EXPECT_EQ(out->GetSampleBlock(), nullptr);
    EXPECT_EQ(in->GetSampleBlock(), nullptr);

    master.Start(nullptr);
    for (ug_base* m : std::initializer_list<ug_base*>{shared.get(), unread.get(), reader.get()}) m->Open();
    EXPECT_EQ(shared->out, nullptr);  // nothing to point at before the pass
    master.ShareOutputBlocks();

    ASSERT_NE(out->shared_block, nullptr);
    EXPECT_FALSE(out->AwaitsBlock());
    EXPECT_TRUE(out->HasNoOwnBlock());
    EXPECT_TRUE(in->SourceHasNoOwnBlock());
    EXPECT_EQ(out->GetSampleBlock(), out->shared_block);
    EXPECT_EQ(in->GetSampleBlock(), out->shared_block);
    EXPECT_EQ(shared->out, out->shared_block->GetBlock());
    EXPECT_EQ(reader->in, out->shared_block->GetBlock());
    // Leaving the shared blocks is no move for it: it has nowhere else to go.
    shared->UseSharedOutputBlocks(false);
    EXPECT_EQ(shared->out, out->shared_block->GetBlock());
    EXPECT_EQ(in->GetSampleBlock(), out->shared_block);

    // Read by nothing, the other output shares nothing and has a block of its own, zeroed.
    UPlug* own = unread->GetPlug(0);
    EXPECT_EQ(own->shared_block, nullptr);
    EXPECT_FALSE(own->HasNoOwnBlock());
    ASSERT_NE(own->GetSampleBlock(), nullptr);
    EXPECT_EQ(own->GetSampleBlock()->GetSize(), 64);
    EXPECT_EQ(unread->out, own->GetSampleBlock()->GetBlock());
    for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(unread->out[i], 0.0f) << i;
}

// Opened with sharing off, or run without a sharing pass, the outputs get their own blocks
// before the first block runs.
TEST(OutputBlocks, OwnBlocksWithoutSharing) {
    for (const bool sharing : {false, true}) {
        TlAudioMaster master(nullptr);
        master.ChooseSubBlockSize(32);
        master.SetSharesOutputBlocks(sharing);
        std::unique_ptr<sharing_writer> writer(Made(master, new sharing_writer(), 2));
        std::unique_ptr<sharing_reader> reader(Made(master, new sharing_reader(), 1));
        UPlug::Connect(writer->GetPlug(0), reader->GetPlug(0));
        EXPECT_EQ(writer->GetPlug(0)->AwaitsBlock(), sharing);
        master.Start(nullptr);
        writer->Open();
        reader->Open();
        if (!sharing) master.ShareOutputBlocks();  // shares nothing, makes nothing
        master.SetRunning(true);
        UPlug* out = writer->GetPlug(0);
        EXPECT_FALSE(out->AwaitsBlock()) << sharing;
        EXPECT_FALSE(out->HasNoOwnBlock()) << sharing;
        ASSERT_NE(writer->out, nullptr) << sharing;
        EXPECT_EQ(writer->out, out->GetSamples()) << sharing;
        EXPECT_EQ(reader->in, writer->out) << sharing;
        master.ProcessBlock(32);
    }
}

// A graph opened and taken down before its sharing pass leaves nothing behind for the next
// graph's pass to touch (the sanitizer build catches a module settled after it was deleted).
TEST(OutputBlocks, GraphTakenDownBeforeItsSharingPass) {
    TlAudioMaster master(nullptr);
    master.ChooseSubBlockSize(64);
    {
        std::unique_ptr<sharing_writer> gone(Made(master, new sharing_writer(), 2));
        master.Start(nullptr);
        gone->Open();
    }
    std::unique_ptr<sharing_writer> writer(Made(master, new sharing_writer(), 2));
    std::unique_ptr<sharing_reader> reader(Made(master, new sharing_reader(), 1));
    UPlug::Connect(writer->GetPlug(0), reader->GetPlug(0));
    master.Start(nullptr);
    writer->Open();
    reader->Open();
    master.ShareOutputBlocks();
    EXPECT_TRUE(writer->GetPlug(0)->HasNoOwnBlock());
    EXPECT_EQ(reader->in, writer->out);
    master.SetRunning(true);
    master.ProcessBlock(64);
}
