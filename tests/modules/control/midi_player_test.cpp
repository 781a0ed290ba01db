// "MIDI Player": the sample times of its clock and events, Start/Stop, looping, time-code
// files, files that must not stall it, and its messages.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "modules/control/pattern_snapshot.h"
#include "modules/control/ug_midi_player.h"
#include "modules/control/ug_step_sequencer.h"
#include "platform/MemFile.h"
#include "platform/PluginFolders.h"
#include "support/AllocationCounter.h"
#include "support/AudioThreadCost.h"
#include "support/BlockingCallCounter.h"
#include "support/GuiCapture.h"
#include "support/TestGraph.h"

namespace {

using bytes = std::vector<uint8_t>;

void Put32(bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

bytes File(const bytes& track, uint8_t div_hi = 0, uint8_t div_lo = 96) {
    bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, div_hi, div_lo, 'M', 'T', 'r', 'k'};
    Put32(b, static_cast<uint32_t>(track.size()));
    b.insert(b.end(), track.begin(), track.end());
    return b;
}

struct player_with_file : ug_midi_player {
    explicit player_with_file(bytes b) : data(std::move(b)) {
        file_name = u"song";
        SetFileOpener([this](std::u16string_view) { return std::make_unique<platform::MemFile>(data.data(), data.size()); });
    }
    bytes data;
};

// The file name reaches the player at `time`, as from a text entry.
void NameFile(ug_midi_player* player, const std::u16string& name, int64_t time = 0) {
    player->QueuePinEvent(time, ug_midi_player::PN_FILE_NAME, UPlug::DT_TEXT, name.data(),
                          static_cast<int32_t>(name.size() * 2));
}

// A sink for the MIDI of `player` (already in `g`), then the graph started.
test_midi_sink* StartWithSink(TestGraph& g, ug_midi_player* player) {
    auto* sink = g.Add(new test_midi_sink());
    sink->sort_order = player->sort_order - 1;
    TestGraph::Connect(player, ug_midi_player::PN_MIDI_OUT, sink, 0);
    g.Start();
    return sink;
}

struct rig {
    rig(const bytes& file, bool looped = false) {
        player = g.Add(new player_with_file(file));
        sink = StartWithSink(g, player);
        if (looped) g.SetPin(player, ug_midi_player::PN_LOOP, 0, true);
        NameFile(player, u"song");
    }
    std::vector<int64_t> TimesOf(uint8_t status) const {
        std::vector<int64_t> t;
        for (const auto& m : sink->messages)
            if (!m.bytes.empty() && m.bytes[0] == status) t.push_back(m.time);
        return t;
    }
    TestGraph g{64};
    player_with_file* player = nullptr;
    test_midi_sink* sink = nullptr;
};

const bytes kTempo120 = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};

TEST(MidiPlayer, ClockAndEventsAtTheirSamplesWithTheRemainderCarried) {
    bytes track = kTempo120;
    track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64, 0x10, 0x40, 0x64, 0x00, 0xFF, 0x2F, 0x00});
    rig r(File(track));
    r.g.Run(100);
    ASSERT_GE(r.sink->messages.size(), 3u);
    EXPECT_EQ(r.sink->messages[0].bytes, (bytes{0xFA}));
    EXPECT_EQ(r.sink->messages[1].bytes, (bytes{0xF8}));
    EXPECT_EQ(r.sink->messages[2].bytes, (bytes{0x90, 0x3C, 0x64}));
    // 229.6875 samples per tick, a clock every 4 ticks: steps of 918, 919, 919, 919.
    EXPECT_EQ(r.TimesOf(0xF8), (std::vector<int64_t>{0, 918, 1837, 2756, 3675}));
    const std::vector<int64_t> notes = r.TimesOf(0x90);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1], 3675);
    EXPECT_EQ(r.TimesOf(0xFC), (std::vector<int64_t>{3675}));  // running status note, then the end
}

