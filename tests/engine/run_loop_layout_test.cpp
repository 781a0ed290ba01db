// Where the run loop's data sits in a module: what one pass reads of each module must stay on
// few cache lines, since a large graph's pass is held by memory, not by arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine_test_modules.h"

using namespace tl_test;

namespace {

uintptr_t LineOf(const void* base, const void* field) {
    return (reinterpret_cast<uintptr_t>(field) - reinterpret_cast<uintptr_t>(base)) / 64;
}

// A module whose routine reads an audio input and writes an audio output through members placed
// well into the object, behind a large cold member.
class far_fields_module : public ug_base {
public:
    far_fields_module() {
        plug_description in;
        in.direction = UPlug::DR_IN;
        in.datatype = UPlug::DT_AUDIO;
        in.buffer_member = &input;
        plug_description out = in;
        out.direction = UPlug::DR_OUT;
        out.buffer_member = &output;
        AddPlug(new UPlug(this, in));
        AddPlug(new UPlug(this, out));
        SetProcessRoutine(&far_fields_module::Run);
    }
    void Run(int32_t start, int32_t count) {
        for (int32_t i = start; i < start + count; ++i) output[i] = input != nullptr ? input[i] : 0.5f;
    }
    char cold[700] = {};
    float* input = nullptr;
    char more_cold[300] = {};
    float* output = nullptr;
};

TEST(RunLoopLayout, WhatThePassReadsOfAModuleSharesOneCacheLine) {
    engine_rig rig(64);
    ug_base* m = rig.root->Add(new far_fields_module(), 1);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(m) % ug_base::kObjectAlignment, 0u);
    const uintptr_t line = LineOf(m, &m->clock);
    for (const void* field : {static_cast<const void*>(&m->direct_run_limit), static_cast<const void*>(&m->run_next),
                              static_cast<const void*>(&m->run_ahead), static_cast<const void*>(&m->block_ahead),
                              static_cast<const void*>(&m->own_block), static_cast<const void*>(&m->hot_lines),
                              static_cast<const void*>(&m->lines_ahead),
                              static_cast<const void*>(&m->process_function)})
        EXPECT_EQ(LineOf(m, field), line);
}

TEST(RunLoopLayout, AModuleNamesTheLinesOfItsSamplePointersToFetchEarly) {
    engine_rig rig(64);
    // More modules than the run loop looks ahead, so the hints land on modules.
    far_fields_module* m = nullptr;
    for (int k = 0; k < 12; ++k) m = rig.root->Add(new far_fields_module(), 20 - k);
    rig.Start();
    const uint32_t first = m->hot_lines & 0xFFFFu, last = m->hot_lines >> 16;
    EXPECT_EQ(first, LineOf(m, &m->input) * 64);
    EXPECT_EQ(last, LineOf(m, &m->output) * 64);
    EXPECT_LT(first, last);
    // The processor eight places before it names it, its lines and its block.
    bool hinted = false;
    for (EventProcessor* p = rig.master.RunListHead(); p != nullptr; p = p->run_next)
        hinted = hinted || (p->run_ahead == m && p->lines_ahead == m->hot_lines && p->block_ahead == m->own_block);
    EXPECT_TRUE(hinted);
}

// Every processor's hint names its eighth successor (or itself near the end of the list).
void ExpectHintsFollowTheList(TlAudioMaster& master) {
    std::vector<EventProcessor*> list;
    for (EventProcessor* p = master.RunListHead(); p != nullptr; p = p->run_next) list.push_back(p);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const EventProcessor* ahead = i + 8 < list.size() ? list[i + 8] : list[i];
        EXPECT_EQ(list[i]->run_ahead, ahead) << "place " << i << " of " << list.size();
        EXPECT_EQ(list[i]->block_ahead, ahead->own_block) << "place " << i;
    }
}

