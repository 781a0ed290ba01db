// The record of the host's values: every entry's value in every program, what each side has
// still to take, whatever the entry count and whichever threads write.

#include "params/HostValueRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using slot_values = std::map<std::pair<int32_t, int32_t>, float>;

slot_values TakeAudio(HostValueRecord& r) {
    slot_values taken;
    r.TakeForAudio([&](int32_t entry, int32_t program, float x) { taken[{entry, program}] = x; });
    return taken;
}

slot_values TakeGui(HostValueRecord& r) {
    slot_values taken;
    r.TakeForGui([&](int32_t entry, int32_t program, float x) { taken[{entry, program}] = x; });
    return taken;
}

// Values for two programs set before the next block are two slots: both sides take both, and
// a value equal to what another program holds is a value like any other.
TEST(HostValueRecord, ValuesOfTwoProgramsBeforeOneTakeAreBothKept) {
    HostValueRecord r(2);
    r.Store(0, 0, 0.1f);
    r.Store(0, 1, 0.2f);
    r.SetFromHost(0, 0, 0.33f);
    r.SetProgram(1);
    r.SetFromHost(0, r.Program(), 0.1f);  // program 0's old value, now for program 1
    EXPECT_FLOAT_EQ(r.Get(0, 0), 0.33f);
    EXPECT_FLOAT_EQ(r.GetCurrent(0), 0.1f);
    const slot_values expected = {{{0, 0}, 0.33f}, {{0, 1}, 0.1f}};
    EXPECT_EQ(TakeAudio(r), expected);
    EXPECT_EQ(TakeGui(r), expected);
    EXPECT_TRUE(TakeAudio(r).empty());
    EXPECT_TRUE(TakeGui(r).empty());
    // Store marks nothing; out-of-range slots are ignored.
    r.Store(1, 5, 0.5f);
    r.SetFromHost(2, 0, 0.5f);
    r.SetFromHost(0, HostValueRecord::kPrograms, 0.5f);
    EXPECT_TRUE(TakeAudio(r).empty());
    EXPECT_FLOAT_EQ(r.Get(2, 0), 0.0f);
}

// However many entries the host sets before a block, none is lost (a ring of 1,024 lost the
// 1,025th); every program's mark is its own bit.
TEST(HostValueRecord, EveryEntrySetBeforeATakeIsTakenWhateverTheCount) {
    constexpr int32_t kEntries = 3000;
    HostValueRecord r(kEntries);
    for (int32_t i = 0; i < kEntries; ++i) r.SetFromHost(i, i % HostValueRecord::kPrograms, 0.25f + (i % 7) * 0.1f);
    const slot_values taken = TakeAudio(r);
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kEntries));
    for (int32_t i = 0; i < kEntries; ++i) {
        const auto it = taken.find({i, i % HostValueRecord::kPrograms});
        ASSERT_NE(it, taken.end()) << i;
        EXPECT_FLOAT_EQ(it->second, 0.25f + (i % 7) * 0.1f);
    }
}

TEST(HostValueRecord, AnEntryThatIgnoresProgramsHasOneValueForAll) {
    HostValueRecord r(1);
    r.SetSingleProgram(0, true);
    r.SetFromHost(0, 5, 0.6f);
    r.SetFromHost(0, 9, 0.7f);
    EXPECT_FLOAT_EQ(r.Get(0, 0), 0.7f);
    EXPECT_FLOAT_EQ(r.Get(0, 5), 0.7f);
    const slot_values expected = {{{0, 0}, 0.7f}};
    EXPECT_EQ(TakeAudio(r), expected);
}

// The GUI side's own changes follow into the record, except over a host value it has not taken
// yet (which came later than anything the GUI side knew).
TEST(HostValueRecord, AGuiSideChangeNeverReplacesAHostValueNotTakenYet) {
    HostValueRecord r(1);
    r.Refresh(0, 0, 0.4f);
    EXPECT_FLOAT_EQ(r.Get(0, 0), 0.4f);
    EXPECT_TRUE(TakeGui(r).empty());
    r.SetFromHost(0, 0, 0.9f);
    ASSERT_TRUE(r.MarkedForGui(0, 0));
    r.Refresh(0, 0, 0.4f);
    EXPECT_FLOAT_EQ(r.Get(0, 0), 0.9f);
    (void)TakeGui(r);
    r.Refresh(0, 0, 0.5f);
    EXPECT_FLOAT_EQ(r.Get(0, 0), 0.5f);
}

// Host threads write while the audio side takes at each block and the GUI side refreshes: once
// the writers stop, a last take leaves each side with the record's value in every slot, and the
// record holds each writer's last value (the writers own distinct slots).
TEST(HostValueRecord, ConcurrentWritersAndTakersEndWithTheLastValues) {
    constexpr int32_t kEntries = 70;
    HostValueRecord r(kEntries);
    std::atomic<bool> stop{false};
    slot_values audio, gui;
    std::thread audio_thread([&] {
        while (!stop.load()) r.TakeForAudio([&](int32_t e, int32_t p, float x) { audio[{e, p}] = x; });
    });
    std::thread gui_thread([&] {
        int n = 0;
        while (!stop.load()) {
            r.TakeForGui([&](int32_t e, int32_t p, float x) { gui[{e, p}] = x; });
            r.Refresh(kEntries - 1, 0, static_cast<float>(++n % 10) / 10.0f);  // an entry no writer sets
        }
    });
    auto writer = [&](int32_t first, uint32_t seed) {
        uint32_t x = seed;
        for (int step = 0; step < 20000; ++step) {
            x = x * 1664525u + 1013904223u;
            const int32_t entry = first + static_cast<int32_t>((x >> 8) % 30);
            const int32_t program = static_cast<int32_t>((x >> 16) % 3);
            r.SetFromHost(entry, program, static_cast<float>(step % 1000) / 999.0f);
        }
    };
    std::thread a(writer, 0, 1u);
    std::thread b(writer, 30, 2u);
    a.join();
    b.join();
    stop.store(true);
    audio_thread.join();
    gui_thread.join();
    r.TakeForAudio([&](int32_t e, int32_t p, float x) { audio[{e, p}] = x; });
    r.TakeForGui([&](int32_t e, int32_t p, float x) { gui[{e, p}] = x; });
    for (const auto& [slot, value] : audio) EXPECT_EQ(value, r.Get(slot.first, slot.second));
    for (const auto& [slot, value] : gui) EXPECT_EQ(value, r.Get(slot.first, slot.second));
    for (int32_t e = 0; e < 60; ++e)
        for (int32_t p = 0; p < 3; ++p) {
            if (r.Get(e, p) == 0.0f) continue;  // never set, or set to 0 last
            EXPECT_EQ(audio.count({e, p}), 1u) << e << "," << p;
        }
}

}  // namespace