TEST(MidiPlayer, LoopRestartsAtTheSampleOfTheLastEndOfTrack) {
    bytes track = kTempo120;
    track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64, 0x30, 0xFF, 0x2F, 0x00});  // 48 ticks
    rig r(File(track), true);
    r.g.Run(400);
    const std::vector<int64_t> notes = r.TimesOf(0x90);
    ASSERT_GE(notes.size(), 3u);
    const int64_t pass = notes[1] - notes[0];
    EXPECT_NEAR(static_cast<double>(pass), 48 * 229.6875, 1.0);
    EXPECT_NEAR(static_cast<double>(notes[2] - notes[1]), 48 * 229.6875, 1.0);
    EXPECT_TRUE(r.TimesOf(0xFC).empty());
    // The song is 12 clocks long: the clock at its end is the next pass's first, and clocks
    // keep their spacing (4 ticks) through the loop points.
    const std::vector<int64_t> clocks = r.TimesOf(0xF8);
    ASSERT_EQ(clocks.size(), static_cast<size_t>(400 * 64 / (4 * 229.6875)) + 1);
    for (size_t k = 0; k < clocks.size(); ++k)
        EXPECT_NEAR(static_cast<double>(clocks[k]), static_cast<double>(k) * 4 * 229.6875, 1.0) << "clock " << k;
}

// A looped song of any length: the clock is one grid at the song's tempo through the whole
// playback, the loop points included, while each pass still starts on the sample of the last
// End of Track.
TEST(MidiPlayer, LoopedClockKeepsItsSpacingWhateverTheSongsLength) {
    const struct {
        const char* what;
        uint16_t division;
        uint32_t end_tick;
    } cases[] = {
        {"ends between clocks", 96, 50},
        {"one tick long", 96, 1},
        {"division 480, ends between clocks", 480, 1915},
        {"ends on a clock", 96, 48},
    };
    constexpr int32_t kBlocks = 2757;  // 4 seconds at 44100 Hz, in blocks of 64
    constexpr double kClock = 918.75;  // samples per 1/24 quarter note at 120 bpm
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes track = kTempo120;
        track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64});
        std::vector<uint8_t> delta;  // the End of Track's delta time, 7 bits a byte
        for (uint32_t v = c.end_tick; v != 0 || delta.empty(); v >>= 7)
            delta.insert(delta.begin(), static_cast<uint8_t>((v & 0x7F) | (delta.empty() ? 0 : 0x80)));
        track.insert(track.end(), delta.begin(), delta.end());
        track.insert(track.end(), {0xFF, 0x2F, 0x00});
        rig r(File(track, static_cast<uint8_t>(c.division >> 8), static_cast<uint8_t>(c.division)), true);
        r.g.Run(kBlocks);
        const std::vector<int64_t> clocks = r.TimesOf(0xF8);
        ASSERT_EQ(clocks.size(), static_cast<size_t>(kBlocks * 64 / kClock) + 1);
        for (size_t k = 0; k < clocks.size(); ++k)
            ASSERT_NEAR(static_cast<double>(clocks[k]), static_cast<double>(k) * kClock, 1.0) << "clock " << k;
        const double pass = c.end_tick * kClock * 24 / c.division;
        const std::vector<int64_t> notes = r.TimesOf(0x90);
        ASSERT_EQ(notes.size(), static_cast<size_t>((kBlocks * 64 - 1) / pass) + 1);
        for (size_t k = 0; k < notes.size(); ++k)
            ASSERT_NEAR(static_cast<double>(notes[k]), static_cast<double>(k) * pass, 1.0) << "pass " << k;
        EXPECT_TRUE(r.TimesOf(0xFC).empty());
    }
}

TEST(MidiPlayer, TimeCodeFilePlaysAtItsTicksPerSecond) {
    // -25 frames per second, 40 ticks per frame: 1000 ticks per second; a tempo event changes
    // nothing.
    bytes track = {0x00, 0xFF, 0x51, 0x03, 0x00, 0x03, 0xE8};  // 1000 us: 300 bpm if it counted
    track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64, 0x83, 0x74, 0x80, 0x3C, 0x40});  // +500 ticks
    rig r(File(track, 0xE7, 40));
    r.g.Run(400);
    const std::vector<int64_t> offs = r.TimesOf(0x80);
    ASSERT_EQ(offs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(offs[0]), 22050.0, 1.0);
}

