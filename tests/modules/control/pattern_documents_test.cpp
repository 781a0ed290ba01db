// The pattern-sequencer documents: their defaults, the bars they build for the sequencer,
// their project records at each stored version (and damaged ones), and the snapshots they
// publish for the audio side.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "document/ContainerRecordWriters.h"
#include "document/DocumentClasses.h"
#include "modulepanels/CPattSeq.h"
#include "modulepanels/ModulePanelClasses.h"
#include "modules/control/pattern_snapshot.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CArchiveException.h"

namespace {

// Checks the pattern documents from three sides: the MIDI bars they build, the project records
// they load, and the snapshots made from them. Bar tests turn an event list with relative times
// into absolute ticks and compare it with literal events. Record tests write the bytes by hand for
// a chosen file version, then load them through an archive set to that same version, so writer and
// loader must agree on each version's layout. Snapshot tests check the copied data and how long a
// replaced snapshot lives.
struct timed {
    int32_t time;
    uint32_t message;
    bool operator==(const timed&) const = default;
};

// A bar stores each event's distance from the one before, so the running sum gives its tick:
// distances 0, 1, 11 become 0, 1, 12. Events on the same tick have distance 0 and keep their
// order.
std::vector<timed> Timed(const MidiBar& bar) {
    std::vector<timed> out;
    int32_t t = 0;
    for (const MidiEvent& e : bar) {
        t += e.delta;
        out.push_back({t, e.message});
    }
    return out;
}

// Status sits in the low byte and the data bytes above it: Msg(0x90, 35, 90) is 0x5A2390. Nothing
// is masked, so callers pass values that already fit.
uint32_t Msg(uint32_t status, uint32_t d1, uint32_t d2) {
    return status | d1 << 8 | d2 << 16;
}

TEST(DrumSeq, DefaultsAndTheDefaultBar) {
    CDrumSeq d;
    EXPECT_EQ(d.GetCurrentPattern(), 1);
    EXPECT_EQ(d.Song()[0], 1);
    EXPECT_EQ(d.Song()[1], -1);
    EXPECT_TRUE(d.GetDrumMode());
    for (int p = 0; p < CPattSeq::kPatterns; ++p) EXPECT_EQ(d.GetPatternLength(p), 16);
    EXPECT_EQ(d.RowLabel(12), u"OH");
    EXPECT_EQ(d.RowLabel(17), u"");

    MidiBar bar;
    d.BuildMidiEvents(1, bar);
    // 16 steps of 6 ticks each. Step 2 therefore starts at tick 12 and step 4 at tick 24, and each
    // drum note lasts one tick.
    EXPECT_EQ(bar.length, 96);
    const std::vector<timed> events = Timed(bar);
    ASSERT_EQ(events.size(), 20u);  // kick x2, kick+snare x2, open hat x4; each on and off
    EXPECT_EQ(events[0], (timed{0, Msg(0x90, 35, 90)}));
    EXPECT_EQ(events[1], (timed{1, Msg(0x80, 35, 90)}));
    EXPECT_EQ(events[2], (timed{12, Msg(0x90, 46, 90)}));  // Open HH on step 2
    EXPECT_EQ(events[4], (timed{24, Msg(0x90, 35, 90)}));  // step 4: Kick, then Elec Snare
    EXPECT_EQ(events[5], (timed{24, Msg(0x90, 38, 90)}));
    EXPECT_EQ(events[6], (timed{25, Msg(0x80, 35, 90)}));
    EXPECT_EQ(events[7], (timed{25, Msg(0x80, 38, 90)}));
}

TEST(DrumSeq, AccentAndRowsWithoutNotes) {
    CDrumSeq d;
    // Bit 0 of a step word is the accent, and the rows start at bit 1. The accent makes no note
    // itself but raises the velocity from 90 to 110.
    d.SetStepWord(0, 0, 0x3);               // accent + kick
    d.SetStepWord(0, 1, 0x80000000u | 0x1);  // a bit of no row: nothing
    MidiBar bar;
    d.BuildMidiEvents(0, bar);
    const std::vector<timed> events = Timed(bar);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], (timed{0, Msg(0x90, 35, 110)}));
    EXPECT_EQ(events[1], (timed{1, Msg(0x80, 35, 110)}));
    // Step 1 starts at tick 6, so an event there would mean that a bit without a row had made a
    // note.
    EXPECT_NE(events[2].time, 6);

    MidiBar none;
    // Pattern -1 means no pattern: the bar is empty but still one step, 6 ticks, long.
    d.BuildMidiEvents(-1, none);
    EXPECT_EQ(none.length, 6);
    EXPECT_EQ(none.GetCount(), 0);
}

