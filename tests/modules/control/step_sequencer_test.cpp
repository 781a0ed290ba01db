// "Step Sequencer" / "Drum Sequencer" audio side: the tick clock and its carried fraction,
// bars played from the documents' patterns, transposing from "MIDI In", the external clock
// with Start/Continue/Stop, the song chain, and tempo and pattern changes from another
// thread while the sequencer plays.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "modulepanels/CPattSeq.h"
#include "modules/control/pattern_snapshot.h"
#include "modules/control/ug_step_sequencer.h"
#include "support/TestGraph.h"

namespace {

using bytes = std::vector<uint8_t>;
using S = ug_step_sequencer;

struct seq_rig {
    explicit seq_rig(std::unique_ptr<pattern_snapshot> snapshot, int16_t clock_sync = S::kClockInternal,
                     int16_t channel = -1) {
        source = g.Add(new test_midi_source());
        seq = g.Add(new ug_step_sequencer());
        sink = g.Add(new test_midi_sink());
        TestGraph::Connect(source, 0, seq, S::PN_MIDI_IN);
        TestGraph::Connect(seq, S::PN_MIDI_OUT, sink, 0);
        seq->GetPlug(S::PN_CLOCK_SYNC)->EnumValue() = clock_sync;
        seq->GetPlug(S::PN_CHANNEL)->EnumValue() = channel;
        if (snapshot) holder.Publish(std::move(snapshot));
        seq->SetPatternSource(&holder);
    }
    void Start() { g.Start(); }
    // Runs until the absolute sample `end`.
    void RunTo(int64_t end) {
        while (g.Clock() < end) g.Run(1);
    }
    std::vector<int64_t> TimesOf(uint8_t status) const {
        std::vector<int64_t> t;
        for (const auto& m : sink->messages)
            if (!m.bytes.empty() && m.bytes[0] == status) t.push_back(m.time);
        return t;
    }
    // Every message but the timing clock, in order.
    std::vector<bytes> Played() const {
        std::vector<bytes> out;
        for (const auto& m : sink->messages)
            if (m.bytes.empty() || m.bytes[0] != 0xF8) out.push_back(m.bytes);
        return out;
    }
    // Notes (status byte kind 0x90 or 0x80) with the index of the clock tick they fell on.
    struct note {
        int32_t tick;
        bytes message;
        bool operator==(const note&) const = default;
    };
    std::vector<note> Notes() const {
        std::vector<note> out;
        int32_t tick = -1;
        for (const auto& m : sink->messages) {
            if (m.bytes.empty()) continue;
            if (m.bytes[0] == 0xF8) ++tick;
            if ((m.bytes[0] & 0xE0) == 0x80) out.push_back({tick, m.bytes});
        }
        return out;
    }