// A time-code file's MIDI clock runs at 48 a second (24 a quarter note at the 120 bpm such a
// file is clocked at) whatever its frame rate and ticks a frame, odd ticks a second and 29.97
// frames a second included, and its events keep to their ticks a second.
TEST(MidiPlayer, TimeCodeClockRunsAt48ASecondAtEveryFrameRate) {
    const struct {
        uint8_t frames;  // the division's high byte: -24, -25, -29 (29.97) or -30
        uint8_t ticks;   // ticks a frame
        double ticks_per_second;
    } cases[] = {
        {0xE7, 1, 25.0},  {0xE3, 1, 30000.0 / 1001.0}, {0xE7, 3, 75.0},         {0xE2, 7, 210.0},
        {0xE8, 1, 24.0},  {0xE7, 40, 1000.0},          {0xE3, 80, 2400000.0 / 1001.0},
    };
    constexpr double kRate = 44100.0, kClock = kRate / 48.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "division " << int{c.frames} << "/" << int{c.ticks});
        // A note from tick 0 to about 2 seconds, the song ending about half a second later.
        const auto off_tick = static_cast<uint32_t>(std::lround(2.0 * c.ticks_per_second));
        const auto end_tick = static_cast<uint32_t>(std::lround(2.5 * c.ticks_per_second));
        const auto var_len = [](uint32_t v) {
            bytes b;
            for (; v != 0 || b.empty(); v >>= 7)
                b.insert(b.begin(), static_cast<uint8_t>((v & 0x7F) | (b.empty() ? 0 : 0x80)));
            return b;
        };
        bytes track = {0x00, 0x90, 0x3C, 0x64};
        for (const bytes& part : {var_len(off_tick), bytes{0x80, 0x3C, 0x40}, var_len(end_tick - off_tick),
                                  bytes{0xFF, 0x2F, 0x00}})
            track.insert(track.end(), part.begin(), part.end());
        rig r(File(track, c.frames, c.ticks));
        r.g.Run(static_cast<int32_t>(3.0 * kRate / 64));
        const std::vector<int64_t> offs = r.TimesOf(0x80);
        ASSERT_EQ(offs.size(), 1u);
        EXPECT_NEAR(static_cast<double>(offs[0]), off_tick * kRate / c.ticks_per_second, 1.0);
        const std::vector<int64_t> stops = r.TimesOf(0xFC);
        ASSERT_EQ(stops.size(), 1u);
        const double end = end_tick * kRate / c.ticks_per_second;
        EXPECT_NEAR(static_cast<double>(stops[0]), end, 1.0);
        const std::vector<int64_t> clocks = r.TimesOf(0xF8);
        ASSERT_EQ(clocks.size(), static_cast<size_t>(std::floor(end / kClock + 1e-9)) + 1);
        for (size_t k = 0; k < clocks.size(); ++k)
            ASSERT_NEAR(static_cast<double>(clocks[k]), static_cast<double>(k) * kClock, 1.0) << "clock " << k;
    }
}

// Files that would stall or divide by zero: nothing hangs and nothing plays where the file is
// refused.
TEST(MidiPlayer, HostileFilesNeitherHangNorPlay) {
    {
        rig r(File({0x00, 0x90, 0x3C, 0x64}, 0, 0));  // division 0: refused
        r.g.Run(20);
        EXPECT_TRUE(r.sink->messages.empty());
    }
    {
        rig r(File({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}), true);  // ends at tick 0, looped
        r.g.Run(20);
        EXPECT_EQ(r.TimesOf(0x90).size(), 1u);
        EXPECT_EQ(r.TimesOf(0xFC), (std::vector<int64_t>{0}));
    }
    {
        bytes track = kTempo120;  // division 1: 22050 samples per tick, a clock every tick
        track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64, 0x01, 0x90, 0x3D, 0x64});
        rig r(File(track, 0, 1), true);
        r.g.Run(1400);
        EXPECT_GE(r.TimesOf(0x90).size(), 4u);
    }
    {
        rig r(bytes{'R', 'I', 'F', 'F'});
        r.g.Run(4);
        EXPECT_TRUE(r.sink->messages.empty());
    }
}

// A sequence that ends at tick 0 still starts before it stops: Start, clock, events, Stop.
TEST(MidiPlayer, AFileEndingAtTickZeroStartsBeforeItStops) {
    for (const bool looped : {false, true}) {
        SCOPED_TRACE(looped);
        rig r(File({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}), looped);
        r.g.Run(20);
        std::vector<bytes> sent;
        for (const auto& m : r.sink->messages) sent.push_back(m.bytes);
        EXPECT_EQ(sent, (std::vector<bytes>{{0xFA}, {0xF8}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, {0xFC}}));
    }
}

// The text after the module's name and " : " of every message the player showed.
std::vector<std::u16string> Texts(TestGraph& g) {
    std::vector<std::u16string> texts;
    for (const std::u16string& m : g.Messages()) texts.push_back(m.substr(m.find(u" : ") + 3));
    return texts;
}