TEST(StepSeq2, SixteenTiedStepsAreOneLongNote) {
    CStepSeq2 s;
    EXPECT_EQ(s.GetCurrentPattern(), 1);
    EXPECT_FALSE(s.GetDrumMode());
    // The initialiser order is note, velocity, reserved, modulation, tie. The stored record has
    // modulation before reserved, so the two lists must not be copied into each other.
    for (int i = 0; i < 16; ++i) s.SetStep(1, i, {60, 100, 1, 0, true});
    MidiBar bar;
    s.BuildMidiEvents(1, bar);
    // The steps cover 16 * 6 = 96 ticks. The last one is still tied, so the note is closed at tick
    // 97 and the bar grows to hold that event.
    EXPECT_EQ(bar.length, 97);
    EXPECT_EQ(Timed(bar), (std::vector<timed>{{0, Msg(0xB0, 1, 0)}, {0, Msg(0x90, 60, 100)}, {97, Msg(0x80, 60, 100)}}));
}

struct step_case {
    const char* what;
    std::vector<seq_step> steps;
    std::vector<timed> expected;
    int32_t length;
};

// An untied note ends one tick before its step does, at 5 of 6. A tied note lasts to the next
// step's start, and if a note follows, the new Note On comes before the old Note Off on the same
// tick. Controller 1 is sent at the first step and then only when its value changes: 5, 5, 9 gives
// events at ticks 0 and 12. Note 200 is reduced to 72 and velocity 300 to 44.
const step_case kStepCases[] = {
    {"a note then a rest", {{60, 90, 1, 0, false}, {-1, 0, 1, 0, false}},
     {{0, Msg(0xB0, 1, 0)}, {0, Msg(0x90, 60, 90)}, {5, Msg(0x80, 60, 90)}}, 12},
    {"a tied note ended by another note", {{60, 90, 1, 0, true}, {62, 80, 1, 0, false}},
     {{0, Msg(0xB0, 1, 0)}, {0, Msg(0x90, 60, 90)}, {6, Msg(0x90, 62, 80)}, {6, Msg(0x80, 60, 90)},
      {11, Msg(0x80, 62, 80)}},
     12},
    {"a tied note ended by a rest", {{60, 90, 1, 0, true}, {-1, 0, 1, 0, false}},
     {{0, Msg(0xB0, 1, 0)}, {0, Msg(0x90, 60, 90)}, {6, Msg(0x80, 60, 90)}}, 12},
    {"modulation changes only", {{-1, 0, 1, 5, false}, {-1, 0, 1, 5, false}, {-1, 0, 1, 9, false}},
     {{0, Msg(0xB0, 1, 5)}, {12, Msg(0xB0, 1, 9)}}, 18},
    {"data bytes keep to seven bits", {{200, 300, 1, 0, false}},
     {{0, Msg(0xB0, 1, 0)}, {0, Msg(0x90, 200 & 0x7F, 300 & 0x7F)}, {5, Msg(0x80, 200 & 0x7F, 300 & 0x7F)}}, 6},
};

class StepSeq2Bars : public ::testing::TestWithParam<step_case> {};

TEST_P(StepSeq2Bars, BuildTheStatedEvents) {
    const step_case& c = GetParam();
    CStepSeq2 s;
    // SetPatternLength acts on the current pattern, so the pattern has to be chosen first.
    s.SetCurrentPattern(0);
    s.SetPatternLength(static_cast<int32_t>(c.steps.size()));
    for (size_t i = 0; i < c.steps.size(); ++i) s.SetStep(0, static_cast<int32_t>(i), c.steps[i]);
    MidiBar bar;
    s.BuildMidiEvents(0, bar);
    EXPECT_EQ(Timed(bar), c.expected) << c.what;
    EXPECT_EQ(bar.length, c.length) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, StepSeq2Bars, ::testing::ValuesIn(kStepCases));