TEST(RunLoopLayout, HintsFollowEveryChangeOfTheRunList) {
    engine_rig rig(64);
    std::vector<far_fields_module*> modules;
    for (int k = 0; k < 30; ++k) modules.push_back(rig.root->Add(new far_fields_module(), 100 - k));
    rig.Start();
    ExpectHintsFollowTheList(rig.master);
    // Modules leaving (asleep) at the head, in the middle and at the end, then coming back.
    for (int k : {0, 1, 14, 15, 16, 29, 28}) rig.master.RemoveFromRunList(modules[static_cast<std::size_t>(k)]);
    ExpectHintsFollowTheList(rig.master);
    rig.master.ProcessBlock(64);
    for (int k : {15, 29, 0, 14, 28, 1, 16}) rig.master.InsertInRunList(modules[static_cast<std::size_t>(k)]);
    ExpectHintsFollowTheList(rig.master);
}

// Appends its number to a shared log on every run; one of them changes the run list while it
// runs, as a module that sleeps or wakes another does.
class order_module : public ug_base {
public:
    order_module(int id, std::vector<int>* log) : id(id), log(log) { SetProcessRoutine(&order_module::Run); }
    void Run(int32_t, int32_t) {
        log->push_back(id);
        if (action) {
            action();
            action = nullptr;
        }
    }
    int id;
    std::vector<int>* log;
    std::function<void()> action;
};

// A change of the run list during a pass (a module leaving, a module woken behind or ahead of
// the running one): one removed does not run again, one woken behind runs in this pass, one
// woken ahead from the next pass on. More modules than the pass looks ahead, so the far end of
// the hints counts too.
TEST(RunLoopLayout, APassRunsTheListAsItIsWhenEachModuleComesUp) {
    constexpr int kModules = 12, kActor = 5, kAhead = 1, kBehind = 9;
    struct change {
        const char* what;
        bool remove;  // else insert (the target sleeps before the pass)
        int target;   // module number, or -1 for the actor itself
        std::vector<int> pass, next_pass;
    };
    auto all_but = [](std::initializer_list<int> gone) {
        std::vector<int> ids;
        for (int k = 0; k < kModules; ++k)
            if (std::find(gone.begin(), gone.end(), k) == gone.end()) ids.push_back(k);
        return ids;
    };
    const change cases[] = {
        {"leaves while it runs", true, -1, all_but({}), all_but({kActor})},
        {"puts one behind it to sleep", true, kBehind, all_but({kBehind}), all_but({kBehind})},
        {"puts one ahead of it to sleep", true, kAhead, all_but({}), all_but({kAhead})},
        {"wakes one behind it", false, kBehind, all_but({}), all_but({})},
        {"wakes one ahead of it", false, kAhead, all_but({kAhead}), all_but({})},
    };
    for (const change& c : cases) {
        SCOPED_TRACE(c.what);
        engine_rig rig(64);
        std::vector<int> log;
        std::vector<order_module*> modules;
        for (int k = 0; k < kModules; ++k)
            modules.push_back(rig.root->Add(new order_module(k, &log), 100 - k));
        rig.Start();
        rig.master.ProcessBlock(64);  // the open events are handled; the root falls asleep
        log.clear();
        rig.master.ProcessBlock(64);
        EXPECT_EQ(log, all_but({}));
        TlAudioMaster* master = &rig.master;
        ug_base* target = c.target < 0 ? modules[kActor] : modules[static_cast<std::size_t>(c.target)];
        if (!c.remove) master->RemoveFromRunList(target);
        rig.master.ProcessBlock(64);
        modules[kActor]->action = [=] {
            if (c.remove) {
                master->RemoveFromRunList(target);
            } else {
                master->InsertInRunList(target);
            }
        };
        log.clear();
        rig.master.ProcessBlock(64);
        EXPECT_EQ(log, c.pass);
        log.clear();
        rig.master.ProcessBlock(64);
        EXPECT_EQ(log, c.next_pass);
    }
}

}  // namespace