// A damaged file plays what could be read, with one message naming the file and the fault;
// a file of too many events is refused by name and plays nothing.
TEST(MidiPlayer, DamagedFilesAreNamedOnceAndHugeOnesRefused) {
    {
        bytes track = {0x00, 0x90, 0x3C, 0x64, 0x00, 0x90, 0x3D, 0xC0, 0x00, 0x90, 0x3E, 0x64};
        rig r(File(track));
        r.g.Run(40);
        EXPECT_EQ(r.TimesOf(0x90).size(), 1u);
        EXPECT_EQ(Texts(r.g), (std::vector<std::u16string>{
                                  u"The MIDI file song is damaged: a data byte is above 127 in track 1; the rest "
                                  u"of that track is left out"}));
    }
    {
        rig r(File({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 0x3C, 0x64}));
        r.g.Run(40);
        EXPECT_EQ(r.TimesOf(0x90).size(), 1u);
        const auto texts = Texts(r.g);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind(u"The MIDI file song is damaged: a Set Tempo of 0", 0), 0u);
    }
    {
        bytes track;
        for (size_t i = 0; i <= midi_file::kMaxEvents; ++i) track.insert(track.end(), {0x00, 0xC0, 0x01});
        rig r(File(track));
        r.g.Run(4);
        EXPECT_TRUE(r.sink->messages.empty());
        EXPECT_EQ(Texts(r.g), (std::vector<std::u16string>{u"This MIDI file has more than 2000000 events: song"}));
    }
}

// A file whose reading runs out of memory (as a large file does under a memory limit) is
// refused by name; the player stays quiet and its start does not fail.
TEST(MidiPlayer, RunningOutOfMemoryRefusesTheFileByName) {
    struct starving_file : platform::File {
        std::size_t read(void*, std::size_t) override { throw std::bad_alloc(); }
        bool write(const void*, std::size_t) override { return false; }
        bool seek(std::int64_t, Seek) override { return true; }
        std::int64_t position() const override { return 0; }
        std::int64_t length() const override { return 1024; }
    };
    struct starving_player : ug_midi_player {
        starving_player() {
            file_name = u"song";
            SetFileOpener([](std::u16string_view) { return std::make_unique<starving_file>(); });
        }
    };
    TestGraph g{64};
    auto* player = g.Add(new starving_player());
    auto* sink = StartWithSink(g, player);
    NameFile(player, u"song");
    g.Run(4);
    EXPECT_TRUE(sink->messages.empty());
    EXPECT_EQ(Texts(g), (std::vector<std::u16string>{u"There was not enough memory to read this MIDI file: song"}));
}

}  // namespace

namespace {

// A host whose transport the test starts and stops.
struct transport_host : gui_capture_host {
    master_time_info time{};
    const void* GetHostTimeInfo(int32_t) override { return &time; }
    void Play(bool on) { time.flags = on ? 0x2 : 0; }
    // The message boxes shown since the last call: the text after the module's name and " : ".
    std::vector<std::u16string> Messages() {
        std::vector<std::u16string> texts;
        for (const message& m : Read()) {
            if (m.id != FourCc("mbox")) continue;
            const std::u16string text = Text(m);
            texts.push_back(text.substr(text.find(u" : ") + 3));
        }
        return texts;
    }
};

}  // namespace

// With a host transport the song waits while it is stopped, plays from its beginning at each
// start and ends its notes at each stop.
TEST(MidiPlayer, FollowsTheHostTransportFromTheSongsBeginning) {
    bytes track = kTempo120;
    // C4 on at tick 0, off at tick 384 (about 2 s at 120 bpm): held across the stop.
    track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64, 0x83, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    transport_host host;
    TestGraph g(&host, 64);
    auto* player = g.Add(new player_with_file(File(track)));
    auto* sink = StartWithSink(g, player);
    NameFile(player, u"song");
    auto times_of = [&](std::vector<uint8_t> message) {
        std::vector<int64_t> t;
        for (const auto& m : sink->messages)
            if (m.bytes == message) t.push_back(m.time);
        return t;
    };
    g.Run(20);
    EXPECT_TRUE(sink->messages.empty());  // stopped: nothing yet
    host.Play(true);
    g.Run(20);  // from sample 1280
    host.Play(false);
    g.Run(20);  // from sample 2560
    host.Play(true);
    g.Run(20);  // from sample 3840
    EXPECT_EQ(times_of({0xFA}), (std::vector<int64_t>{1280, 3840}));
    EXPECT_EQ(times_of({0x90, 0x3C, 0x64}), (std::vector<int64_t>{1280, 3840}));
    EXPECT_EQ(times_of({0x80, 0x3C, 0x00}), (std::vector<int64_t>{2560}));
    EXPECT_EQ(times_of({0xFC}), (std::vector<int64_t>{2560}));
}

