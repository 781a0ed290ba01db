// The module panels' records written back: each class stored through a storing archive and read
// again keeps its module fields, its panel rectangle and what the musician edited (the
// sequencers' song, tempo and patterns); the sequencers' record writers, which the project tool
// shares, give records the loader reads at every version they are written for.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/ContainerRecordWriters.h"
#include "document/DocumentClasses.h"
#include "modulepanels/CPattSeq.h"
#include "modulepanels/CPlugin.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "modulepanels/Ctl_FreqAn.h"
#include "modulepanels/Ctl_Keyboard2.h"
#include "modulepanels/Ctl_Soundfont_base.h"
#include "modulepanels/Ctl_WaveShape.h"
#include "modulepanels/Ctl_tty.h"
#include "modulepanels/ModulePanelClasses.h"
#include "platform/archive/CArchive.h"
#include "support/RecordReadBack.h"
#include "platform/archive/CArchiveException.h"

namespace {

// Built on the first call by the lambda and kept in a function-local static, so each read in these
// tests uses the same registry. It is never deleted, which leaves no destruction order to consider
// at exit. A class added to the table of panels must be registered by one of these two functions
// before its record can be read.
const CClassRegistry& PanelRecordRegistry() {
    static CClassRegistry* r = [] {
        auto* registry = new CClassRegistry;
        RegisterDocumentClasses(*registry);
        RegisterModulePanelClasses(*registry);
        return registry;
    }();
    return *r;
}

// The version must be the one the bytes were written at. The default suits records from Stored;
// the last test writes older records and passes its own version.
template <class T>
std::unique_ptr<T> ReadBack(const std::vector<uint8_t>& bytes, int32_t version = CArchive::kCurrentFileVersion) {
    return tl_test::ReadOwnedRecord<T>(bytes, PanelRecordRegistry(), version);
}

// Writes the object, header included, to a fresh archive. The expectation ties this to ReadBack,
// whose default is the same current version. Returning plain bytes also lets tests compare two
// objects by their whole records.
std::vector<uint8_t> Stored(const CObject& object) {
    CArchive out;
    EXPECT_EQ(out.GetFileVersion(), CArchive::kCurrentFileVersion);
    out.WriteObject(&object);
    return out.TakeStoredBytes();
}

template <class T>
std::unique_ptr<T> RoundTrip(const T& object) {
    return ReadBack<T>(Stored(object));
}

// GetViewRect fills an out parameter; returning the rectangle by value lets it stand directly
// inside an expectation.
DocRect ViewRect(CDocOb& doc, int32_t kind) {
    DocRect r;
    doc.GetViewRect(r, kind);
    return r;
}

// ---- The self-drawing panels and the plug-in modules ----

struct panel_class_case {
    // Compared with the runtime class name of the object read back, so it must match the class
    // that make creates.
    const char* class_name;
    std::unique_ptr<CUG> (*make)();
    // When false, the panel rectangle is neither set nor checked; the structure rectangle is still
    // tested.
    bool keeps_panel_rect;
};

const panel_class_case kPanelClasses[] = {
    {"Ctl_Env_Edit", [] { return std::unique_ptr<CUG>(new Ctl_Env_Edit); }, true},
    {"Ctl_FreqAn", [] { return std::unique_ptr<CUG>(new Ctl_FreqAn); }, true},
    {"Ctl_Keyboard2", [] { return std::unique_ptr<CUG>(new Ctl_Keyboard2); }, true},
    {"Ctl_Keyboard", [] { return std::unique_ptr<CUG>(new Ctl_Keyboard); }, true},
    {"Ctl_WaveShape", [] { return std::unique_ptr<CUG>(new Ctl_WaveShape); }, true},
    {"Ctl_WaveShape2", [] { return std::unique_ptr<CUG>(new Ctl_WaveShape2); }, true},
    {"Ctl_SamplePlay2", [] { return std::unique_ptr<CUG>(new Ctl_SamplePlay2); }, true},
    {"Cosc_sf", [] { return std::unique_ptr<CUG>(new Cosc_sf); }, true},
    {"Ctl_tty", [] { return std::unique_ptr<CUG>(new Ctl_tty); }, true},
    {"CPlugin2", [] { return std::unique_ptr<CUG>(new CPlugin2); }, true},
    {"CPlugin", [] { return std::unique_ptr<CUG>(new CPlugin); }, false},
};

TEST(ModulePanelRecords, EachClassKeepsItsModuleFieldsAndPanelRectangle) {
    const DocRect panel{12, 34, 212, 134};
    // Differs from the panel rectangle in every coordinate, so a record that swapped the two views
    // would fail.
    const DocRect structure{5, 6, 75, 46};
    for (const panel_class_case& c : kPanelClasses) {
        SCOPED_TRACE(c.class_name);
        std::unique_ptr<CUG> module = c.make();
        CDocOb& doc = *module;
        doc.SetViewRect(view_kind::structure, structure);
        if (c.keeps_panel_rect) doc.SetViewRect(view_kind::panel, panel);
        module->SetSkipDspFlag(true);
        module->SetHandle(77);

        // T is CUG here, not the concrete class, so the type of the new object has to come from
        // the record itself. That is what the class name check below proves.
        std::unique_ptr<CUG> back = RoundTrip(*module);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back->GetRuntimeClass()->m_lpszClassName, c.class_name);
        EXPECT_EQ(ViewRect(*back, view_kind::structure), structure);
        if (c.keeps_panel_rect) {
            EXPECT_EQ(ViewRect(*back, view_kind::panel), panel);
        }
        EXPECT_TRUE(back->GetSkipDspFlag());
        EXPECT_EQ(back->GetHandle(), 77);
        // Written again, the object read back gives the same bytes: nothing was lost.
        EXPECT_EQ(Stored(*back), Stored(*module));
    }
}