TEST(StepSeq2, PatternWithoutStepsHasABarOfNoTicks) {
    CStepSeq2 s;
    s.SetCurrentPattern(3);
    s.SetPatternLength(0);
    MidiBar bar;
    s.BuildMidiEvents(3, bar);
    // Unlike pattern -1, which gives a 6-tick bar, an existing pattern of length 0 gives a bar of
    // no length.
    EXPECT_EQ(bar.length, 0);
    EXPECT_EQ(bar.GetCount(), 0);
    s.SetPatternLength(1000);  // held to the 32 steps there are
    EXPECT_EQ(s.GetPatternLength(3), 32);
}

// ---- Records ----

const CClassRegistry& Registry() {
    // Built on the first call and kept for the whole run, so archives can refer to it at any time.
    static CClassRegistry* r = [] {
        auto* registry = new CClassRegistry;
        RegisterDocumentClasses(*registry);
        RegisterModulePanelClasses(*registry);
        return registry;
    }();
    return *r;
}

// The values differ from a fresh document's, whose current pattern is 1 and whose second song
// entry is -1, so a field that was not loaded shows up.
struct patt_record {
    float tempo = 133.0f;
    int32_t song_mode = 1;
    std::vector<int32_t> song = {4, 7, -1};
    int32_t current = 5;
};

// Writes the part that the drum and step records share; the caller appends the patterns. Below
// version 18 there are 16 extra bytes that the loader must pass over, or the tempo and all that
// follows is read from the wrong place. The current pattern is stored from version 25 and the
// rectangle from 111000.
void WritePattSeq(CArchive& ar, int32_t v, const char* cls, const patt_record& r) {
    ar.WriteNewObjectHeader(cls, 1);
    CUGRecordFields f;
    f.name = u"Seq";
    WriteCUGFields(ar, v, f);
    if (v < 18) ar.Write(std::vector<uint8_t>(16, 0xEE).data(), 16);
    ar << int32_t{0} << r.tempo << r.song_mode << static_cast<int32_t>(r.song.size());
    for (int32_t e : r.song) ar << e;
    if (v >= 25) ar << r.current;
    if (v >= 111000) ar.WriteRect(DocRect{1, 2, 3, 4});
}

// Loads one object and expects the archive to be used up, which catches a loader that reads too
// little. On an exception it releases the objects the archive still owns and rethrows, so the
// refusal tests see the original error.
template <class T>
std::unique_ptr<T> Load(const std::vector<uint8_t>& bytes, int32_t v) {
    CArchive ar(bytes.data(), bytes.size(), Registry());
    // Must come before the read, since the version decides the record's layout.
    ar.SetFileVersion(v);
    std::unique_ptr<T> object;
    try {
        object.reset(ar.ReadOwnedObject<T>());
    } catch (...) {
        ar.ReleaseUnclaimedObjects();
        throw;
    }
    EXPECT_TRUE(ar.IsAtEnd());
    ar.ReleaseUnclaimedObjects();
    return object;
}

// Pattern 0 gets the given length and the others two steps. The words run 0x2, 0x4, 0x8 and
// repeat, so step 1 holds 0x4. The cap of 40 lies above the refused length 33, whose words are
// thus all present: the load fails on the count, not on missing data.
std::vector<uint8_t> DrumBytes(int32_t v, const patt_record& r, int32_t first_length = 3) {
    CArchive ar;
    ar.SetFileVersion(v);
    WritePattSeq(ar, v, "CDrumSeq", r);
    for (int p = 0; p < CPattSeq::kPatterns; ++p) {
        const int32_t length = p == 0 ? first_length : 2;
        ar << length;
        for (int s = 0; s < length && s < 40; ++s) ar << static_cast<uint32_t>(0x2 << (s % 3));
    }
    return ar.TakeStoredBytes();
}