namespace {

// A file of one track: Set Tempo of `tempo_us` at tick 0, then C4 from quarter note 1 to 2 and
// E4 from quarter note 19 to 20, at `division` ticks a quarter note.
bytes TimedFile(uint32_t tempo_us, uint16_t division) {
    bytes track = {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo_us >> 16), static_cast<uint8_t>(tempo_us >> 8),
                   static_cast<uint8_t>(tempo_us)};
    auto delta = [&](uint32_t ticks) {  // a variable-length number
        uint8_t groups[5];
        int n = 0;
        do {
            groups[n++] = static_cast<uint8_t>(ticks & 0x7F);
            ticks >>= 7;
        } while (ticks != 0);
        while (n-- > 0) track.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    };
    delta(division);
    track.insert(track.end(), {0x90, 0x3C, 0x64});
    delta(division);
    track.insert(track.end(), {0x80, 0x3C, 0x40});
    delta(17u * division);
    track.insert(track.end(), {0x90, 0x40, 0x64});
    delta(division);
    track.insert(track.end(), {0x80, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    return File(track, static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division));
}

}  // namespace

// Events fall where the file's microseconds per quarter note put them, at any tempo and
// division, and the clock runs 24 to the quarter note (a fractional interval carried).
TEST(MidiPlayer, EventsAndClocksFollowTheFilesTempoExactly) {
    const struct {
        uint32_t tempo_us;  // 90, 110 and 133.33 bpm
        uint16_t division;
    } cases[] = {{666667, 96}, {545455, 96}, {450000, 96}, {666667, 12}, {545455, 100}, {450000, 100}};
    constexpr double kRate = 44100.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo_us << " us, division " << c.division);
        rig r(TimedFile(c.tempo_us, c.division));
        const double quarter = kRate * c.tempo_us / 1e6;
        r.g.Run(static_cast<int32_t>(21 * quarter / 64) + 2);
        const std::vector<int64_t> ons = r.TimesOf(0x90);
        ASSERT_EQ(ons.size(), 2u);
        EXPECT_NEAR(static_cast<double>(ons[0]), quarter, 1.0);
        EXPECT_NEAR(static_cast<double>(ons[1]), 19 * quarter, 1.0);
        const std::vector<int64_t> clocks = r.TimesOf(0xF8);
        ASSERT_GE(clocks.size(), 24u * 20);
        for (size_t k : {size_t{1}, size_t{5}, size_t{24}, size_t{24 * 19 + 7}})
            EXPECT_NEAR(static_cast<double>(clocks[k]), k * quarter / 24, 1.0) << "clock " << k;
    }
}