// ---- The pattern sequencers ----

void ExpectSameSequencer(CPattSeq& a, CPattSeq& b) {
    // Compares what both sequencer kinds share: tempo, song, current pattern, panel rectangle and
    // pattern lengths. Step contents are left to the callers, because a drum step is a word and a
    // step sequencer's step is a seq_step.
    EXPECT_FLOAT_EQ(a.GetTempo(), b.GetTempo());
    EXPECT_EQ(a.GetSongMode(), b.GetSongMode());
    EXPECT_EQ(a.Song(), b.Song());
    EXPECT_EQ(a.GetCurrentPattern(), b.GetCurrentPattern());
    EXPECT_EQ(ViewRect(a, view_kind::panel), ViewRect(b, view_kind::panel));
    for (int32_t p = 0; p < CPattSeq::kPatterns; ++p) EXPECT_EQ(a.GetPatternLength(p), b.GetPatternLength(p)) << p;
}

TEST(ModulePanelRecords, TheDrumSequencersEditedPatternsAndSongSurvive) {
    CDrumSeq drums;
    drums.SetTempo(97.5f);
    // SetPatternLength takes no pattern number and works on the current pattern, so the selection
    // has to come first. Here pattern 5 gets 11 steps; further down pattern 0 is selected and
    // emptied, and it stays current for the round trip.
    drums.SetCurrentPattern(5);
    drums.SetPatternLength(11);
    drums.SetStepWord(5, 0, 0x1FFFFu);
    // Step 10 is the last one within the length of 11, so this also checks the end of the pattern.
    drums.SetStepWord(5, 10, 0x80000001u);  // bits above the drum rows are kept as they are
    drums.SetStepWord(31, 3, 0);
    drums.SetCurrentPattern(0);
    drums.SetPatternLength(0);  // an empty pattern
    drums.SetSongEntry(0, 5);
    drums.SetSongEntry(1, 5);
    drums.SetSongEntry(2, 0);
    drums.SetSongEntry(99, 31);
    drums.SetSongMode(true);
    static_cast<CDocOb&>(drums).SetViewRect(view_kind::panel, DocRect{1, 2, 301, 202});

    std::unique_ptr<CDrumSeq> back = RoundTrip(drums);
    ASSERT_NE(back, nullptr);
    ExpectSameSequencer(drums, *back);
    EXPECT_EQ(back->GetPatternLength(5), 11);
    EXPECT_EQ(back->GetPatternLength(0), 0);
    // The lengths come from the original, and ExpectSameSequencer has already compared them with
    // the copy's. Pattern 0 is empty and adds no steps here.
    for (int32_t p = 0; p < CPattSeq::kPatterns; ++p)
        for (int32_t s = 0; s < drums.GetPatternLength(p); ++s)
            EXPECT_EQ(back->GetStepWord(p, s), drums.GetStepWord(p, s)) << p << " " << s;
    // The loop only shows that both objects agree. The literal values also show that SetStepWord
    // stored the words unchanged in the first place.
    EXPECT_EQ(back->GetStepWord(5, 10), 0x80000001u);
    EXPECT_EQ(back->GetStepWord(31, 3), 0u);
}