    pattern_snapshot_holder holder;  // outlives the graph
    TestGraph g{64};
    test_midi_source* source = nullptr;
    ug_step_sequencer* seq = nullptr;
    test_midi_sink* sink = nullptr;
};

// A snapshot whose pattern 0 is the bar given as {absolute tick, message}, `length` ticks.
std::unique_ptr<pattern_snapshot> OneBar(std::vector<std::pair<int32_t, uint32_t>> events, int32_t length) {
    auto s = std::make_unique<pattern_snapshot>();
    s->current_pattern = 0;
    s->song.fill(-1);
    int32_t last = 0;
    for (const auto& [time, message] : events) {
        s->bars[0].events.push_back({time - last, 0, message});
        last = time;
    }
    s->bars[0].length = length;
    return s;
}

uint32_t On(uint32_t key, uint32_t vel = 100) {
    return 0x90 | key << 8 | vel << 16;
}
uint32_t Off(uint32_t key, uint32_t vel = 100) {
    return 0x80 | key << 8 | vel << 16;
}

// A step sequencer document with one-step patterns: pattern p plays note 50 + p.
std::unique_ptr<CStepSeq2> OneStepPatterns() {
    auto d = std::make_unique<CStepSeq2>();
    for (int p = 0; p < CPattSeq::kPatterns; ++p) {
        d->SetCurrentPattern(p);
        d->SetPatternLength(1);
        d->SetStep(p, 0, {50 + p, 100, 1, 0, false});
    }
    return d;
}

TEST(StepSequencer, InternalClockCarriesItsFractionAndStartsAtOpen) {
    seq_rig r(nullptr);
    r.Start();
    r.RunTo(4000);
    EXPECT_EQ(r.TimesOf(0xF8), (std::vector<int64_t>{0, 918, 1837, 2756, 3675}));
    ASSERT_FALSE(r.sink->messages.empty());
    EXPECT_EQ(r.sink->messages[0].bytes, (bytes{0xFA}));
    EXPECT_EQ(r.sink->messages[0].time, 0);
    EXPECT_FLOAT_EQ(r.seq->TickPeriod(), 918.75f);
}

TEST(StepSequencer, TempoIsClampedAndTakesEffectAtTheNextTick) {
    seq_rig r(nullptr);
    r.Start();
    const struct {
        float bpm;
        float expected;
    } cases[] = {{0.5f, 1.0f}, {1000.0f, 300.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {90.0f, 90.0f}};
    for (const auto& c : cases) {
        r.seq->SetTempo(c.bpm);
        EXPECT_EQ(r.seq->Tempo(), c.expected) << c.bpm;
    }
    r.seq->SetTempo(1000.0f);
    EXPECT_FLOAT_EQ(r.seq->TickPeriod(), 44100.0f / 120.0f);
    r.RunTo(2000);
    const std::vector<int64_t> ticks = r.TimesOf(0xF8);
    ASSERT_GE(ticks.size(), 4u);
    EXPECT_EQ(ticks[1], 367);  // 367.5 samples per tick from the first tick on
    EXPECT_EQ(ticks[2], 735);
}

TEST(StepSequencer, DefaultDrumBarPlaysOnItsTicksAndRepeats) {
    CDrumSeq d;
    seq_rig r(d.MakeSnapshot());
    r.Start();
    r.RunTo(100 * 919);
    const auto notes = r.Notes();
    ASSERT_GE(notes.size(), 22u);
    EXPECT_EQ(notes[0], (seq_rig::note{0, {0x90, 35, 90}}));
    EXPECT_EQ(notes[1], (seq_rig::note{1, {0x80, 35, 90}}));
    EXPECT_EQ(notes[2], (seq_rig::note{12, {0x90, 46, 90}}));
    EXPECT_EQ(notes[4], (seq_rig::note{24, {0x90, 35, 90}}));
    EXPECT_EQ(notes[5], (seq_rig::note{24, {0x90, 38, 90}}));
    EXPECT_EQ(notes[20], (seq_rig::note{96, {0x90, 35, 90}}));  // the bar again after 16 steps
}

TEST(StepSequencer, CursorRulesChannelAndNotesThatDoNotSound) {
    // Two events on one tick in order, a rest that holds back what follows, a note-off for a
    // key that is not sounding (nothing is sent), and a later delta.
    seq_rig r(OneBar({{0, On(60)}, {0, On(61)}, {0, 0}, {0, On(62)}, {2, Off(70)}, {4, Off(60)}}, 24), S::kClockInternal,
              9);
    r.Start();
    r.RunTo(6 * 919);
    const auto notes = r.Notes();
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0], (seq_rig::note{0, {0x99, 60, 100}}));  // channel value 9 is MIDI channel 10
    EXPECT_EQ(notes[1], (seq_rig::note{0, {0x99, 61, 100}}));
    EXPECT_EQ(notes[2], (seq_rig::note{1, {0x99, 62, 100}}));  // after the rest, on the next tick
    EXPECT_EQ(notes[3], (seq_rig::note{5, {0x89, 60, 100}}));
}

// A note held over the whole bar ends on the next bar's first tick, where the next bar sounds
// it again: the older bar's note-off goes out first on every bar line, so the note never ends.
TEST(StepSequencer, ANoteTiedOverTheBarLineIsReleasedBeforeTheNextBarStrikesIt) {
    seq_rig r(OneBar({{0, On(60)}, {24, Off(60)}}, 24));
    r.Start();
    r.RunTo(5 * 24 * 919);
    const auto notes = r.Notes();
    for (int32_t bar = 1; bar <= 4; ++bar) {
        std::vector<seq_rig::note> at_line;
        for (const auto& n : notes)
            if (n.tick == bar * 24) at_line.push_back(n);
        EXPECT_EQ(at_line, (std::vector<seq_rig::note>{{bar * 24, {0x80, 60, 100}}, {bar * 24, {0x90, 60, 100}}}))
            << "bar line " << bar;
    }
}

