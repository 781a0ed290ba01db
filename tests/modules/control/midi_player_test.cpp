// "MIDI Player": the sample times of its clock and events, Start/Stop, looping, time-code
// files and files that must not stall it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "modules/control/ug_midi_player.h"
#include "platform/MemFile.h"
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

struct rig {
    rig(const bytes& file, bool looped = false) {
        player = g.Add(new player_with_file(file));
        sink = g.Add(new test_midi_sink());
        sink->sort_order = player->sort_order - 1;
        TestGraph::Connect(player, ug_midi_player::PN_MIDI_OUT, sink, 0);
        g.Start();
        if (looped) g.SetPin(player, ug_midi_player::PN_LOOP, 0, true);
        const std::u16string name = u"song";
        player->QueuePinEvent(0, ug_midi_player::PN_FILE_NAME, UPlug::DT_TEXT, name.data(),
                              static_cast<int32_t>(name.size() * 2));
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
    EXPECT_EQ(r.sink->messages[0].bytes, (bytes{0xF8}));
    EXPECT_EQ(r.sink->messages[1].bytes, (bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(r.sink->messages[2].bytes, (bytes{0xFA}));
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

// A sequence that ends at tick 0 still starts before it stops: clock, events, Start, Stop.
TEST(MidiPlayer, AFileEndingAtTickZeroStartsBeforeItStops) {
    for (const bool looped : {false, true}) {
        SCOPED_TRACE(looped);
        rig r(File({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}), looped);
        r.g.Run(20);
        std::vector<bytes> sent;
        for (const auto& m : r.sink->messages) sent.push_back(m.bytes);
        EXPECT_EQ(sent, (std::vector<bytes>{{0xF8}, {0x90, 0x3C, 0x64}, {0xFA}, {0xFC}}));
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
    auto* sink = g.Add(new test_midi_sink());
    sink->sort_order = player->sort_order - 1;
    TestGraph::Connect(player, ug_midi_player::PN_MIDI_OUT, sink, 0);
    g.Start();
    const std::u16string name = u"song";
    player->QueuePinEvent(0, ug_midi_player::PN_FILE_NAME, UPlug::DT_TEXT, name.data(),
                          static_cast<int32_t>(name.size() * 2));
    g.Run(4);
    EXPECT_TRUE(sink->messages.empty());
    EXPECT_EQ(Texts(g), (std::vector<std::u16string>{u"There was not enough memory to read this MIDI file: song"}));
}

}  // namespace

namespace {

// A host whose transport the test starts and stops.
struct transport_host : audio_master_host {
    master_time_info time{};
    interThreadQue to_gui{1 << 12, que_realtime_side::writer};
    float GetSampleRate() override { return 44100.0f; }
    interThreadQue* GetDspToGuiQueue() override { return &to_gui; }
    const void* GetHostTimeInfo(int32_t) override { return &time; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    void Play(bool on) { time.flags = on ? 0x2 : 0; }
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
    auto* sink = g.Add(new test_midi_sink());
    sink->sort_order = player->sort_order - 1;
    TestGraph::Connect(player, ug_midi_player::PN_MIDI_OUT, sink, 0);
    g.Start();
    const std::u16string name = u"song";
    player->QueuePinEvent(0, ug_midi_player::PN_FILE_NAME, UPlug::DT_TEXT, name.data(),
                          static_cast<int32_t>(name.size() * 2));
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
