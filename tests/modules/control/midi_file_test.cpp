/*
 * Checks the Standard MIDI File reader on files assembled byte by byte in memory. Header, Chunk
 * and File build the bytes, Parsed runs them through midi_file::Parse and checks the result code,
 * and the tests then inspect the merged event list. Two kinds of trouble are kept apart: a refused
 * file gives a result other than ok, while damage inside an accepted file leaves the result ok and
 * is reported through damage, damaged_track and DamageText. The last test also ties the fuzz seeds
 * on disk to the bytes built here.
 */
#include "modules/control/midi_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/ToolRunner.h"

namespace {

using bytes = std::vector<uint8_t>;

// The most significant byte goes first, as the format requires. The cast keeps the low eight bits
// of each shift, so 6 becomes 0, 0, 0, 6.
void Put32(bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Writes format 1 even for a single track. The division bytes go in raw, so a test can give ticks
// per quarter note (0, 96) or a negative frame rate in the high byte (0xE7 is -25).
bytes Header(int tracks, uint8_t div_hi, uint8_t div_lo) {
    bytes b = {'M', 'T', 'h', 'd'};
    Put32(b, 6);
    b.insert(b.end(), {0, 1, static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks), div_hi, div_lo});
    return b;
}

// The length written is the true body size, so a test that wants a length past the end cuts the
// finished buffer instead. Four characters are read from tag.
void Chunk(bytes& b, const char* tag, const bytes& body) {
    b.insert(b.end(), tag, tag + 4);
    Put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}

bytes File(const std::vector<bytes>& tracks, uint8_t div_hi = 0, uint8_t div_lo = 96) {
    bytes b = Header(static_cast<int>(tracks.size()), div_hi, div_lo);
    for (const bytes& t : tracks) Chunk(b, "MTrk", t);
    return b;
}

midi_file Parsed(const bytes& b, midi_file::result expect = midi_file::result::ok) {
    midi_file f;
    EXPECT_EQ(midi_file::Parse(b.data(), b.size(), f), expect);
    return f;
}

// Meant for channel events, whose bytes lie in the event itself; system-exclusive bytes lie in the
// file's shared sysex_bytes.
bytes Short(const midi_file_event& e) { return bytes(e.short_bytes, e.short_bytes + e.size); }

TEST(MidiFile, RunningStatusSysexAndTempoAreRead) {
    const midi_file f = Parsed(File({{0x00, 0x90, 0x3C, 0x64, 0x10, 0x40, 0x64,  // running status
                                      0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                                      0x00, 0xC0, 0x05,                           // one data byte
                                      0x00, 0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B,   // 428571 us
                                      0x20, 0xFF, 0x2F, 0x00}}));
    // These are two notes, the sysex, the program change and the tempo. End of Track makes no
    // event, though its delta still moves the end: 0x10 + 0x20 = 0x30.
    ASSERT_EQ(f.events.size(), 5u);
    EXPECT_EQ(Short(f.events[0]), (bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(Short(f.events[1]), (bytes{0x90, 0x40, 0x64}));
    EXPECT_EQ(f.events[1].tick, 0x10u);
    ASSERT_EQ(f.events[2].kind, midi_file_event::sysex);
    // The stored message keeps F0 but not the length byte 05 that follows it in the file.
    EXPECT_EQ(bytes(f.sysex_bytes.begin() + f.events[2].sysex_offset,
                    f.sysex_bytes.begin() + f.events[2].sysex_offset + f.events[2].sysex_size),
              (bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(Short(f.events[3]), (bytes{0xC0, 0x05}));
    ASSERT_EQ(f.events[4].kind, midi_file_event::tempo);
    EXPECT_EQ(f.events[4].tempo_us, 428571u);
    EXPECT_EQ(f.end_tick, 0x30u);  // End of Track counts
    EXPECT_EQ(f.division, 96);
}

// Each broken track keeps the events before the fault and loses everything from it on; the
// first fault is kept, with its track, for the player to name.
TEST(MidiFile, AFaultEndsOnlyItsTrackAndIsNamed) {
    using fault = midi_file::fault;
    // Note 0x3C comes before the fault, and the tails use 0x3D for notes that must not survive, so
    // a 0x3D in the list shows that reading went on.
    const bytes good = {0x00, 0x90, 0x3C, 0x64};
    // Lengths and deltas are variable-length numbers, seven bits to a byte and four bytes at most.
    // 0x8F, 0x7F is 15 * 128 + 127 = 2047, and 0xFF, 0xFF, 0xFF, 0x7F is 268435455, both far more
    // than the chunk holds. A sysex cancels running status, so the 0x3D after it has no status to
    // use.
    const struct {
        const char* what;
        bytes tail;
        fault expected;
    } cases[] = {
        {"five-byte delta", {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3D, 0x64}, fault::long_number},
        {"truncated note", {0x00, 0x90, 0x3D}, fault::truncated_event},
        {"delta with no event", {0x00}, fault::truncated_event},
        {"data byte with top bit", {0x00, 0x90, 0x3D, 0x80}, fault::data_byte_high},
        {"running status after sysex", {0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3D, 0x64}, fault::no_status},
        {"sysex longer than the chunk", {0x00, 0xF0, 0x7F, 0x01}, fault::long_event},
        {"huge sysex length", {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}, fault::long_event},
        {"meta longer than the chunk", {0x00, 0xFF, 0x01, 0x8F, 0x7F}, fault::long_event},
        {"system real-time in a track", {0x00, 0xF8, 0x00, 0x90, 0x3D, 0x64}, fault::system_message},
        {"meta length past the chunk", {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F,
                                        0x90, 0x3D, 0x64}, fault::long_event},
        {"tick past the limit", {}, fault::past_max_tick},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes broken = good;
        broken.insert(broken.end(), c.tail.begin(), c.tail.end());
        // Eight such deltas add up to 2147483640 ticks and nine to 2415919095. The note after them
        // has delta 0, so it lies past the limit too.
        if (c.expected == fault::past_max_tick) {
            // Nine empty text events 0x0FFFFFFF ticks apart pass the last tick a file can time.
            for (int i = 0; i < 9; ++i) broken.insert(broken.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
            broken.insert(broken.end(), {0x00, 0x90, 0x3D, 0x64});
        }
        // The healthy track comes first, so the broken one has index 1, and the text, which counts
        // from 1, calls it track 2.
        const midi_file f = Parsed(File({{0x05, 0x91, 0x3E, 0x64}, broken}));
        EXPECT_EQ(f.tracks, 2);
        size_t channel_events = 0;
        for (const midi_file_event& e : f.events) {
            // The sysex before the running-status fault is complete, so the count is limited to
            // channel events: 0x3E from the healthy track and 0x3C from the broken one.
            if (e.kind != midi_file_event::channel) continue;
            ++channel_events;
            EXPECT_NE(e.short_bytes[1], 0x3D);
        }
        EXPECT_EQ(channel_events, 2u);
        EXPECT_EQ(f.damage, c.expected);
        EXPECT_EQ(f.damaged_track, 1);
        EXPECT_NE(f.DamageText().find(u"in track 2; the rest of that track is left out"), std::u16string::npos)
            << std::string(f.DamageText().begin(), f.DamageText().end());
    }
    // Without a tail the same tracks report no damage, so a missing End of Track is not a fault.
    EXPECT_EQ(Parsed(File({good, {0x05, 0x91, 0x3E, 0x64}})).damage, fault::none);
    EXPECT_TRUE(Parsed(File({good})).DamageText().empty());
}

// Faults that change the file without cutting a track, and a track length past the file.
TEST(MidiFile, ChangedAndCutFilesAreNamed) {
    const midi_file tempo0 = Parsed(File({{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 0x3C, 0x64}}));
    EXPECT_EQ(tempo0.damage, midi_file::fault::tempo_zero);
    EXPECT_EQ(tempo0.events.size(), 2u);
    EXPECT_NE(tempo0.DamageText().find(u"Set Tempo of 0"), std::u16string::npos);

    bytes missing = Header(3, 0, 96);
    Chunk(missing, "MTrk", {0x00, 0x90, 0x3C, 0x64});
    const midi_file m = Parsed(missing);
    EXPECT_EQ(m.damage, midi_file::fault::missing_tracks);
    EXPECT_EQ(m.damaged_track, -1);
    EXPECT_EQ(m.events.size(), 1u);

    bytes cut = Header(1, 0, 96);
    Chunk(cut, "MTrk", {0x00, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x40});
    // The chunk still claims 8 bytes but now ends exactly after its first note, so the fault is
    // the chunk length and not a truncated event.
    cut.resize(cut.size() - 4);
    const midi_file c = Parsed(cut);
    EXPECT_EQ(c.damage, midi_file::fault::chunk_past_end);
    EXPECT_EQ(c.events.size(), 1u);
}

// A file of more events than a file may hold is refused, before its list takes the memory.
TEST(MidiFile, TooManyEventsAreRefused) {
    // The first event takes three bytes and each later one two, by running status. The reserve
    // therefore also covers the one event added past the limit: 3 + 2 * (kMaxEvents - 1) + 2.
    bytes track = {0x00, 0xC0, 0x01};
    track.reserve(3 + 2 * midi_file::kMaxEvents);
    for (size_t i = 1; i < midi_file::kMaxEvents; ++i) track.insert(track.end(), {0x00, 0x02});
    const midi_file at_limit = Parsed(File({track}));
    EXPECT_EQ(at_limit.events.size(), midi_file::kMaxEvents);
    track.insert(track.end(), {0x00, 0x02});
    const midi_file over = Parsed(File({track}), midi_file::result::too_many_events);
    EXPECT_TRUE(over.events.empty());
    // The limit is spelled out in this text, so a new kMaxEvents needs a change here as well.
    EXPECT_NE(midi_file::Message(midi_file::result::too_many_events).find(u"2000000 events"), std::u16string::npos);
}

TEST(MidiFile, RefusedFilesAndDivisions) {
    Parsed({'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, midi_file::result::not_smf);
    Parsed({'M', 'T', 'h', 'd'}, midi_file::result::not_smf);
    Parsed(Header(51, 0, 96), midi_file::result::too_many_tracks);
    Parsed(Header(1, 0, 0), midi_file::result::bad_division);
    Parsed(Header(1, 0xE7, 0), midi_file::result::bad_division);  // 25 fps, 0 ticks per frame
    Parsed(Header(1, 0xF0, 40), midi_file::result::bad_division);  // 16 fps
    EXPECT_FALSE(midi_file::Message(midi_file::result::too_many_tracks).empty());
    EXPECT_EQ(midi_file::Message(midi_file::result::not_smf), u"This is NOT a Standard MIDI File");

    // 25 frames of 40 ticks give 1000 ticks a second. In the drop-frame case 0xE3 is -29, which
    // stands for 29.97 frames, and 29.97 * 80 = 2397.6.
    const midi_file smpte = Parsed(File({{0x00, 0x90, 0x3C, 0x64}}, 0xE7, 40));  // -25 fps, 40 tpf
    EXPECT_TRUE(smpte.smpte);
    EXPECT_DOUBLE_EQ(smpte.ticks_per_second, 1000.0);
    const midi_file drop = Parsed(File({{0x00, 0x90, 0x3C, 0x64}}, 0xE3, 80));  // 29.97 fps
    EXPECT_NEAR(drop.ticks_per_second, 2397.6, 0.01);
}

TEST(MidiFile, ChunksTracksAndOrder) {
    bytes b = Header(2, 0, 96);
    Chunk(b, "MTrk", {0x10, 0x90, 0x01, 0x01});
    Chunk(b, "XYZW", {1, 2, 3});
    Chunk(b, "MTrk", {0x00, 0x91, 0x02, 0x01, 0x10, 0x91, 0x03, 0x01});
    Chunk(b, "MTrk", {0x00, 0x92, 0x04, 0x01});  // beyond the announced count
    const midi_file f = Parsed(b);
    // The foreign chunk does not use up one of the two announced places, and the surplus MTrk is
    // not counted as unknown.
    EXPECT_EQ(f.tracks, 2);
    EXPECT_EQ(f.unknown_chunks, 1);
    ASSERT_EQ(f.events.size(), 3u);
    // Events are merged by tick: track 1 has ticks 0 and 16, track 0 has 16, and the tie goes to
    // the lower track.
    EXPECT_EQ(f.events[0].short_bytes[1], 0x02);
    EXPECT_EQ(f.events[1].short_bytes[1], 0x01);  // tick 16: track 0 before track 1
    EXPECT_EQ(f.events[2].short_bytes[1], 0x03);

    // A chunk length running past the end of the file reads what is there.
    bytes cut = Header(1, 0, 96);
    Chunk(cut, "MTrk", {0x00, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x40});
    cut.resize(cut.size() - 2);
    EXPECT_EQ(Parsed(cut).events.size(), 1u);
}

// The seed corpus of the reader's fuzz target is made here: the test rebuilds the seeds,
// checks that each reads as intended, and that fuzz/corpus/midi_file matches them. Run with
// TL_UPDATE_FUZZ_CORPUS=1 to rewrite them.
TEST(MidiFileCorpus, SeedsReadAsIntendedAndMatchTheCorpus) {
    // Seeds with damaged tracks still expect ok, as damage does not refuse a file.
    struct seed {
        const char* file;
        bytes data;
        midi_file::result expected;
    };
    bytes unknown = Header(1, 0, 96);
    Chunk(unknown, "XFIH", {1, 2, 3, 4});
    Chunk(unknown, "MTrk", {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    const seed seeds[] = {
        {"notes.mid",
         File({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x40, 0x64,
                0x81, 0x40, 0x80, 0x3C, 0x40, 0x00, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00}}),
         midi_file::result::ok},
        {"two_tracks_sysex.mid",
         File({{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00},
               {0x10, 0x91, 0x30, 0x50, 0x10, 0xB1, 0x07, 0x64, 0x00, 0xE1, 0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
              0x01, 0xE0),
         midi_file::result::ok},
        {"smpte.mid", File({{0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40}}, 0xE7, 40),
         midi_file::result::ok},
        {"unknown_chunk.mid", unknown, midi_file::result::ok},
        {"broken_track.mid", File({{0x00, 0x90, 0x3C, 0x64, 0x81, 0x81, 0x81, 0x81, 0x01}}),
         midi_file::result::ok},
        {"division_zero.mid", File({{0x00, 0x90, 0x3C, 0x64}}, 0, 0), midi_file::result::bad_division},
        {"huge_sysex.mid", File({{0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}}),
         midi_file::result::ok},
        {"tempo_zero_no_status.mid",
         File({{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x64}, {0x00, 0x90, 0x3C, 0xC0}}),
         midi_file::result::ok},
        {"missing_tracks.mid", [] {
             bytes b = Header(5, 0, 96);
             Chunk(b, "MTrk", {0x00, 0x90, 0x3C, 0x64});
             return b;
         }(), midi_file::result::ok},
    };
    const char* source_dir = std::getenv("TL_SOURCE_DIR");
    // The path below is built from this pointer, which must not be null, so the test stops here
    // when the variable is unset.
    ASSERT_NE(source_dir, nullptr);
    const std::filesystem::path dir = std::filesystem::path(source_dir) / "fuzz/corpus/midi_file";
    // Presence is what counts: even an empty value or 0 turns the rewrite on.
    const bool update = std::getenv("TL_UPDATE_FUZZ_CORPUS") != nullptr;
    if (update) std::filesystem::create_directories(dir);
    for (const seed& s : seeds) {
        midi_file f;
        EXPECT_EQ(midi_file::Parse(s.data.data(), s.data.size(), f), s.expected) << s.file;
        if (update) tl_test::WriteFileBytes(dir / s.file, s.data);
        EXPECT_EQ(tl_test::ReadFileBytes(dir / s.file), s.data) << s.file;
    }
}

}  // namespace