std::vector<uint8_t> Step2Bytes(int32_t v, const patt_record& r) {
    CArchive ar;
    ar.SetFileVersion(v);
    WritePattSeq(ar, v, "CStepSeq2", r);
    for (int p = 0; p < CPattSeq::kPatterns; ++p) {
        ar << int32_t{2};
        for (int s = 0; s < 2; ++s) {
            ar << int32_t{60 + s} << int32_t{100} << int32_t{7} << int32_t{1};  // note, vel, mod, reserved
            // The tie is stored from version 23. Version 14 instead has one extra number per step,
            // here -5, which the loader must skip.
            if (v >= 23) ar << int32_t{s == 0 ? 1 : 0};
            if (v == 14) ar << int32_t{-5};
        }
    }
    return ar.TakeStoredBytes();
}

class PatternRecordVersions : public ::testing::TestWithParam<int32_t> {};

TEST_P(PatternRecordVersions, DrumAndStepRecordsLoad) {
    const int32_t v = GetParam();
    const patt_record r;
    auto drum = Load<CDrumSeq>(DrumBytes(v, r), v);
    ASSERT_NE(drum, nullptr);
    EXPECT_FLOAT_EQ(drum->GetTempo(), 133.0f);
    EXPECT_TRUE(drum->GetSongMode());
    EXPECT_EQ(drum->Song()[1], 7);
    // The record holds three song entries, so the fourth must read as -1.
    EXPECT_EQ(drum->Song()[3], -1);
    // Before version 25 the record has no current pattern and the default of 1 stays.
    EXPECT_EQ(drum->GetCurrentPattern(), v >= 25 ? 5 : 1);
    EXPECT_EQ(drum->GetPatternLength(0), 3);
    EXPECT_EQ(drum->GetStepWord(0, 1), 0x4u);
    DocRect rect;
    drum->GetViewRect(rect, view_kind::panel);
    if (v >= 111000) {
        EXPECT_EQ(rect, (DocRect{1, 2, 3, 4}));
    }

    auto step = Load<CStepSeq2>(Step2Bytes(v, r), v);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->GetPatternLength(7), 2);
    const seq_step& first = step->GetStep(7, 0);
    EXPECT_EQ(first.note, 60);
    EXPECT_EQ(first.modulation, 7);
    EXPECT_EQ(first.reserved, 1);
    // Older records have no tie field, so their steps load untied.
    EXPECT_EQ(first.tie, v >= 23);
    EXPECT_FALSE(step->GetStep(7, 1).tie);
}

// The values lie around the layout changes: 14 for the extra step number, 17 and 18 for the 16
// bytes, 23 for the tie, 25 for the current pattern, 110000 and 111000 for the rectangle.
INSTANTIATE_TEST_SUITE_P(Versions, PatternRecordVersions, ::testing::Values(14, 17, 18, 23, 25, 110000, 111000, 115800));

TEST(PatternRecords, OldStepSeqLoadsAtVersion14AndLater) {
    for (int32_t v : {14, 30, 115800}) {
        SCOPED_TRACE(v);
        CArchive ar;
        ar.SetFileVersion(v);
        ar.WriteNewObjectHeader("CStepSeq", 1);
        WriteCUGFields(ar, v, CUGRecordFields{});
        // In this older class the rectangle comes first at each version tested, and song mode and
        // song follow the patterns instead of preceding them.
        ar.WriteRect(DocRect{10, 10, 100, 100});
        ar << int32_t{2} << 90.0f;
        for (int p = 0; p < 2; ++p) {
            ar << int32_t{1} << int32_t{50 + p} << int32_t{99} << int32_t{0} << int32_t{1};
            if (v == 14) ar << int32_t{0};
        }
        // Song mode on, two entries, then the entries 1 and 0.
        ar << int32_t{1} << int32_t{2} << int32_t{1} << int32_t{0};
        auto s = Load<CStepSeq>(ar.TakeStoredBytes(), v);
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->GetTempo(), 90.0f);
        EXPECT_EQ(s->GetStep(1, 0).note, 51);
        EXPECT_TRUE(s->GetSongMode());
        EXPECT_EQ(s->Song()[1], 0);
    }
}