TEST(ModulePanelRecords, TheStepSequencersEditedStepsAndSongSurvive) {
    CStepSeq2 steps;
    steps.SetTempo(140.25f);
    steps.SetCurrentPattern(7);
    steps.SetPatternLength(32);
    steps.SetStep(7, 0, seq_step{61, 77, 1, 12, true});
    steps.SetStep(7, 1, seq_step{-1, 0, 1, 0, false});  // a rest
    steps.SetStep(7, 31, seq_step{127, 127, 3, 127, true});
    // SetStep names its pattern, so pattern 2 can be edited while pattern 7 is the current one.
    steps.SetStep(2, 4, seq_step{36, 1, 1, 64, false});
    steps.SetSongEntry(3, 7);
    static_cast<CDocOb&>(steps).SetViewRect(view_kind::panel, DocRect{0, 0, 640, 200});

    std::unique_ptr<CStepSeq2> back = RoundTrip(steps);
    ASSERT_NE(back, nullptr);
    ExpectSameSequencer(steps, *back);
    for (int32_t p = 0; p < CPattSeq::kPatterns; ++p)
        for (int32_t s = 0; s < steps.GetPatternLength(p); ++s) {
            // Names the pattern and step in a failure message, since the five field checks below
            // don't.
            SCOPED_TRACE(testing::Message() << p << " " << s);
            const seq_step& a = steps.GetStep(p, s);
            const seq_step& b = back->GetStep(p, s);
            EXPECT_EQ(b.note, a.note);
            EXPECT_EQ(b.velocity, a.velocity);
            EXPECT_EQ(b.modulation, a.modulation);
            EXPECT_EQ(b.reserved, a.reserved);
            EXPECT_EQ(b.tie, a.tie);
        }
    EXPECT_TRUE(back->GetStep(7, 31).tie);
    EXPECT_EQ(back->GetStep(7, 1).note, -1);
}

// The older step sequencer only loads: what it read is written back as it was.
TEST(ModulePanelRecords, TheOlderStepSequencerWritesBackWhatItRead) {
    const int32_t v = CArchive::kCurrentFileVersion;
    CArchive out;
    // The record is put together by hand, so the order of the writes is the layout the loader
    // expects: module fields, rectangle, pattern count and tempo, patterns, then the song.
    out.WriteNewObjectHeader("CStepSeq", 1);
    WriteCUGFields(out, v, CUGRecordFields{});
    out.WriteRect(DocRect{10, 20, 300, 140});
    out << CPattSeq::kPatterns << 91.5f;
    for (int32_t p = 0; p < CPattSeq::kPatterns; ++p) {
        // Lengths cycle through 0 to 4, so empty patterns are covered too. Pattern 9 has 9 % 5 = 4
        // steps with note 40 + 9 = 49, which is why step 3 of it is checked below.
        const std::vector<seq_step> pattern(static_cast<std::size_t>(p % 5), seq_step{40 + p, 90, 2, p, false});
        CPattSeq::WriteStepPattern(out, v, pattern, false);
    }
    out << int32_t{1} << CPattSeq::kSongLength;
    // The song starts 0, 3, 6, 9 and the remaining entries are -1.
    for (int32_t i = 0; i < CPattSeq::kSongLength; ++i) out << (i < 4 ? i * 3 : -1);
    const std::vector<uint8_t> record = out.TakeStoredBytes();

    std::unique_ptr<CStepSeq> loaded = ReadBack<CStepSeq>(record);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetStep(9, 3).note, 49);
    // Comparing whole records covers the rectangle, tempo, song and all the steps at once.
    EXPECT_EQ(Stored(*loaded), record);
}