// Start goes out before the first clock; a track that ends while a note sounds (a running
// status after a meta event ends it) has that note released at the end of the sequence, and
// at every loop; a file whose notes all end sends nothing more.
TEST(MidiPlayer, StartComesFirstAndHeldNotesEndWithTheSequence) {
    bytes cut = kTempo120;
    // C4 on, then a meta event and a data byte with no status: the track ends at tick 8 with
    // C4 still held.
    cut.insert(cut.end(), {0x00, 0x90, 0x3C, 0x64, 0x08, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x00});
    {
        rig r(File(cut));
        r.g.Run(60);
        std::vector<bytes> sent;
        for (const auto& m : r.sink->messages)
            if (m.bytes[0] != 0xF8) sent.push_back(m.bytes);
        EXPECT_EQ(sent, (std::vector<bytes>{{0xFA}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, {0xFC}}));
        ASSERT_FALSE(r.sink->messages.empty());
        EXPECT_EQ(r.sink->messages[0].bytes, bytes{0xFA});
        EXPECT_EQ(r.sink->messages[1].bytes, bytes{0xF8});
        EXPECT_EQ(r.TimesOf(0x80), r.TimesOf(0xFC));
    }
    {
        rig r(File(cut), true);
        r.g.Run(200);
        const std::vector<int64_t> ons = r.TimesOf(0x90), offs = r.TimesOf(0x80);
        ASSERT_GE(ons.size(), 3u);
        ASSERT_GE(offs.size(), 2u);
        EXPECT_EQ(offs[0], ons[1]);  // released where the sequence starts again
        EXPECT_EQ(offs[1], ons[2]);
    }
    {
        bytes whole = kTempo120;
        whole.insert(whole.end(), {0x00, 0x90, 0x3C, 0x64, 0x08, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
        rig r(File(whole));
        r.g.Run(60);
        EXPECT_EQ(r.TimesOf(0x80).size(), 1u);
    }
}

// A "Step Sequencer" on the player's clock starts with the player's first clock, at sample 0,
// and plays its bar (6 clocks here) in a quarter note of the file's tempo / 4.
TEST(MidiPlayer, AStepSequencerOnItsClockStartsAtSampleZero) {
    bytes track = kTempo120;
    track.insert(track.end(), {0x83, 0x00, 0xFF, 0x2F, 0x00});  // four quarter notes of nothing
    pattern_snapshot_holder holder;
    TestGraph g{64};
    auto* player = g.Add(new player_with_file(File(track)));
    auto* seq = g.Add(new ug_step_sequencer());
    auto* sink = g.Add(new test_midi_sink());
    seq->sort_order = player->sort_order - 1;
    sink->sort_order = seq->sort_order - 1;
    TestGraph::Connect(player, ug_midi_player::PN_MIDI_OUT, seq, ug_step_sequencer::PN_MIDI_IN);
    TestGraph::Connect(seq, ug_step_sequencer::PN_MIDI_OUT, sink, 0);
    seq->GetPlug(ug_step_sequencer::PN_CLOCK_SYNC)->EnumValue() = ug_step_sequencer::kClockMidiIn;
    auto bar = std::make_unique<pattern_snapshot>();
    bar->current_pattern = 0;
    bar->song.fill(-1);
    bar->bars[0].events = {{0, 0, 0x90 | 60 << 8 | 100 << 16}, {1, 0, 0x80 | 60 << 8 | 100 << 16}};
    bar->bars[0].length = 6;
    holder.Publish(std::move(bar));
    seq->SetPatternSource(&holder);
    g.Start();
    NameFile(player, u"song");
    g.Run(400);
    std::vector<int64_t> ons;
    for (const auto& m : sink->messages)
        if (m.bytes[0] == 0x90) ons.push_back(m.time);
    ASSERT_GE(ons.size(), 3u);
    const double bar_samples = 44100.0 * 0.5 / 4;  // 6 clocks of 24 a quarter note at 120 bpm
    EXPECT_EQ(ons[0], 0);
    EXPECT_NEAR(static_cast<double>(ons[1]), bar_samples, 1.0);
    EXPECT_NEAR(static_cast<double>(ons[2]), 2 * bar_samples, 1.0);
}

// A name that arrives after the graph opened (from a text entry, say) is read on the loader's
// thread and played from its beginning; the song that played ends first. A name that cannot be
// found says so.
TEST(MidiPlayer, ALaterFileNameLoadsAndPlaysTheNewFile) {
    bytes first = kTempo120, second = kTempo120;
    first.insert(first.end(), {0x00, 0x90, 0x3C, 0x64, 0x83, 0x00, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    second.insert(second.end(), {0x00, 0x90, 0x43, 0x64, 0x10, 0x80, 0x43, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    struct two_files : ug_midi_player {
        two_files(bytes a, bytes b) : a_(std::move(a)), b_(std::move(b)) {
            file_name = u"first";
            SetFileOpener([this](std::u16string_view name) -> std::unique_ptr<platform::File> {
                const bytes* b = name == u"first" ? &a_ : name == u"second" ? &b_ : nullptr;
                if (b == nullptr) return nullptr;
                return std::make_unique<platform::MemFile>(b->data(), b->size());
            });
        }
        bytes a_, b_;
    };
    TestGraph g{64};
    auto* player = g.Add(new two_files(File(first), File(second)));
    auto* sink = StartWithSink(g, player);
    auto settle = [&] {
        g.Run(1);
        for (int i = 0; i < 5000 && !player->FileSettled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    NameFile(player, u"first");
    settle();
    g.Run(9);
    const int64_t switched = g.Clock();
    NameFile(player, u"second", switched);
    settle();
    g.Run(40);
    std::vector<std::pair<int64_t, bytes>> notes;
    for (const auto& m : sink->messages)
        if ((m.bytes[0] & 0xE0) == 0x80 || m.bytes[0] == 0xFA || m.bytes[0] == 0xFC) notes.push_back({m.time, m.bytes});
    ASSERT_GE(notes.size(), 6u);
    // Each song starts at the first block after its file was read.
    EXPECT_EQ(notes[0].second, bytes{0xFA});
    EXPECT_LE(notes[0].first, 2 * 64);
    EXPECT_EQ(notes[1], (std::pair<int64_t, bytes>{notes[0].first, {0x90, 0x3C, 0x64}}));
    EXPECT_EQ(notes[2], (std::pair<int64_t, bytes>{switched, {0x80, 0x3C, 0x00}}));  // the first song ends
    EXPECT_EQ(notes[3], (std::pair<int64_t, bytes>{switched, {0xFC}}));
    EXPECT_EQ(notes[4].second, bytes{0xFA});
    EXPECT_EQ(notes[5].second, (bytes{0x90, 0x43, 0x64}));
    EXPECT_GE(notes[5].first, switched);
    EXPECT_LE(notes[5].first, switched + 2 * 64);

    NameFile(player, u"missing", g.Clock());
    settle();
    g.Run(2);
    const auto texts = Texts(g);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().rfind(u"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: missing", 0), 0u);
}

// A chunk the player does not know is named once, when the file is taken; starting the
// transport again and again plays the song without a word.
TEST(MidiPlayer, AnUnknownChunkIsNamedOncePerFile) {
    bytes track = kTempo120;
    track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64, 0x10, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 7, 7,
                  'M', 'T', 'r', 'k'};
    Put32(file, static_cast<uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    transport_host host;
    TestGraph g(&host, 64);
    auto* player = g.Add(new player_with_file(file));
    auto* sink = StartWithSink(g, player);
    NameFile(player, u"song");
    for (int start = 0; start < 3; ++start) {
        host.Play(true);
        g.Run(10);
        host.Play(false);
        g.Run(10);
    }
    size_t starts = 0;
    for (const auto& m : sink->messages) starts += m.bytes == bytes{0xFA} ? 1 : 0;
    EXPECT_EQ(starts, 3u);
    EXPECT_EQ(host.Messages(), (std::vector<std::u16string>{u"We've hit (and skipped over) an UNKNOWN CHUNK\n"}));
}

namespace {

// A variable-length number (a delta time) appended to `track`.
void PutDelta(bytes& track, uint32_t ticks) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(ticks & 0x7F);
        ticks >>= 7;
    } while (ticks != 0);
    while (n-- > 0) track.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

struct loop_setting {
    uint32_t tempo_us;
    uint16_t division;
    uint32_t length;  // ticks a pass
    double seconds;   // of play
    bool note = true;  // a note at the start of every pass (a loop shorter than a sample has none)
    float rate = 48000.0f;
};

// Plays `s` looped in large host blocks and compares every clock and every pass's note with
// where they must fall: the k-th clock on sample floor(k * rate * tempo / 24) (24 a quarter
// note whatever the division), the p-th pass on floor(p * length * rate * tempo / division).
void ExpectExactGrid(const loop_setting& s) {
    SCOPED_TRACE(testing::Message() << s.tempo_us << " us, division " << s.division << ", " << s.length
                                    << " ticks a pass, " << s.rate << " Hz");
    bytes track = {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(s.tempo_us >> 16),
                   static_cast<uint8_t>(s.tempo_us >> 8), static_cast<uint8_t>(s.tempo_us)};
    if (s.note) track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64});
    PutDelta(track, s.length);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    constexpr int32_t kBlock = 8192;
    TestGraph g{kBlock, s.rate};
    auto* player = g.Add(new player_with_file(File(track, static_cast<uint8_t>(s.division >> 8),
                                                   static_cast<uint8_t>(s.division))));
    auto* sink = StartWithSink(g, player);
    g.SetPin(player, ug_midi_player::PN_LOOP, 0, true);
    NameFile(player, u"song");
    const auto blocks = static_cast<int32_t>(s.seconds * s.rate / kBlock) + 1;
    const int64_t end = int64_t{blocks} * kBlock;
    g.Run(blocks);

    std::vector<int64_t> clocks, notes;
    for (const auto& m : sink->messages) {
        if (m.bytes[0] == 0xF8) clocks.push_back(m.time);
        if (m.bytes[0] == 0x90) notes.push_back(m.time);
        ASSERT_NE(m.bytes[0], 0xFC) << "stopped at sample " << m.time;
    }
    using wide = unsigned __int128;
    const wide rate = static_cast<wide>(s.rate);
    std::vector<int64_t> want;
    for (wide k = 0;; ++k) {
        const auto at = static_cast<int64_t>(k * rate * s.tempo_us / 24000000);
        if (at >= end) break;
        want.push_back(at);
    }
    ASSERT_EQ(clocks.size(), want.size()) << "clocks dropped or added";
    for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(clocks[k], want[k]) << "clock " << k;
    if (!s.note) return;
    want.clear();
    for (wide p = 0;; ++p) {
        const auto at = static_cast<int64_t>(p * s.length * rate * s.tempo_us / (wide{1000000} * s.division));
        if (at >= end) break;
        want.push_back(at);
    }
    ASSERT_EQ(notes.size(), want.size()) << "passes dropped or added";
    for (size_t p = 0; p < want.size(); ++p) ASSERT_EQ(notes[p], want[p]) << "pass " << p;
}

}  // namespace

// A looped song plays on for as long as the host plays, every clock and every pass on the
// exact grid of its tempo: minutes of play at tempos and divisions whose steps are fractions
// of a sample, loops of one bar and of one tick, and loops shorter than a sample.
TEST(MidiPlayer, LongLoopsStayOnTheExactGrid) {
    const loop_setting named[] = {
        {545455, 480, 1920, 600.0},            // 110 bpm, one bar
        {344828, 96, 384, 600.0},              // 174 bpm, one bar
        {545455, 480, 1920, 300.0, true, 44100.0f},
        {500000, 32767, 1, 20.0, false},       // a pass of 0.73 samples
        {500000, 32767, 2, 20.0, false},
        {545455, 32767, 1, 20.0, false},
        {200000, 32767, 2, 20.0, false},       // 300 bpm
    };
    for (const loop_setting& s : named) ExpectExactGrid(s);
    // Division 7: a clock every 7/24 of a tick, loops of 1 to 10 ticks.
    for (const uint32_t tempo_us : {500000u, 545455u, 344828u})
        for (uint32_t length = 1; length <= 10; ++length) ExpectExactGrid({tempo_us, 7, length, 60.0});
}

// Five minutes each of common tempos and divisions, one bar and an odd length a pass.
TEST(MidiPlayer, LoopsAtCommonTempos) {
    for (const uint32_t tempo_us : {600000u, 500000u, 461538u, 428571u, 400000u, 333333u, 250000u, 222222u})
        for (const uint16_t division : {24, 96, 120, 192, 384, 480, 960, 1000}) {
            ExpectExactGrid({tempo_us, division, 4u * division, 300.0});
            ExpectExactGrid({tempo_us, division, 3u * division + division / 3u + 1, 300.0});
        }
}

// The project's own file missing, then missing files named again and again as program changes
// and automation do: each is told in full (the words are made where the file is looked for),
// and the audio thread neither allocates nor locks, waits or touches a file for them.
TEST(MidiPlayer, MissingFilesNamedAgainAndAgainCostTheAudioThreadNothing) {
    struct nothing_found : ug_midi_player {
        nothing_found() {
            file_name = u"missing-0";
            SetFileOpener([](std::u16string_view) { return nullptr; });
        }
    };
    TestGraph g{64};
    auto* player = g.Add(new nothing_found());
    g.Start();
    tl_test::AudioThreadCost cost;
    auto run = [&](int32_t blocks) { cost.Measure([&] { g.Run(blocks); }); };
    NameFile(player, u"missing-0");
    run(2);
    const std::u16string names[] = {u"missing-a", u"missing-b", u"missing-a", u"missing-b", u"missing-c"};
    for (const std::u16string& n : names) {
        NameFile(player, n, g.Clock());
        run(1);
        for (int i = 0; i < 10000 && !player->FileSettled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run(2);
    }
    EXPECT_EQ(cost.allocations, 0);
    EXPECT_EQ(cost.blocking, 0) << cost.last_blocking;
    const std::vector<std::u16string> texts = Texts(g);
    ASSERT_EQ(texts.size(), 1u + std::size(names));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], u"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: " +
                                (i == 0 ? std::u16string(u"missing-0") : names[i - 1]) +
                                DataFileSearchText(i == 0 ? u"missing-0" : names[i - 1]))
            << i;
}