TEST(StepSequencer, MidiInTransposesLaterNotesAndReleasesOnTheOldKey) {
    seq_rig r(OneBar({{0, On(60)}, {2, Off(60)}, {3, On(120)}, {4, Off(120)}}, 6));
    r.source->SendAt(100, {0x93, 64, 0});  // any channel, velocity 0 too: +4
    r.source->SendAt(7 * 919, {0x90, 72, 100});  // +12
    r.Start();
    r.RunTo(14 * 919);
    const auto notes = r.Notes();
    ASSERT_GE(notes.size(), 8u);
    EXPECT_EQ(notes[0], (seq_rig::note{0, {0x90, 60, 100}}));
    EXPECT_EQ(notes[1], (seq_rig::note{2, {0x80, 60, 100}}));  // sounded before the change
    EXPECT_EQ(notes[2], (seq_rig::note{3, {0x90, 124, 100}}));
    EXPECT_EQ(notes[3], (seq_rig::note{4, {0x80, 124, 100}}));
    EXPECT_EQ(notes[4], (seq_rig::note{6, {0x90, 64, 100}}));
    EXPECT_EQ(notes[6], (seq_rig::note{9, {0x90, 127, 100}}));  // 120 + 12 is held to 127
    EXPECT_EQ(notes[7], (seq_rig::note{10, {0x80, 127, 100}}));
}

TEST(StepSequencer, ExternalClockWaitsForStartAndStopReleasesNotes) {
    seq_rig r(OneBar({{0, On(40)}, {0, On(41)}, {0, On(42)}, {1, Off(40)}, {1, Off(41)}, {1, Off(42)}}, 6),
              S::kClockMidiIn);
    r.source->SendAt(10, {0xF8});  // stopped: ignored, not passed on
    r.source->SendAt(20, {0xFA});
    r.source->SendAt(30, {0xF8});
    r.source->SendAt(40, {0xFC});
    r.source->SendAt(50, {0xFC});
    r.source->SendAt(60, {0xFB});
    r.source->SendAt(70, {0xF8});
    r.source->SendAt(80, {0xF0, 1, 2, 0xF7, 0, 0});  // long: ignored
    r.Start();
    r.RunTo(2000);
    EXPECT_EQ(r.TimesOf(0xF8), (std::vector<int64_t>{30, 70}));
    const std::vector<bytes> expected = {{0xFA},         {0x90, 40, 100}, {0x90, 41, 100}, {0x90, 42, 100},
                                         {0xFC},         {0x80, 40, 0},   {0x80, 41, 0},   {0x80, 42, 0},
                                         {0xFC},         {0xFB}};
    EXPECT_EQ(r.Played(), expected);
}

TEST(StepSequencer, InternalClockIgnoresRealtimeInputButTransposes) {
    seq_rig r(OneBar({{0, On(60)}, {1, Off(60)}}, 6));
    r.source->SendAt(100, {0xFC});
    r.source->SendAt(110, {0xF8});
    r.source->SendAt(120, {0x90, 62, 1});
    r.Start();
    r.RunTo(6 * 919 + 400);
    const auto played = r.Played();
    for (const bytes& m : played) EXPECT_NE(m[0], 0xFC);
    EXPECT_EQ(r.TimesOf(0xF8).size(), 7u);
    const auto notes = r.Notes();
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[2], (seq_rig::note{6, {0x90, 62, 100}}));
}