// The record writers the project tool shares with the storing halves, at the versions the tool
// writes: what they write is what the loader reads.
TEST(ModulePanelRecords, TheSequencerWritersGiveRecordsTheLoaderReadsAtEachVersion) {
    // The expectations change within this list: ties are read back from 23, the current pattern
    // from 25, and the panel rectangle is checked from 111000.
    for (int32_t v : {14, 17, 18, 23, 25, 110000, 111000, 115800}) {
        SCOPED_TRACE(v);
        std::vector<int32_t> song(CPattSeq::kSongLength, -1);
        song[0] = 4;
        song[1] = 4;
        song[2] = 9;
        patt_seq_record_fields fields;
        fields.tempo = 88.0f;
        fields.song_mode = true;
        fields.song = song;
        fields.current_pattern = 4;
        fields.panel_rect = DocRect{3, 4, 5, 6};

        CArchive drum_out;
        // The archive, the writers and ReadBack must all be given the same v, because the fields
        // present depend on it.
        drum_out.SetFileVersion(v);
        drum_out.WriteNewObjectHeader("CDrumSeq", 1);
        WriteCUGFields(drum_out, v, CUGRecordFields{});
        CPattSeq::WriteRecordFields(drum_out, v, fields);
        for (int32_t p = 0; p < CPattSeq::kPatterns; ++p) {
            // Pattern p holds p words of value 0x10 + p. Pattern 30 thus has 30 words of 0x10 +
            // 0x1E = 0x2E, and pattern 0 is empty.
            const std::vector<uint32_t> words(static_cast<std::size_t>(p), 0x10u + static_cast<uint32_t>(p));
            CPattSeq::WriteDrumPattern(drum_out, words);
        }
        std::unique_ptr<CDrumSeq> drums = ReadBack<CDrumSeq>(drum_out.TakeStoredBytes(), v);
        ASSERT_NE(drums, nullptr);
        EXPECT_FLOAT_EQ(drums->GetTempo(), 88.0f);
        EXPECT_TRUE(drums->GetSongMode());
        EXPECT_EQ(drums->Song()[2], 9);
        // Below version 25 the 4 given to the writer does not come back, and the loaded sequencer
        // reports pattern 1.
        EXPECT_EQ(drums->GetCurrentPattern(), v >= 25 ? 4 : 1);
        EXPECT_EQ(drums->GetPatternLength(30), 30);
        EXPECT_EQ(drums->GetStepWord(30, 29), 0x2Eu);
        if (v >= 111000) {
            EXPECT_EQ(ViewRect(*drums, view_kind::panel), (DocRect{3, 4, 5, 6}));
        }

        CArchive step_out;
        step_out.SetFileVersion(v);
        step_out.WriteNewObjectHeader("CStepSeq2", 1);
        WriteCUGFields(step_out, v, CUGRecordFields{});
        CPattSeq::WriteRecordFields(step_out, v, fields);
        for (int32_t p = 0; p < CPattSeq::kPatterns; ++p)
            CPattSeq::WriteStepPattern(step_out, v, std::vector<seq_step>(2, seq_step{50 + p, 70, 1, 9, true}), true);
        std::unique_ptr<CStepSeq2> steps = ReadBack<CStepSeq2>(step_out.TakeStoredBytes(), v);
        ASSERT_NE(steps, nullptr);
        // Pattern 6 was written with note 50 + 6 = 56 in both of its steps.
        EXPECT_EQ(steps->GetStep(6, 1).note, 56);
        EXPECT_EQ(steps->GetStep(6, 1).modulation, 9);
        // The steps are written with the tie set at every version, but below 23 it reads back as
        // false.
        EXPECT_EQ(steps->GetStep(6, 1).tie, v >= 23);
    }
}

}  // namespace