TEST(PatternRecords, CountsBeyondTheArraysAreRefused) {
    const int32_t v = 115800;
    patt_record long_song;
    // One more than the 100 entries there is room for. All 101 are written, so the count itself is
    // what gets refused.
    long_song.song.assign(101, 3);
    EXPECT_THROW(Load<CDrumSeq>(DrumBytes(v, long_song), v), CArchiveException);
    patt_record negative_song;
    negative_song.song.clear();
    CArchive ar;
    ar.SetFileVersion(v);
    WritePattSeq(ar, v, "CDrumSeq", patt_record{});
    // Follows a valid shared part, so it is read as the length of the first pattern.
    ar << int32_t{-1};
    EXPECT_THROW(Load<CDrumSeq>(ar.TakeStoredBytes(), v), CArchiveException);
    EXPECT_THROW(Load<CDrumSeq>(DrumBytes(v, patt_record{}, 33), v), CArchiveException);
    // A short record fails with the archive's error, not a read past the data.
    std::vector<uint8_t> bytes = DrumBytes(v, patt_record{});
    // The last step word keeps one of its four bytes.
    bytes.resize(bytes.size() - 3);
    EXPECT_THROW(Load<CDrumSeq>(bytes, v), CArchiveException);
    // The exact limits load.
    patt_record full_song;
    full_song.song.assign(100, 2);
    auto d = Load<CDrumSeq>(DrumBytes(v, full_song, 32), v);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Song()[99], 2);
    EXPECT_EQ(d->GetPatternLength(0), 32);
}

// ---- Snapshots ----

TEST(PatternSnapshots, CarryTheBarsSongAndCurrentPattern) {
    CDrumSeq d;
    d.SetSongEntry(1, 3);
    auto snapshot = d.MakeSnapshot();
    EXPECT_EQ(snapshot->current_pattern, 1);
    EXPECT_EQ(snapshot->song[1], 3);
    MidiBar bar;
    snapshot->FillBar(1, bar);
    EXPECT_EQ(bar.length, 96);
    EXPECT_EQ(bar.GetCount(), 20);
    // The same bar is filled again, so a count of 0 after 20 also shows that FillBar clears the
    // old events.
    snapshot->FillBar(-1, bar);
    EXPECT_EQ(bar.length, 6);
    EXPECT_EQ(bar.GetCount(), 0);
    snapshot->FillBar(32, bar);
    EXPECT_EQ(bar.GetCount(), 0);
}

TEST(PatternSnapshots, ReplacedSnapshotsAreFreedOnceLetGo) {
    pattern_snapshot_holder holder;
    EXPECT_EQ(holder.Acquire(), nullptr);
    holder.Publish(std::make_unique<pattern_snapshot>());
    // Keeps this snapshot alive after the next Publish, so its generation may still be read below.
    // After Release the pointer must not be used.
    const pattern_snapshot* held = holder.Acquire();
    ASSERT_NE(held, nullptr);
    holder.Publish(std::make_unique<pattern_snapshot>());
    EXPECT_NE(holder.Newest(), held);
    EXPECT_GT(holder.Newest()->generation, held->generation);
    // CollectReleased returns how many replaced snapshots are still waiting: one while a reader
    // holds it, none once it is let go.
    EXPECT_EQ(holder.CollectReleased(), 1u);  // still held
    holder.Release(held);
    EXPECT_EQ(holder.CollectReleased(), 0u);
}

TEST(MidiBarStorage, RefusesEventsBeyondItsCapacity) {
    MidiBar bar;
    for (int i = 0; i < MidiBar::kCapacity; ++i) ASSERT_TRUE(bar.AddAt(i, 0x90));
    // A refused event leaves the count as it was.
    EXPECT_FALSE(bar.AddAt(MidiBar::kCapacity, 0x90));
    EXPECT_EQ(bar.GetCount(), MidiBar::kCapacity);
    // A full drum pattern (every row on every step) fits.
    CDrumSeq d;
    d.SetCurrentPattern(0);
    d.SetPatternLength(32);
    for (int s = 0; s < 32; ++s) d.SetStepWord(0, s, 0xFFFFFFFFu);
    MidiBar full;
    d.BuildMidiEvents(0, full);
    // 32 steps, 16 rows, on and off: 1024 events. The other bits of the word, the accent among
    // them, make no notes, so the capacity must not fall below this number.
    EXPECT_EQ(full.GetCount(), 32 * 16 * 2);
}

}  // namespace