TEST(StepSequencer, SongChainPlaysItsEntriesThenAnEmptyBarThenTheCurrentPattern) {
    auto d = OneStepPatterns();
    d->SetSongMode(true);
    d->SetCurrentPattern(7);
    d->SetSongEntry(1, 3);
    d->SetSongEntry(2, 5);
    d->SetSongEntry(3, -1);
    seq_rig r(d->MakeSnapshot());
    r.Start();
    r.RunTo(27 * 919);
    std::vector<int32_t> on_ticks;
    std::vector<uint8_t> keys;
    for (const auto& n : r.Notes())
        if (n.message[0] == 0x90) {
            on_ticks.push_back(n.tick);
            keys.push_back(n.message[1]);
        }
    EXPECT_EQ(keys, (std::vector<uint8_t>{53, 55, 57, 57}));
    EXPECT_EQ(on_ticks, (std::vector<int32_t>{0, 6, 18, 24}));
    EXPECT_EQ(r.seq->ChainPosition(), 3);
}

TEST(StepSequencer, AFullChainStopsAtItsLastEntryWithoutReadingPastIt) {
    auto d = OneStepPatterns();
    d->SetSongMode(true);
    d->SetCurrentPattern(7);
    for (int i = 0; i < CPattSeq::kSongLength; ++i) d->SetSongEntry(i, 3);
    seq_rig r(d->MakeSnapshot());
    r.seq->SetTempo(300.0f);
    r.Start();
    r.RunTo(110 * 6 * 368);
    std::vector<uint8_t> keys;
    for (const auto& n : r.Notes())
        if (n.message[0] == 0x90) keys.push_back(n.message[1]);
    ASSERT_GT(keys.size(), 105u);
    for (size_t i = 0; i < 99; ++i) ASSERT_EQ(keys[i], 53) << i;  // entries 1..99
    for (size_t i = 99; i < keys.size(); ++i) ASSERT_EQ(keys[i], 57) << i;
    EXPECT_EQ(r.seq->ChainPosition(), 99);
}

TEST(StepSequencer, AReloadTakesTheEditedPatternAtTheNextBar) {
    CDrumSeq d;
    seq_rig r(d.MakeSnapshot());
    r.Start();
    r.RunTo(10 * 919);
    d.SetStepWord(1, 0, 0x4);  // step 0: Elec Snare instead of Kick
    r.holder.Publish(d.MakeSnapshot());
    r.seq->RequestReload();
    r.RunTo(100 * 919);
    std::vector<seq_rig::note> at_bar_start;
    for (const auto& n : r.Notes())
        if (n.tick == 96 && n.message[0] == 0x90) at_bar_start.push_back(n);
    EXPECT_EQ(at_bar_start, (std::vector<seq_rig::note>{{96, {0x90, 38, 90}}}));
    EXPECT_EQ(r.holder.CollectReleased(), 0u);  // the old snapshot was let go
}

TEST(StepSequencer, ABarWithoutTicksDoesNotHoldTheSequencer) {
    auto d = OneStepPatterns();
    d->SetCurrentPattern(0);
    d->SetPatternLength(0);
    seq_rig r(d->MakeSnapshot());
    r.Start();
    r.RunTo(20 * 919 - 500);
    EXPECT_EQ(r.TimesOf(0xF8).size(), 20u);
    EXPECT_TRUE(r.Notes().empty());
}

// Run under the thread sanitizer (scripts/test-all.sh): the GUI side changes the tempo,
// publishes edited patterns and reads the panel values while the audio side plays.
TEST(StepSequencerThreads, TempoAndPatternChangesFromAnotherThreadAreClean) {
    CDrumSeq d;
    seq_rig r(d.MakeSnapshot());
    r.Start();
    std::atomic<bool> done{false};
    std::thread gui([&] {
        int i = 0;
        while (!done.load()) {
            r.seq->SetTempo(60.0f + static_cast<float>(i % 200));
            d.SetStepWord(1, i % 16, 0x2u << (i % 5));
            r.holder.Publish(d.MakeSnapshot());
            r.seq->RequestReload();
            (void)r.seq->BeatIndicator();
            (void)r.seq->ChainPosition();
            ++i;
            std::this_thread::yield();
        }
        r.holder.CollectReleased();
    });
    for (int block = 0; block < 4000; ++block) r.g.Run(1);
    done.store(true);
    gui.join();
    EXPECT_GT(r.TimesOf(0xF8).size(), 100u);
    r.holder.CollectReleased();
}

}  // namespace
