// "MIDI Recorder": the events it encodes, the file it leaves (read back by midicsv and by
// mido when they are installed), names confined to the plug-in's folder when they can change
// at run time, the file replaced only when complete and the take it replaces kept, and no
// file I/O or allocation on the audio thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/UPlug.h"
#include "modules/control/ug_midi_recorder.h"
#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/Text.h"
#include "registry/pin_list_helpers.h"
#include "shell/CTessaLoomAppBase.h"
#include "support/AllocationCounter.h"
#include "support/FullDisk.h"
#include "support/KilledRecording.h"
#include "support/LateTextSource.h"
#include "support/TempDir.h"
#include "support/TestGraph.h"
#include "support/ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// A recorder whose name is the project's stored value (the pin has no source).
struct test_recorder : ug_midi_recorder {
    explicit test_recorder(const std::string& name) { file_name.assign(name.begin(), name.end()); }
};

// A module with one text output: a name that arrives from another module.
struct text_source : ug_base {
    explicit text_source(const std::string& t) : text(t.begin(), t.end()) {}
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::value(d, &text, u"Text", DR_OUT, DT_TEXT, u"", u"", 0);
    }
    std::u16string text;
};

// Runs `g` a block at a time until `settled` (a take opening on its own thread) answers true.
template <class Settled>
void RunUntil(TestGraph& g, Settled settled) {
    for (int i = 0; i < 2000 && !settled(); ++i) {
        g.Run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The plug-in's folder for these tests: <temp>/midirec/ (the binary is <temp>/midirec.so).
std::string PluginFolder() {
    const std::string dll = tl_test::ProcessTempDir() + "midirec.so";
    CTessaLoomAppBase::SetDllPathForTests(std::u16string(dll.begin(), dll.end()));
    return tl_test::ProcessTempDir() + "midirec/";
}

bytes Encode(uint32_t delta, const bytes& message) {
    uint8_t out[8] = {};
    const int32_t n =
        ug_midi_recorder::EncodeEvent(delta, message.data(), static_cast<int32_t>(message.size()), out);
    return bytes(out, out + n);
}

TEST(MidiRecorder, EventsAreEncodedOnChannelOneWithTheirStatus) {
    const struct {
        const char* what;
        uint32_t delta;
        bytes message;
        bytes event;
    } cases[] = {
        {"note-on channel 5", 0, {0x94, 0x3C, 0x64}, {0x00, 0x90, 0x3C, 0x64}},
        {"program change", 0, {0xC3, 0x05}, {0x00, 0xC0, 0x05}},
        {"channel pressure", 5, {0xD1, 0x40}, {0x05, 0xD0, 0x40}},
        {"note-on velocity 0 is a note-off", 0, {0x94, 0x3C, 0x00}, {0x00, 0x80, 0x3C, 0x00}},
        {"1000 ms", 1000, {0x80, 0x3C, 0x40}, {0x87, 0x68, 0x80, 0x3C, 0x40}},
        {"127 ms", 127, {0xB0, 7, 100}, {0x7F, 0xB0, 7, 100}},
        {"128 ms", 128, {0xB0, 7, 100}, {0x81, 0x00, 0xB0, 7, 100}},
        {"largest 4-byte delta", 0x0FFFFFFF, {0xE0, 0, 64}, {0xFF, 0xFF, 0xFF, 0x7F, 0xE0, 0, 64}},
        {"longer delta is shortened", 0x7FFFFFFF, {0xE0, 0, 64}, {0xFF, 0xFF, 0xFF, 0x7F, 0xE0, 0, 64}},
        {"clock writes nothing", 0, {0xF8}, {}},
        {"start writes nothing", 0, {0xFA}, {}},
        {"song position writes nothing", 0, {0xF2, 1, 2}, {}},
        {"data byte with top bit writes nothing", 0, {0x90, 0x3C, 0x80}, {}},
        {"note-on cut short writes nothing", 0, {0x90, 0x3C}, {}},
        {"running data without status writes nothing", 0, {0x3C, 0x40}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.delta, c.message), c.event) << c.what;
}

bytes Header(uint32_t track_bytes) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            0,
            0,
            0,
            1,
            0xE7,
            0x28,
            'M',
            'T',
            'r',
            'k',
            static_cast<uint8_t>(track_bytes >> 24),
            static_cast<uint8_t>(track_bytes >> 16),
            static_cast<uint8_t>(track_bytes >> 8),
            static_cast<uint8_t>(track_bytes)};
}

std::string CommandOutput(const std::string& command) {
    const std::string out = tl_test::ProcessTempDir() + "midirec_command.txt";
    EXPECT_EQ(tl_test::RunCommand(command, out), 0) << command;
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records the messages into `name`; the file appears under its name only when closed.
struct recording_rig {
    explicit recording_rig(const std::string& name) {
        rec = g.Add(new test_recorder(name));
        src = g.Add(new test_midi_source());
        src->sort_order = rec->sort_order + 1;
        TestGraph::Connect(src, 0, rec, ug_midi_recorder::PN_MIDI_IN);
    }
    // Starts the graph and records one note-on in two blocks (the take is still open).
    void RecordANote() {
        src->SendAt(10, {0x90, 60, 100});
        g.Start();
        g.Run(2);
    }
    TestGraph g{64};
    test_recorder* rec;
    test_midi_source* src;
};

const bytes kTrack = {
    0x87, 0x68, 0x90, 0x3C, 0x64,  // sample 44100: 1000 ms, note-on from channel 5
    0x00, 0x80, 0x3C, 0x40,        // the same millisecond
    0x86, 0x85, 0x38, 0xC0, 0x05,  // 100 s: 99000 ms later, program change
    0x00, 0xFF, 0x2F, 0x00,        // End of Track
};

TEST(MidiRecorder, FileHoldsTheEventsInMillisecondsAndEndOfTrack) {
    const std::string folder = PluginFolder();
    const std::string path = folder + "take.mid";
    fs::remove(path);
    recording_rig r("take");
    r.src->SendAt(44100, {0x94, 0x3C, 0x64});
    r.src->SendAt(44110, {0x84, 0x3C, 0x40});
    r.src->SendAt(44120, {0xF8});
    r.src->SendAt(44130, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    r.src->SendAt(100LL * 44100, {0xC3, 0x05});
    r.g.Start();  // the file is created here, as where a graph opens
    platform::watch_thread_for_file_io(true);
    {
        tl_test::AllocationCounter counter;
        r.g.Run(100 * 44100 / 64 + 2);
        EXPECT_EQ(counter.Count(), 0);
    }
    EXPECT_EQ(platform::file_io_on_watched_thread(), 0u);
    platform::watch_thread_for_file_io(false);
    EXPECT_FALSE(fs::exists(path)) << "the file is complete only once closed";
    r.rec->Close();
    EXPECT_TRUE(r.g.Messages().empty());
    bytes expected = Header(static_cast<uint32_t>(kTrack.size()));
    expected.insert(expected.end(), kTrack.begin(), kTrack.end());
    EXPECT_EQ(tl_test::ReadFileBytes(path), expected);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();

    if (tl_test::RunCommand("command -v midicsv") == 0) {
        const std::string csv = CommandOutput("midicsv " + path);
        EXPECT_NE(csv.find("1, 1000, Note_on_c, 0, 60, 100"), std::string::npos) << csv;
        EXPECT_NE(csv.find("1, 1000, Note_off_c, 0, 60, 64"), std::string::npos) << csv;
        EXPECT_NE(csv.find("1, 100000, Program_c, 0, 5"), std::string::npos) << csv;
        EXPECT_NE(csv.find("1, 100000, End_track"), std::string::npos) << csv;
    } else {
        std::printf("midicsv is not installed: its read-back is skipped\n");
    }
    if (tl_test::RunCommand("/usr/bin/python3 -c 'import mido'") == 0) {
        const std::string listing = CommandOutput(
            "/usr/bin/python3 -c \"import mido,sys\n"
            "f = mido.MidiFile(sys.argv[1])\n"
            "print(f.type, len(f.tracks))\n"
            "for m in f.tracks[0]: print(m.type, m.time)\" " +
            path);
        EXPECT_EQ(listing, "0 1\nnote_on 1000\nnote_off 0\nprogram_change 99000\nend_of_track 0\n");
    } else {
        std::printf("python3-mido is not installed: its read-back is skipped\n");
    }
}

// Every run that records a message puts its take under the pin's name and keeps the take it
// replaces beside it under the next free numbered name; a run that records none (only system
// messages, or nothing) changes no file. No temporary file is left behind.
TEST(MidiRecorder, EachTakeIsKeptWhenTheNextReplacesIt) {
    const std::string folder = PluginFolder();
    for (const char* name : {"take.mid", "take-1.mid", "take-2.mid", "take-3.mid"}) fs::remove(folder + name);
    const auto run = [](const std::vector<std::pair<int64_t, bytes>>& events) {
        recording_rig r("take");
        for (const auto& [time, message] : events) r.src->SendAt(time, message);
        r.g.Start();
        r.g.Run(20);
        r.rec->Close();
        EXPECT_TRUE(r.g.Messages().empty());
    };
    const auto file = [&](const char* name) { return tl_test::ReadFileBytes(folder + name); };
    run({{100, {0x90, 60, 100}}});
    const bytes first = file("take.mid");
    ASSERT_FALSE(first.empty());
    run({{200, {0x90, 62, 100}}, {300, {0x80, 62, 0}}});
    const bytes second = file("take.mid");
    EXPECT_NE(second, first);
    EXPECT_EQ(file("take-1.mid"), first);

    run({});
    run({{100, {0xF8}}, {200, {0xFA}}});
    EXPECT_EQ(file("take.mid"), second);
    EXPECT_EQ(file("take-1.mid"), first);
    EXPECT_FALSE(fs::exists(folder + "take-2.mid"));

    run({{50, {0xC0, 3}}});
    EXPECT_EQ(file("take-1.mid"), first);
    EXPECT_EQ(file("take-2.mid"), second);
    EXPECT_FALSE(fs::exists(folder + "take-3.mid"));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// A name that arrives from another module may not leave the plug-in's folder; the project's
// own name may be absolute.
TEST(MidiRecorder, NamesThatCanChangeAtRunTimeStayInThePluginFolder) {
    const std::string folder = PluginFolder();
    const std::string outside = tl_test::ProcessTempDir() + "outside.mid";
    fs::remove(outside);
    const struct {
        std::string name;
        bool fed;
        std::string created;  // empty: refused
    } cases[] = {
        {"../outside", true, ""},  {outside, true, ""},
        {"C:\\outside", true, ""}, {"sub\\fed", true, folder + "sub/fed.mid"},
        {outside, false, outside},
    };
    for (const auto& c : cases) {
        TestGraph g(64);
        auto* rec = g.Add(new test_recorder(c.fed ? "unused" : c.name));
        auto* notes = g.Add(new test_midi_source());
        notes->sort_order = rec->sort_order + 2;
        TestGraph::Connect(notes, 0, rec, ug_midi_recorder::PN_MIDI_IN);
        notes->SendAt(10, {0x90, 60, 100});
        if (c.fed) {
            auto* src = g.Add(new text_source(c.name));
            src->sort_order = rec->sort_order + 1;
            TestGraph::Connect(src, 0, rec, ug_midi_recorder::PN_FILE_NAME);
        }
        g.Start();
        g.Run(2);
        rec->Close();
        const std::vector<std::u16string> messages = g.Messages();
        if (c.created.empty()) {
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_NE(messages[0].find(u"File open error : "), std::u16string::npos);
            EXPECT_TRUE(g.Master().IsFaulted()) << c.name;
            EXPECT_TRUE(rec->FilePath().empty());
        } else {
            EXPECT_TRUE(messages.empty()) << c.name;
            EXPECT_TRUE(fs::exists(c.created)) << c.created;
        }
    }
    EXPECT_FALSE(fs::exists(tl_test::ProcessTempDir() + "C:\\outside.mid"));
}

// A name that reaches "File Name" only once the sound runs opens the take then, and what
// follows is recorded; a run that ends without any name says so, and makes no file.
TEST(MidiRecorder, ANameThatArrivesOnceTheSoundRunsOpensTheTake) {
    const std::string folder = PluginFolder();
    const struct {
        const char* name;
        const char* file;  // empty: none made
    } kCases[] = {{"late", "late.mid"}, {"", ""}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (*c.file) fs::remove(folder + c.file);
        TestGraph g(64);
        auto* rec = g.Add(new test_recorder(""));
        auto* notes = g.Add(new test_midi_source());
        auto* src = g.Add(new tl_test::late_text_source(c.name));
        notes->sort_order = rec->sort_order + 2;
        src->sort_order = rec->sort_order + 1;
        TestGraph::Connect(notes, 0, rec, ug_midi_recorder::PN_MIDI_IN);
        TestGraph::Connect(src, 0, rec, ug_midi_recorder::PN_FILE_NAME);
        notes->SendAt(44100, {0x90, 60, 100});
        g.Start();
        g.Run(2);
        if (*c.name) RunUntil(g, [&] { return rec->TakeSettled(); });
        g.Run(44100 / 64 + 2);
        rec->Close();
        const std::vector<std::u16string> messages = g.Messages();
        if (*c.file) {
            EXPECT_TRUE(messages.empty()) << platform::utf16_to_utf8(messages.empty() ? u"" : messages[0]);
            const bytes take = tl_test::ReadFileBytes(folder + c.file);
            const bytes note = {0x90, 0x3C, 0x64};
            EXPECT_NE(std::search(take.begin(), take.end(), note.begin(), note.end()), take.end());
            EXPECT_FALSE(g.Master().IsFaulted());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].ends_with(u" : Nothing was recorded: no file name reached \"File Name\" while the sound ran"))
                << platform::utf16_to_utf8(messages[0]);
            EXPECT_TRUE(rec->FilePath().empty());
        }
    }
}

bool NoTemporaryFileIn(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().find(".tmp") != std::string::npos) return false;
    return true;
}

// Failures leave the file that was there alone: a folder that does not exist gives the open
// error, and so does a folder in the target's place. A disk that fills up during the take
// says so, and the whole events it took are a Standard MIDI File (End of Track where the
// last one fits) kept under the next numbered name, which the message names; a disk full
// from the start leaves no file, and the message says nothing was recorded.
TEST(MidiRecorder, FailuresReportAndLeaveTheTargetAlone) {
    const std::string folder = PluginFolder();
    {
        fs::remove(folder + "full.mid");
        fs::remove(folder + "full-1.mid");
        {
            recording_rig r("full");
            r.RecordANote();
            r.rec->Close();
        }
        const bytes first = tl_test::ReadFileBytes(folder + "full.mid");
        ASSERT_FALSE(first.empty());
        const std::u16string target = platform::utf8_to_utf16(folder + "full.mid");
        const struct {
            rlim_t disk;
            std::vector<std::u16string> said;  // the messages, each ending with its text
        } cases[] = {
            {10, {u"Error writing file " + target + u": the disk took nothing, so nothing was recorded"}},
            {64,
             {u" : Error writing file", u"The disk took only part of the recording of " + target +
                                            u": that part is kept as " + platform::utf8_to_utf16(folder) +
                                            u"full-1.mid"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.disk);
            std::vector<std::u16string> messages;
            bool faulted = false;
            {
                recording_rig r("full");
                for (int i = 0; i < 200; ++i) r.src->SendAt(10 * i, {0x90, 60, 100});
                tl_test::full_disk_after full(c.disk);
                r.g.Start();
                r.g.Run(40);
                r.rec->Close();
                messages = r.g.Messages();
                faulted = r.g.Master().IsFaulted();
            }
            ASSERT_EQ(messages.size(), c.said.size());
            for (std::size_t i = 0; i < messages.size(); ++i)
                EXPECT_TRUE(messages[i].ends_with(c.said[i])) << platform::utf16_to_utf8(messages[i]);
            EXPECT_TRUE(faulted);
            EXPECT_EQ(tl_test::ReadFileBytes(folder + "full.mid"), first);
            EXPECT_TRUE(NoTemporaryFileIn(folder));
        }
        // 64 bytes hold the headers and ten events of four bytes and two bytes more; End of
        // Track takes the tenth event's place.
        bytes track;
        uint32_t last_ms = 0;
        for (uint32_t i = 0; i < 9; ++i) {
            const uint32_t ms = 10 * i * 1000 / 44100;
            const bytes e = Encode(ms - last_ms, {0x90, 60, 100});
            track.insert(track.end(), e.begin(), e.end());
            last_ms = ms;
        }
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        bytes expected = Header(static_cast<uint32_t>(track.size()));
        expected.insert(expected.end(), track.begin(), track.end());
        EXPECT_EQ(tl_test::ReadFileBytes(folder + "full-1.mid"), expected);
        fs::remove(folder + "full-1.mid");
    }
    {
        // A project's absolute name into folders that do not exist yet: they are made, and the
        // first run records. Where a file takes a folder's name, the message says so.
        fs::remove_all(tl_test::ProcessTempDir() + "no_such_folder");
        recording_rig r(tl_test::ProcessTempDir() + "no_such_folder/deeper/x");
        r.RecordANote();
        r.rec->Close();
        EXPECT_TRUE(r.g.Messages().empty());
        const bytes take = tl_test::ReadFileBytes(tl_test::ProcessTempDir() + "no_such_folder/deeper/x.mid");
        const bytes note = {0x90, 0x3C, 0x64};
        EXPECT_NE(std::search(take.begin(), take.end(), note.begin(), note.end()), take.end());
        tl_test::WriteFileBytes(tl_test::ProcessTempDir() + "no_such_folder/file", {1});
        recording_rig blocked(tl_test::ProcessTempDir() + "no_such_folder/file/x");
        blocked.RecordANote();
        blocked.rec->Close();
        const auto messages = blocked.g.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(u"File open error : " + platform::utf8_to_utf16(tl_test::ProcessTempDir()) +
                                   u"no_such_folder/file/x.mid ("),
                  std::u16string::npos)
            << platform::utf16_to_utf8(messages[0]);
        EXPECT_NE(messages[0].find(u"cannot be written: a file takes its name"), std::u16string::npos)
            << platform::utf16_to_utf8(messages[0]);
    }
    {
        // Something that is no file took the name while the take ran: the complete take is
        // kept where it was written, and the message says where.
        recording_rig r("moved_in");
        r.RecordANote();
        fs::create_directories(folder + "moved_in.mid/inside");
        r.rec->Close();
        const auto messages = r.g.Messages();
        ASSERT_EQ(messages.size(), 1u);
        const std::string text = platform::utf16_to_utf8(messages[0]);
        const std::string said = "could not be replaced without losing it; the recording is in ";
        const std::size_t at = text.find(said);
        ASSERT_NE(at, std::string::npos) << text;
        const std::string left = text.substr(at + said.size());
        const bytes take = tl_test::ReadFileBytes(left);
        std::remove(left.c_str());
        ASSERT_GE(take.size(), 4u);
        EXPECT_EQ(bytes(take.begin(), take.begin() + 4), (bytes{'M', 'T', 'h', 'd'}));
        EXPECT_TRUE(r.g.Master().IsFaulted());
        EXPECT_TRUE(fs::is_directory(folder + "moved_in.mid/inside"));
        fs::remove_all(folder + "moved_in.mid");
    }
    {
        fs::create_directories(folder + "taken.mid/inside");
        recording_rig r("taken");
        r.RecordANote();
        r.rec->Close();
        const auto messages = r.g.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(u"File open error : " + platform::utf8_to_utf16(folder) + u"taken.mid"),
                  std::u16string::npos);
        EXPECT_TRUE(r.g.Master().IsFaulted());
        EXPECT_TRUE(fs::is_directory(folder + "taken.mid/inside"));
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

// A take whose lock fails for another reason than a file system without locks (EIO) is told
// with the system's reason, flags the engine and records nothing over anything. Where the
// folder cannot be locked (ENOLCK), a take is never put over the one under its name: it is
// kept under the next free number, and the message names it.
TEST(MidiRecorder, WhereTakesCannotBeLockedTheReasonIsToldAndNothingIsReplaced) {
    const std::string folder = PluginFolder();
    fs::remove_all(folder + "unlocked");
    {
        recording_rig r("unlocked/t");
        r.RecordANote();
        r.rec->Close();
    }
    const bytes first = tl_test::ReadFileBytes(folder + "unlocked/t.mid");
    ASSERT_FALSE(first.empty());
    const std::u16string target = platform::utf8_to_utf16(folder + "unlocked/t.mid");
    const std::u16string numbered = platform::utf8_to_utf16(folder + "unlocked/t-1.mid");
    const struct {
        int error;
        std::u16string said;  // one of the messages holds it
        bool placed;          // the take is at the numbered name (else the engine is flagged)
    } cases[] = {
        {EIO,
         u"File open error : " + target + u" (the take could not be locked: " +
             platform::utf8_to_utf16(std::strerror(EIO)) + u")",
         false},
        {ENOLCK, u"The take for " + target + u" is kept as " + numbered + u": its folder cannot be locked", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::u16string> messages;
        bool faulted = false;
        platform::FileLock::set_lock_error_for_tests(c.error);
        {
            recording_rig r("unlocked/t");
            r.RecordANote();
            r.rec->Close();
            messages = r.g.Messages();
            faulted = r.g.Master().IsFaulted();
        }
        platform::FileLock::set_lock_error_for_tests(0);
        EXPECT_EQ(tl_test::ReadFileBytes(folder + "unlocked/t.mid"), first);
        std::string all;
        bool said = false;
        for (const std::u16string& m : messages) {
            said = said || m.find(c.said) != std::u16string::npos;
            all += platform::utf16_to_utf8(m) + "\n";
        }
        EXPECT_TRUE(said) << all;
        EXPECT_EQ(faulted, !c.placed);
        EXPECT_EQ(fs::exists(folder + "unlocked/t-1.mid"), c.placed);
        if (c.placed) {
            EXPECT_EQ(tl_test::ReadFileBytes(folder + "unlocked/t-1.mid"), first);
        }
    }
}

// A project's stored name may be absolute, but what it names is replaced only when it is a
// MIDI file already (or empty, or not there): any other file is refused by name and kept.
TEST(MidiRecorder, AnExistingFileOfAnotherKindIsNeverReplaced) {
    PluginFolder();
    const std::string dir = tl_test::ProcessTempDir() + "replace/";
    fs::create_directories(dir);
    const bytes script = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n', 'e', 'x', 'i', 't', '\n'};
    const bytes old_midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
    const struct {
        const char* name;
        bytes before;  // empty: an empty file
        bool replaced;
    } cases[] = {{"script.sh", script, false}, {"old.mid", old_midi, true}, {"empty.mid", {}, true},
                 {"short.mid", {'M', 'T'}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + c.name;
        tl_test::WriteFileBytes(path, c.before);
        recording_rig r(path);
        r.RecordANote();
        r.rec->Close();
        const auto messages = r.g.Messages();
        const bytes after = tl_test::ReadFileBytes(path);
        if (c.replaced) {
            EXPECT_TRUE(messages.empty());
            ASSERT_GE(after.size(), 4u);
            EXPECT_EQ(bytes(after.begin(), after.begin() + 4), (bytes{'M', 'T', 'h', 'd'}));
            EXPECT_NE(after, c.before);
        } else {
            EXPECT_EQ(after, c.before);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(u"File open error : " + platform::utf8_to_utf16(path) +
                                       u" (it exists and is not a MIDI file"),
                      std::u16string::npos);
            EXPECT_TRUE(r.g.Master().IsFaulted());
        }
    }
}

// A host killed in the middle of a take: what the recorder had taken is on disk, and when a
// recorder of that file next opens, the take is finished (End of Track, the track's length)
// and kept under the next free numbered name, with a message naming it. Leftovers whose
// writer still holds them are left alone, one that holds nothing is removed, and one that is
// no take of the recorder (or a link to some other file) is left as it is and named.
TEST(MidiRecorder, ATakeCutOffByAKilledHostIsFinishedWhenTheRecorderNextOpens) {
    const std::string folder = PluginFolder();
    for (const char* name : {"crash.mid", "crash-1.mid", "crash-2.mid", "victim.mid"}) fs::remove(folder + name);
    const std::string target = folder + "crash.mid";
    bytes track;
    for (uint32_t i = 0; i < 50; ++i) {
        const bytes e = Encode(i == 0 ? 0 : 10, {0x90, 60, 100});
        track.insert(track.end(), e.begin(), e.end());
    }
    const pid_t gone = tl_test::RecordAndKill([&] {
        auto* r = new recording_rig("crash");  // never closed: the process is killed
        for (int i = 0; i < 50; ++i) r->src->SendAt(441 * i, {0x90, 60, 100});
        r->g.Start();
        r->g.Run(50 * 441 / 64 + 2);
        return tl_test::WaitForTake(target, static_cast<long long>(midi_file_writer::kHeaderBytes + track.size()));
    });
    ASSERT_GT(gone, 0);
    std::string left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("crash.mid.tmp")) left = entry.path().string();
    bytes unfinished = Header(0);
    unfinished.insert(unfinished.end(), track.begin(), track.end());
    ASSERT_EQ(tl_test::ReadFileBytes(left), unfinished) << left;

    const std::string dead = target + ".tmp" + std::to_string(gone) + "-";
    const std::string live = target + ".tmp" + std::to_string(::getpid()) + "-900";
    tl_test::WriteFileBytes(dead + "900", {'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'k', 'e'});
    tl_test::WriteFileBytes(dead + "901", {});
    tl_test::WriteFileBytes(dead + "9x", {});
    tl_test::WriteFileBytes(live, unfinished);
    platform::FileLock live_writer;  // a writer still at work holds its take's lock
    ASSERT_EQ(live_writer.try_file(live), platform::FileLock::result::held);
    tl_test::WriteFileBytes(folder + "victim.mid", unfinished);
    fs::create_symlink(folder + "victim.mid", dead + "902");

    recording_rig r("crash");
    r.RecordANote();
    r.rec->Close();
    const auto messages = r.g.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string said = platform::utf16_to_utf8(messages[0]);
    EXPECT_NE(said.find("A take left unfinished when the plug-in last stopped without closing it was finished and kept as " +
                        folder + "crash-1.mid"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Unfinished takes could not be read or finished and are left as they are: " + dead + "900, " +
                        dead + "902"),
              std::string::npos)
        << said;
    bytes finished = Header(static_cast<uint32_t>(track.size() + 4));
    finished.insert(finished.end(), track.begin(), track.end());
    finished.insert(finished.end(), {0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(tl_test::ReadFileBytes(folder + "crash-1.mid"), finished);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(dead + "901"));
    EXPECT_TRUE(fs::exists(dead + "900"));
    EXPECT_TRUE(fs::exists(dead + "9x"));
    EXPECT_EQ(tl_test::ReadFileBytes(live), unfinished);
    EXPECT_EQ(tl_test::ReadFileBytes(folder + "victim.mid"), unfinished);
    EXPECT_FALSE(fs::exists(folder + "crash-2.mid"));
    EXPECT_FALSE(tl_test::ReadFileBytes(target).empty());
    for (const std::string& path : {dead + "900", dead + "902", dead + "9x", live}) fs::remove(path);
    for (const char* name : {"crash.mid", "crash-1.mid", "victim.mid"}) fs::remove(folder + name);
}

// A name fed by another module in the first block keeps the notes from that block on: the
// writer's ring holds them until the take is open, so no note-off is left without its
// note-on.
TEST(MidiRecorder, AFedNameKeepsTheFirstNotes) {
    const std::string folder = PluginFolder();
    fs::remove(folder + "first_notes.mid");
    TestGraph g(64);
    auto* rec = g.Add(new test_recorder(""));
    auto* src = g.Add(new tl_test::late_text_source("first_notes"));
    auto* notes = g.Add(new test_midi_source());
    src->sort_order = rec->sort_order - 1;
    notes->sort_order = rec->sort_order - 2;
    TestGraph::Connect(src, 0, rec, ug_midi_recorder::PN_FILE_NAME);
    TestGraph::Connect(notes, 0, rec, ug_midi_recorder::PN_MIDI_IN);
    notes->SendAt(1, {0x90, 60, 100});
    notes->SendAt(200, {0x80, 60, 0});
    g.Start();
    g.Run(10);
    rec->Close();
    const auto messages = g.Messages();
    EXPECT_TRUE(messages.empty()) << platform::utf16_to_utf8(messages.empty() ? u"" : messages[0]);
    const bytes take = tl_test::ReadFileBytes(folder + "first_notes.mid");
    ASSERT_GE(take.size(), midi_file_writer::kHeaderBytes + 12);
    const bytes on = {0x90, 0x3C, 0x64}, off = {0x80, 0x3C, 0x00};
    const auto first = take.begin() + midi_file_writer::kHeaderBytes;
    EXPECT_TRUE(std::equal(on.begin(), on.end(), first + 1)) << "the track does not open with the note-on";
    EXPECT_NE(std::search(first, take.end(), off.begin(), off.end()), take.end());
}

// The Wave Recorder's rule for names, with its words: a fed "." or "dirend/" names no file, a
// fed name over 1024 characters is refused.
TEST(MidiRecorder, RefusedFedNamesAreToldWhy) {
    PluginFolder();
    const struct {
        std::string name;
        const char16_t* reason;
    } cases[] = {
        {".", u"(it names a folder, not a file: the name must end in a file name)"},
        {"dirend/", u"(it names a folder, not a file: the name must end in a file name)"},
        {std::string(1025, 'x'), u"(a name fed to \"File Name\" may have at most 1024 characters)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        TestGraph g(64);
        auto* rec = g.Add(new test_recorder(""));
        auto* src = g.Add(new tl_test::late_text_source(c.name));
        src->sort_order = rec->sort_order - 1;
        TestGraph::Connect(src, 0, rec, ug_midi_recorder::PN_FILE_NAME);
        g.Start();
        g.Run(4);
        rec->Close();
        const auto messages = g.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(u"File open error : "), std::u16string::npos);
        EXPECT_TRUE(messages[0].ends_with(c.reason)) << platform::utf16_to_utf8(messages[0]);
    }
}

}  // namespace
