// "Wave Recorder" / "Audio Out": files checked by soxi and sndfile-info, the 16-bit conversion
// and bit-exact floats, mono when Right has no line, the size limit, names confined to the
// plug-in's folder, the take a recording replaces kept beside it, the time limit, and no file
// I/O on the audio thread while it renders.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "modules/signal/ug_wave_out.h"
#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/Text.h"
#include "registry/pin_list_helpers.h"
#include "shell/CTessaLoomAppBase.h"
#include "support/AllocationCounter.h"
#include "support/FullDisk.h"
#include "support/KilledRecording.h"
#include "support/LateTextSource.h"
#include "wave_test_support.h"

using namespace wave_test;

namespace {

// A recorder whose settings are given before the graph opens (as a project's pin values are).
struct test_recorder : ug_wave_recorder {
    test_recorder(const std::string& name, int16_t fmt, double limit = 1000.0, bool play = false) {
        file_name.assign(name.begin(), name.end());
        format = fmt;
        time_limit = limit;
        play_when_done = play;
    }
};

// The plug-in's folder for these tests: <temp>/rec/ (the binary is <temp>/rec.so).
std::string PluginFolder() {
    const std::string dll = TempPath("rec.so");
    CTessaLoomAppBase::SetDllPathForTests(std::u16string(dll.begin(), dll.end()));
    return TempPath("rec/");
}

float Signal(int64_t t, int ch) {
    // Crosses the clip points, holds a NaN and the exact values of the conversion's edge cases.
    switch (t % 10) {
        case 0:
            return 1.0f;
        case 1:
            return -1.0f;
        case 2:
            return 0.5f;
        case 3:
            return std::numeric_limits<float>::quiet_NaN();
        case 4:
            return 3.5f;
        default:
            return std::sin(0.001f * static_cast<float>(t) + ch) * 0.9f;
    }
}

// round(clamp(x, -0.999, 0.999) * 32768), to nearest with ties to even (the processor's
// rounding); NaN takes the lower clamp.
int16_t Expected16(float x) {
    const double c = std::isnan(x) ? -0.999 : std::clamp(static_cast<double>(x), -0.999, 0.999);
    return static_cast<int16_t>(std::nearbyint(static_cast<float>(c) * 32768.0f));
}

std::string CommandOutput(const std::string& command) {
    const std::string out = TempPath("command.txt");
    EXPECT_EQ(tl_test::RunCommand(command, out), 0) << command;
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct recording {
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> messages;
};

// Records `samples` samples of Signal (stereo when `stereo`) into `name`, closes, reads back.
recording Record(const std::string& name, int16_t fmt, bool stereo, int64_t samples,
                 uint64_t data_limit = ug_wave_out::kMaxDataBytes, bool play = false) {
    const std::string folder = PluginFolder();
    TestGraph g(100);
    auto* rec = g.Add(new test_recorder(name, fmt, 1000.0, play));
    rec->SetDataLimit(data_limit);
    g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t t) { return Signal(t, 0); });
    if (stereo) g.Stream(rec, ug_wave_out::PN_RIGHT, [](int64_t t) { return Signal(t, 1); });
    g.Start();
    g.Run(static_cast<int32_t>(samples / 100));
    rec->Close();
    return {tl_test::ReadFileBytes(folder + name), g.Messages()};
}

TEST(WaveRecorder, OneSecondStereo16BitAsSoxiAndSndfileInfoReadIt) {
    const recording r = Record("one_second.wav", 0, true, 44100);
    const std::string path = PluginFolder() + "one_second.wav";
    EXPECT_EQ(CommandOutput("soxi -s " + path), "44100\n");
    EXPECT_EQ(CommandOutput("soxi -c " + path), "2\n");
    EXPECT_EQ(CommandOutput("soxi -b " + path), "16\n");
    const std::string info = CommandOutput("sndfile-info " + path);
    EXPECT_NE(info.find("Frames      : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels    : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Bit Width     : 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Bytes/sec     : 176400"), std::string::npos) << info;
    EXPECT_NE(info.find("RIFF : 176436"), std::string::npos) << info;
    ASSERT_EQ(r.bytes.size(), 44u + 44100 * 4);
    for (int64_t t = 0; t < 44100; ++t) {
        for (int ch = 0; ch < 2; ++ch) {
            int16_t v;
            std::memcpy(&v, &r.bytes[44 + static_cast<std::size_t>(t * 4 + ch * 2)], 2);
            ASSERT_EQ(v, Expected16(Signal(t, ch))) << "sample " << t << " channel " << ch;
        }
    }
    EXPECT_TRUE(r.messages.empty());
}

TEST(WaveRecorder, FloatFilesAreBitExactAndMonoWithoutARightLine) {
    const recording r = Record("float_mono.wav", 1, false, 5000);
    ASSERT_EQ(r.bytes.size(), 44u + 5000 * 4);
    EXPECT_EQ(Le32(r.bytes, 20) & 0xFFFF, 3u);   // IEEE float
    EXPECT_EQ(Le32(r.bytes, 22 - 2) >> 16, 1u);  // one channel
    EXPECT_EQ(CommandOutput("soxi -c " + PluginFolder() + "float_mono.wav"), "1\n");
    for (int64_t t = 0; t < 5000; ++t) {
        uint32_t bits;
        std::memcpy(&bits, &r.bytes[44 + static_cast<std::size_t>(t * 4)], 4);
        ASSERT_EQ(bits, std::bit_cast<uint32_t>(Signal(t, 0))) << t;
    }
}

TEST(WaveRecorder, StopsAtTheSizeLimitWithOneMessage) {
    const recording r = Record("limited.wav", 0, true, 20000, 10002);
    // Whole frames only: 10000 bytes of 4-byte frames, and the header says so.
    ASSERT_EQ(r.bytes.size(), 44u + 10000);
    EXPECT_EQ(Le32(r.bytes, 40), 10000u);
    EXPECT_EQ(Le32(r.bytes, 4), 10036u);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find(u"size limit"), std::u16string::npos);
}

// The size limit is told from the audio thread without allocating there: the text was made
// when the file opened.
TEST(WaveRecorder, TheSizeLimitIsToldWithoutAllocatingOnTheAudioThread) {
    PluginFolder();
    int64_t allocations = -1;
    std::vector<std::u16string> messages;
    {
        TestGraph g(100);
        auto* rec = g.Add(new test_recorder("limited-rt.wav", 0));
        rec->SetDataLimit(2000);
        g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t t) { return Signal(t, 0); });
        g.Start();
        {
            tl_test::AllocationCounter counter;
            g.Run(200);  // 20000 samples: past the limit and past several flush events
            allocations = counter.Count();
        }
        rec->Close();
        messages = g.Messages();
    }
    EXPECT_EQ(allocations, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].ends_with(u" : The WAV file has reached its size limit: recording stopped"))
        << platform::utf16_to_utf8(messages[0]);
    std::remove((PluginFolder() + "limited-rt.wav").c_str());
}

TEST(WaveRecorder, PlayWhenDoneIsReportedAsNotSupportedOnce) {
    const recording r = Record("played.wav", 0, false, 1000, ug_wave_out::kMaxDataBytes, true);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find(u"not supported"), std::u16string::npos);
    EXPECT_EQ(r.bytes.size(), 44u + 1000 * 2);
}

TEST(WaveRecorder, NamesLeavingThePluginFolderAreRefused) {
    const std::string folder = PluginFolder();
    for (const std::string& name : {std::string("../escaped.wav"), TempPath("absolute.wav"),
                                   std::string("a/../../up.wav"), std::string("C:\\\\x.wav")}) {
        TestGraph g(100);
        auto* rec = g.Add(new test_recorder(name, 0));
        g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t) { return 0.25f; });
        g.Start();
        g.Run(10);
        rec->Close();
        EXPECT_TRUE(rec->FilePath().empty()) << name;
        EXPECT_TRUE(g.Master().IsFaulted()) << name;
        const auto messages = g.Messages();
        ASSERT_EQ(messages.size(), 1u) << name;
        EXPECT_NE(messages[0].find(u"File open error : "), std::u16string::npos);
    }
    EXPECT_FALSE(platform::file_exists(TempPath("escaped.wav")));
    EXPECT_FALSE(platform::file_exists(TempPath("absolute.wav")));
    EXPECT_FALSE(platform::file_exists(TempPath("up.wav")));
}

// A name holding folders records into those folders inside the plug-in's folder, made when
// missing (either separator).
TEST(WaveRecorder, ANameWithFoldersRecordsIntoThem) {
    const std::string folder = PluginFolder();
    const struct {
        const char* name;
        const char* file;
    } kCases[] = {{"sub/take.wav", "sub/take.wav"}, {"deep\\er\\take", "deep/er/take.wav"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder + std::string(c.file).substr(0, std::string(c.file).find('/')));
        const recording r = Record(c.name, 0, false, 1000);
        EXPECT_TRUE(r.messages.empty()) << (r.messages.empty() ? "" : platform::utf16_to_utf8(r.messages[0]));
        EXPECT_EQ(tl_test::ReadFileBytes(folder + c.file).size(), 44u + 1000 * 2);
    }
}

// A take whose lock fails for another reason than a file system without locks (EIO) is told
// with the system's reason, and records nothing over anything. Where the folder cannot be
// locked (ENOLCK), a take is never put over the one under its name: it is kept under the next
// free number, and the message names it.
TEST(WaveRecorder, WhereTakesCannotBeLockedTheReasonIsToldAndNothingIsReplaced) {
    const std::string folder = PluginFolder();
    std::filesystem::remove_all(folder + "unlocked");
    const std::vector<uint8_t> first = Record("unlocked/t.wav", 0, false, 1000).bytes;
    ASSERT_EQ(first.size(), 44u + 1000 * 2);
    const std::u16string target = platform::utf8_to_utf16(folder + "unlocked/t.wav");
    const std::u16string numbered = platform::utf8_to_utf16(folder + "unlocked/t-1.wav");
    const struct {
        int error;
        std::u16string said;  // one of the messages ends with it, or holds it
        bool placed;          // the take is at the numbered name
    } cases[] = {
        {EIO,
         u"File open error : " + target + u" (the take could not be locked: " +
             platform::utf8_to_utf16(std::strerror(EIO)) + u")",
         false},
        {ENOLCK, u"The take for " + target + u" is kept as " + numbered + u": its folder cannot be locked", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        platform::FileLock::set_lock_error_for_tests(c.error);
        const recording r = Record("unlocked/t.wav", 0, false, 500);
        platform::FileLock::set_lock_error_for_tests(0);
        EXPECT_EQ(r.bytes, first);
        std::string all;
        bool said = false;
        for (const std::u16string& m : r.messages) {
            said = said || m.find(c.said) != std::u16string::npos;
            all += platform::utf16_to_utf8(m) + "\n";
        }
        EXPECT_TRUE(said) << all;
        EXPECT_EQ(std::filesystem::exists(folder + "unlocked/t-1.wav"), c.placed);
        if (c.placed) {
            EXPECT_EQ(tl_test::ReadFileBytes(folder + "unlocked/t-1.wav").size(), 44u + 500 * 2);
        }
    }
}

// A name that reaches "File Name" only once the sound runs opens the take then (on the file
// side), and the samples from there on are recorded, without a restart message; a run that
// ends without any name says so, and makes no file.
TEST(WaveRecorder, ANameThatArrivesOnceTheSoundRunsOpensTheTake) {
    const std::string folder = PluginFolder();
    const struct {
        const char* name;
        const char* file;  // empty: none made
    } kCases[] = {{"late", "late.wav"}, {"", ""}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (*c.file) std::remove((folder + c.file).c_str());
        TestGraph g(100);
        auto* rec = g.Add(new test_recorder("", 0));
        auto* src = g.Add(new tl_test::late_text_source(c.name));
        src->sort_order = rec->sort_order + 1;
        TestGraph::Connect(src, 0, rec, ug_wave_out::PN_FILE_NAME);
        g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t) { return 0.25f; });
        g.Start();
        g.Run(2);
        for (int i = 0; *c.name && i < 2000 && !rec->TakeSettled(); ++i) {
            g.Run(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        g.Run(100);
        rec->Close();
        const auto messages = g.Messages();
        if (*c.file) {
            EXPECT_TRUE(messages.empty()) << platform::utf16_to_utf8(messages.empty() ? u"" : messages[0]);
            EXPECT_GE(tl_test::ReadFileBytes(folder + c.file).size(), 44u + 100 * 100 * 2);
            EXPECT_FALSE(g.Master().IsFaulted());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].ends_with(u" : Nothing was recorded: no file name reached \"File Name\" while the sound ran"))
                << platform::utf16_to_utf8(messages[0]);
            EXPECT_TRUE(rec->FilePath().empty());
        }
    }
}

// A disk slower than the render fills the writer's 8 s ring. Outside real time (the host says
// offline, or says nothing while blocks come faster than the clock runs) the recorder waits for
// the disk and keeps every frame in place; in real time the lost part is reported once.
TEST(WaveRecorder, OutsideRealTimeAFullRingWaitsForTheDisk) {
    const std::string folder = PluginFolder();
    const struct {
        intptr_t level;
        bool kept;
    } rows[] = {{4, true}, {0, true}, {2, false}};
    constexpr int64_t kFrames = 441 * 2000;  // 20 s: 1.7 MB of 16-bit mono, the ring holds 1 MB
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        const std::string name = "slow_disk" + std::to_string(row.level) + ".wav";
        TestGraph g(441);
        g.SetHostProcessLevel(row.level);
        auto* rec = g.Add(new test_recorder(name, 0));
        g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t t) { return Signal(t, 0); });
        g.Start();
        rec->HoldWriterForTests(true);
        // Outside real time the render waits on the held disk, so the disk is let go while the
        // render runs. In real time nothing waits: the disk stays held for the whole render,
        // however fast or slow the machine runs it, so the ring surely fills.
        std::thread disk;
        if (row.kept) {
            disk = std::thread([rec] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                rec->HoldWriterForTests(false);
            });
        }
        g.Run(static_cast<int32_t>(kFrames / 441));
        if (disk.joinable()) disk.join();
        rec->HoldWriterForTests(false);
        rec->Close();
        const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(folder + name);
        const auto messages = g.Messages();
        if (!row.kept) {
            EXPECT_LT(bytes.size(), 44u + kFrames * 2);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(u"did not keep up"), std::u16string::npos);
            continue;
        }
        EXPECT_TRUE(messages.empty());
        ASSERT_EQ(bytes.size(), 44u + kFrames * 2);
        EXPECT_EQ(Le32(bytes, 40), kFrames * 2);
        for (int64_t t = 0; t < kFrames; t += 997) {
            int16_t v;
            std::memcpy(&v, &bytes[44 + static_cast<std::size_t>(t * 2)], 2);
            ASSERT_EQ(v, Expected16(Signal(t, 0))) << "sample " << t;
        }
    }
}

// A recording never replaces a file of another kind in its place: only a WAV file, an empty
// file or nothing.
TEST(WaveRecorder, AnExistingFileOfAnotherKindIsNeverReplaced) {
    const std::string folder = PluginFolder();
    platform::make_directories(folder);
    const std::vector<uint8_t> text = {'k', 'e', 'e', 'p', ' ', 'm', 'e', '\n'};
    std::vector<uint8_t> old_wave(44, 0);
    std::memcpy(old_wave.data(), "RIFF", 4);
    std::memcpy(old_wave.data() + 8, "WAVE", 4);
    const struct {
        const char* name;
        std::vector<uint8_t> before;
        bool replaced;
    } cases[] = {{"notes.txt", text, false}, {"old.wav", old_wave, true}, {"empty.wav", {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tl_test::WriteFileBytes(folder + c.name, c.before);
        const recording r = Record(c.name, 0, false, 1000);
        if (c.replaced) {
            EXPECT_TRUE(r.messages.empty());
            EXPECT_EQ(r.bytes.size(), 44u + 1000 * 2);
        } else {
            EXPECT_EQ(r.bytes, c.before);
            ASSERT_EQ(r.messages.size(), 1u);
            EXPECT_NE(r.messages[0].find(u"File open error : " + platform::utf8_to_utf16(folder) +
                                         u"notes.txt (it exists and is not a WAV file"),
                      std::u16string::npos);
        }
    }
}

// Every run that records a sample frame puts its take under the pin's name and keeps the take
// it replaces beside it under the next free numbered name; a run that records no frame
// changes no file. No temporary file is left behind.
TEST(WaveRecorder, EachTakeIsKeptWhenTheNextReplacesIt) {
    const std::string folder = PluginFolder();
    for (const char* name : {"take.wav", "take-1.wav", "take-2.wav", "take-3.wav"}) std::remove((folder + name).c_str());
    const auto file = [&](const char* name) { return tl_test::ReadFileBytes(folder + name); };
    const std::vector<uint8_t> first = Record("take.wav", 0, false, 1000).bytes;
    ASSERT_EQ(first.size(), 44u + 1000 * 2);
    const recording second = Record("take.wav", 1, true, 500);
    EXPECT_TRUE(second.messages.empty());
    ASSERT_EQ(second.bytes.size(), 44u + 500 * 8);
    EXPECT_EQ(file("take-1.wav"), first);

    const recording none = Record("take.wav", 0, true, 0);
    EXPECT_TRUE(none.messages.empty());
    EXPECT_EQ(none.bytes, second.bytes);
    EXPECT_EQ(file("take-1.wav"), first);
    EXPECT_FALSE(std::ifstream(folder + "take-2.wav").good());

    Record("take.wav", 0, false, 300);
    EXPECT_EQ(file("take-1.wav"), first);
    EXPECT_EQ(file("take-2.wav"), second.bytes);
    EXPECT_FALSE(std::ifstream(folder + "take-3.wav").good());
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

bool NoTemporaryFileIn(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string().find(".tmp") != std::string::npos) return false;
    return true;
}

// A disk that fills up while a take is written: the run says so and flags the engine, the
// take already under the name stays whole, and the part that reached the disk is a WAV file
// of its whole frames kept under the next numbered name, which the message names. A disk
// full from the start leaves no file at all, and the message says nothing was recorded.
TEST(WaveRecorder, AFullDiskIsReportedAndTheEarlierTakeStays) {
    const std::string folder = PluginFolder();
    for (const char* name : {"full.wav", "full-1.wav"}) std::remove((folder + name).c_str());
    const std::vector<uint8_t> first = Record("full.wav", 0, false, 1000).bytes;
    ASSERT_EQ(first.size(), 44u + 1000 * 2);
    const std::u16string target = platform::utf8_to_utf16(folder + "full.wav");
    const struct {
        rlim_t disk;
        std::vector<std::u16string> said;  // the messages, each ending with its text
    } cases[] = {
        {20, {u"Error writing file " + target + u": the disk took nothing, so nothing was recorded"}},
        {16 * 1024,
         {u" : Error writing file", u"The disk took only part of the recording of " + target +
                                        u": that part is kept as " + platform::utf8_to_utf16(folder) +
                                        u"full-1.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disk);
        std::vector<std::u16string> messages;
        bool faulted = false;
        {
            TestGraph g(100);
            auto* rec = g.Add(new test_recorder("full.wav", 0));
            g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t t) { return Signal(t, 0); });
            g.Stream(rec, ug_wave_out::PN_RIGHT, [](int64_t t) { return Signal(t, 1); });
            tl_test::full_disk_after full(c.disk);
            g.Start();
            g.Run(441);
            rec->Close();
            messages = g.Messages();
            faulted = g.Master().IsFaulted();
        }
        EXPECT_TRUE(faulted);
        EXPECT_EQ(tl_test::ReadFileBytes(folder + "full.wav"), first);
        EXPECT_TRUE(NoTemporaryFileIn(folder));
        ASSERT_EQ(messages.size(), c.said.size());
        for (std::size_t i = 0; i < messages.size(); ++i)
            EXPECT_TRUE(messages[i].ends_with(c.said[i])) << platform::utf16_to_utf8(messages[i]);
    }
    // The part the disk took plays what was recorded.
    const std::vector<uint8_t> kept = tl_test::ReadFileBytes(folder + "full-1.wav");
    std::remove((folder + "full-1.wav").c_str());
    ASSERT_GE(kept.size(), 44u);
    EXPECT_EQ(std::string(kept.begin(), kept.begin() + 4), "RIFF");
    const uint32_t data_bytes = Le32(kept, 40);
    EXPECT_GT(data_bytes, 0u);
    EXPECT_EQ(data_bytes % 4, 0u);
    EXPECT_EQ(44u + data_bytes, kept.size());
    EXPECT_EQ(Le32(kept, 4), 36u + data_bytes);
    EXPECT_LE(kept.size(), 16u * 1024);
    for (uint32_t frame = 0; frame < data_bytes / 4; ++frame) {
        for (int ch = 0; ch < 2; ++ch) {
            int16_t v;
            std::memcpy(&v, &kept[44 + frame * 4 + ch * 2], 2);
            ASSERT_EQ(v, Expected16(Signal(frame, ch))) << "frame " << frame << " channel " << ch;
        }
    }
}

// A write that fails while the take runs is reported by the audio side's flush event, which
// allocates nothing: the message was made where the file opened.
TEST(WaveRecorder, AFailedWriteIsReportedWithoutAllocatingOnTheAudioThread) {
    PluginFolder();
    int64_t allocations = -1;
    bool failed = false, faulted = false;
    std::vector<std::u16string> messages;
    {
        TestGraph g(100);
        auto* rec = g.Add(new test_recorder("failing.wav", 0));
        g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t t) { return Signal(t, 0); });
        tl_test::full_disk_after full(4096);
        g.Start();
        g.Run(30);  // 6000 bytes handed to the writer, which finds the disk full
        for (int i = 0; i < 20000 && !rec->WriteFailed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        failed = rec->WriteFailed();
        {
            tl_test::AllocationCounter counter;
            g.Run(11);  // past the next flush event
            allocations = counter.Count();
        }
        faulted = g.Master().IsFaulted();
        rec->Close();
        messages = g.Messages();
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(faulted);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages[0].ends_with(u" : Error writing file")) << platform::utf16_to_utf8(messages[0]);
    for (const char* name : {"failing.wav", "failing-1.wav"}) std::remove((PluginFolder() + name).c_str());
}

// A host killed in the middle of a take: the samples the recorder had handed to its writer
// are on disk, and when a recorder of that file next opens, the take gets the sizes of the
// whole frames there and is kept under the next free numbered name, with a message naming it.
TEST(WaveRecorder, ATakeCutOffByAKilledHostIsFinishedWhenTheRecorderNextOpens) {
    const std::string folder = PluginFolder();
    for (const char* name : {"crash.wav", "crash-1.wav", "crash-2.wav"}) std::remove((folder + name).c_str());
    const std::string target = folder + "crash.wav";
    constexpr long long kOnDisk = 44 + 64 * 2048;
    const pid_t gone = tl_test::RecordAndKill([&] {
        auto* g = new TestGraph(100);  // never closed: the process is killed
        auto* rec = g->Add(new test_recorder("crash.wav", 0));
        g->Stream(rec, ug_wave_out::PN_LEFT, [](int64_t t) { return Signal(t, 0); });
        g->Stream(rec, ug_wave_out::PN_RIGHT, [](int64_t t) { return Signal(t, 1); });
        g->Start();
        g->Run(441);
        return tl_test::WaitForTake(target, kOnDisk);
    });
    ASSERT_GT(gone, 0);

    const recording next = Record("crash.wav", 0, false, 1000);
    ASSERT_EQ(next.messages.size(), 1u);
    EXPECT_TRUE(next.messages[0].ends_with(
        u"A take left unfinished when the plug-in last stopped without closing it was finished and kept as " +
        platform::utf8_to_utf16(folder) + u"crash-1.wav."))
        << platform::utf16_to_utf8(next.messages[0]);
    EXPECT_EQ(next.bytes.size(), 44u + 1000 * 2);
    EXPECT_TRUE(NoTemporaryFileIn(folder));
    EXPECT_FALSE(std::ifstream(folder + "crash-2.wav").good());
    const std::vector<uint8_t> kept = tl_test::ReadFileBytes(folder + "crash-1.wav");
    ASSERT_GE(kept.size(), static_cast<std::size_t>(kOnDisk));
    EXPECT_EQ(Le32(kept, 4), kept.size() - 8);
    EXPECT_EQ(Le32(kept, 40), kept.size() - 44);
    EXPECT_EQ(kept.size() % 4, 0u);
    EXPECT_EQ(Le32(kept, 24), 44100u);
    EXPECT_EQ(kept[22], 2);
    for (uint32_t frame = 0; frame < (kept.size() - 44) / 4; ++frame) {
        for (int ch = 0; ch < 2; ++ch) {
            int16_t v;
            std::memcpy(&v, &kept[44 + frame * 4 + ch * 2], 2);
            ASSERT_EQ(v, Expected16(Signal(frame, ch))) << "frame " << frame << " channel " << ch;
        }
    }
    for (const char* name : {"crash.wav", "crash-1.wav"}) std::remove((folder + name).c_str());
}

TEST(WaveRecorder, TimeLimitFlagsTheEngineAtItsLastSample) {
    PluginFolder();
    TestGraph g(1);
    auto* rec = g.Add(new test_recorder("timed.wav", 0, 0.01));
    g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t) { return 0.0f; });
    g.Start();
    g.Run(440);
    EXPECT_FALSE(g.Master().IsFaulted());
    g.Run(1);
    EXPECT_TRUE(g.Master().IsFaulted());
    rec->Close();
}

// A player streaming a disk file into a recorder writing to disk: the rendering thread never
// opens, seeks, reads or writes a file; the loader and writer threads do.
TEST(WaveFiles, RenderingDoesNoFileIoOnTheAudioThread) {
    const std::string folder = PluginFolder();
    const std::string source = TempPath("render_source.wav");
    std::vector<int16_t> s(100000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    SoxWrap(RawBytes16(s), "-e signed-integer -b 16 -c 2 -r 44100", "-t wav", source);

    player_rig r;
    r.gate->StaticAt(300, 0.5f);
    auto* rec = r.g.Add(new test_recorder("render_out.wav", 1));
    TestGraph::Connect(r.player, ug_wave_in::PN_LEFT, rec, ug_wave_out::PN_LEFT);
    TestGraph::Connect(r.player, ug_wave_in::PN_RIGHT, rec, ug_wave_out::PN_RIGHT);
    rec->sort_order = r.player->sort_order - 1;
    r.g.Start();  // the recorder creates its file here, as where a graph opens
    platform::watch_thread_for_file_io(true);
    const std::u16string name(source.begin(), source.end());
    r.player->QueuePinEvent(0, ug_wave_in::PN_FILE_NAME, UPlug::DT_TEXT, name.data(),
                            static_cast<int32_t>(name.size() * 2));
    r.g.Run(1);
    r.WaitForLoader();
    r.g.Run(1200);
    EXPECT_EQ(platform::file_io_on_watched_thread(), 0u);
    rec->Close();  // where the graph closes the header is written: the check sees it
    EXPECT_GT(platform::file_io_on_watched_thread(), 0u);
    platform::watch_thread_for_file_io(false);
    const std::vector<uint8_t> out = tl_test::ReadFileBytes(folder + "render_out.wav");
    ASSERT_GT(out.size(), 44u + 4u * 2 * 40000);
    // The recording holds what played: half the source, frame 1 at the edge.
    const std::size_t edge = 44 + 300 * 8;
    float left, right;
    std::memcpy(&left, &out[edge], 4);
    std::memcpy(&right, &out[edge + 4], 4);
    EXPECT_FLOAT_EQ(left, 0.5f * s[2] / 32768.0f);
    EXPECT_FLOAT_EQ(right, 0.5f * s[3] / 32768.0f);
    EXPECT_TRUE(r.g.Messages().empty());
}

}  // namespace

namespace {

// "Audio Out" with its Mode and Report Stats given before the graph opens.
struct test_audio_out : ug_wave_out {
    test_audio_out(const std::string& name, int16_t m, bool stats) {
        file_name.assign(name.begin(), name.end());
        mode = m;
        report_stats = stats;
    }
};

// File and No Audio report the render speed at the close; Speaker writes, reports and flags
// nothing. A new file name while running asks for a restart.
TEST(AudioOut, ModesStatsAndTheRestartMessage) {
    const std::string folder = PluginFolder();
    struct row {
        int16_t mode;
        bool file;
        bool stats;
    } rows[] = {{ug_wave_out::kFile, true, true},
                {ug_wave_out::kNoAudio, false, true},
                {ug_wave_out::kSpeaker, false, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        const std::string name = "mode" + std::to_string(r.mode) + ".wav";
        platform::remove_file(folder + name);
        TestGraph g(100);
        auto* out = g.Add(new test_audio_out(name, r.mode, true));
        g.Stream(out, ug_wave_out::PN_LEFT, [](int64_t) { return 0.1f; });
        g.Start();
        g.Run(441);
        const std::u16string other = u"other.wav";
        out->QueuePinEvent(g.Clock(), ug_wave_out::PN_FILE_NAME, UPlug::DT_TEXT, other.data(), 18);
        g.Run(1);
        out->Close();
        EXPECT_EQ(platform::file_exists(folder + name), r.file);
        EXPECT_FALSE(platform::file_exists(folder + "other.wav"));
        // The texts after the module's name and " : ".
        std::vector<std::u16string> messages;
        for (const std::u16string& m : g.Messages()) messages.push_back(m.substr(m.find(u" : ") + 3));
        ASSERT_GE(messages.size(), 1u);
        EXPECT_EQ(messages[0], u"For change to take effect, Restart sound");
        ASSERT_EQ(messages.size(), r.stats ? 2u : 1u);
        if (r.stats) {
            EXPECT_EQ(messages[1].rfind(u"1.0 seconds of sound rendered in ", 0), 0u);
            EXPECT_NE(messages[1].find(u"s.  Efficiency = "), std::u16string::npos);
            EXPECT_EQ(messages[1].back(), u'\n');
        }
    }
}


// A pin that asks for a restart while the sound runs (File Name or Format of a "Wave
// Recorder", File Name or Mode of an "Audio Out") is told once a run however often it moves,
// without allocating on the audio thread: the text was made where the graph opened.
TEST(WaveRecorder, TheRestartMessageIsToldOncePerRunWithoutAllocating) {
    const std::string folder = PluginFolder();
    const struct {
        const char* what;
        bool audio_out;
        int32_t pin;  // an enum pin changed while running
    } kCases[] = {{"Wave Recorder Format", false, 3}, {"Audio Out Mode", true, ug_wave_out::PN_MODE}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        TestGraph g(100);
        ug_wave_out* rec = c.audio_out ? static_cast<ug_wave_out*>(g.Add(new test_audio_out("restart.wav", 0, false)))
                                       : g.Add(new test_recorder("restart.wav", 0));
        g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t) { return 0.1f; });
        g.Start();
        g.Run(10);
        int64_t allocations = -1;
        {
            tl_test::AllocationCounter counter;
            for (int32_t i = 0; i < 6; ++i) {
                const int32_t value = 1 - i % 2;
                rec->QueuePinEvent(g.Clock(), c.pin, UPlug::DT_ENUM, &value, 4);
                g.Run(1);
            }
            allocations = counter.Count();
        }
        const std::u16string other = u"other";
        rec->QueuePinEvent(g.Clock(), ug_wave_out::PN_FILE_NAME, UPlug::DT_TEXT, other.data(), 10);
        g.Run(1);
        rec->Close();
        EXPECT_EQ(allocations, 0);
        const auto messages = g.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].ends_with(u" : For change to take effect, Restart sound"));
    }
    std::remove((folder + "restart.wav").c_str());
    std::remove((folder + "restart-1.wav").c_str());
}

// A name fed by another module in the first block records the same samples as the same name
// typed into the pin: the writer's ring keeps them until the take is open, and outside real
// time a ring that fills first waits for the file. Short and long renders, offline or not.
TEST(WaveRecorder, AFedNameRecordsWhatTheSameNameTypedRecords) {
    const std::string folder = PluginFolder();
    const struct {
        intptr_t level;
        int32_t blocks;  // of 441 samples
    } rows[] = {{4, 100}, {2, 100}, {4, 1200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.level) + " " + std::to_string(row.blocks));
        std::vector<uint8_t> takes[2];
        for (const bool fed : {false, true}) {
            const std::string name = fed ? "fed_take" : "typed_take";
            std::remove((folder + name + ".wav").c_str());
            TestGraph g(441);
            g.SetHostProcessLevel(row.level);
            auto* rec = g.Add(new test_recorder(fed ? "" : name, 0));
            if (fed) {
                auto* src = g.Add(new tl_test::late_text_source(name));
                src->sort_order = rec->sort_order - 1;  // a source runs before what it feeds
                TestGraph::Connect(src, 0, rec, ug_wave_out::PN_FILE_NAME);
            }
            g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t t) { return Signal(t, 0); });
            g.Start();
            g.Run(row.blocks);
            rec->Close();
            const auto messages = g.Messages();
            EXPECT_TRUE(messages.empty()) << platform::utf16_to_utf8(messages.empty() ? u"" : messages[0]);
            takes[fed] = tl_test::ReadFileBytes(folder + name + ".wav");
        }
        ASSERT_EQ(takes[0].size(), 44u + 441u * row.blocks * 2);
        EXPECT_TRUE(takes[0] == takes[1]) << "typed " << takes[0].size() << " bytes, fed " << takes[1].size();
    }
}

// One rule for a recording's name, with a word for what it refuses: a name that ends in no
// file (".", "dirend/"), one that leaves the plug-in's folder, a fed name over 1024 characters,
// and a name whose file part the system refuses (too long) with the system's reason, not "it
// exists".
TEST(WaveRecorder, RefusedNamesAreToldWhy) {
    const std::string folder = PluginFolder();
    const std::string long_part(300, 'n');
    const struct {
        std::string name;
        bool fed;
        const char16_t* reason;
    } cases[] = {
        {".", false, u"(it names a folder, not a file: the name must end in a file name)"},
        {".", true, u"(it names a folder, not a file: the name must end in a file name)"},
        {"dirend/", true, u"(it names a folder, not a file: the name must end in a file name)"},
        {"a/./b", true, u"(a name may not have \".\" or empty folder parts)"},
        {"../up", true, u"(files are written only inside the plug-in's folder)"},
        {std::string(1025, 'x'), true, u"(a name fed to \"File Name\" may have at most 1024 characters)"},
        {long_part, false, u"(File name too long)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + (c.fed ? " fed" : " typed"));
        TestGraph g(100);
        auto* rec = g.Add(new test_recorder(c.fed ? "" : c.name, 0));
        if (c.fed) {
            auto* src = g.Add(new tl_test::late_text_source(c.name));
            src->sort_order = rec->sort_order - 1;
            TestGraph::Connect(src, 0, rec, ug_wave_out::PN_FILE_NAME);
        }
        g.Stream(rec, ug_wave_out::PN_LEFT, [](int64_t) { return 0.25f; });
        g.Start();
        g.Run(10);
        rec->Close();
        const auto messages = g.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(u"File open error : "), std::u16string::npos) << platform::utf16_to_utf8(messages[0]);
        EXPECT_TRUE(messages[0].ends_with(c.reason)) << platform::utf16_to_utf8(messages[0]);
        EXPECT_TRUE(g.Master().IsFaulted());
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "..wav"));
    EXPECT_FALSE(std::filesystem::exists(folder + "dirend/.wav"));
}

// A run whose sound ran but put no sample into its take says so; the file stays as it was.
TEST(WaveRecorder, ATakeWithNoSampleIsNeverClosedInSilence) {
    const std::string folder = PluginFolder();
    TestGraph g(100);
    auto* rec = g.Add(new test_recorder("no_sample", 0));
    g.Start();
    rec->SetProcessRoutine(&ug_base::ProcessNothing);  // the sound runs, nothing is recorded
    g.Run(10);
    rec->Close();
    const auto messages = g.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].ends_with(u"Nothing was recorded into " + platform::utf8_to_utf16(folder) +
                                      u"no_sample.wav: the sound stopped before a sample reached it, and the file "
                                      u"is left as it was"))
        << platform::utf16_to_utf8(messages[0]);
    EXPECT_FALSE(std::filesystem::exists(folder + "no_sample.wav"));
}

// A program change that sends the recorder's File Name, Mode or Format again as it was asks
// for no restart; a value that differs does.
TEST(WaveRecorder, AValueSentAgainAsItWasAsksForNoRestart) {
    TestGraph g(100);
    auto* out = g.Add(new test_audio_out("same.wav", ug_wave_out::kFile, false));
    g.Stream(out, ug_wave_out::PN_LEFT, [](int64_t) { return 0.1f; });
    g.Start();
    g.Run(10);
    const std::u16string same = u"same.wav";
    out->QueuePinEvent(g.Clock(), ug_wave_out::PN_FILE_NAME, UPlug::DT_TEXT, same.data(), 16);
    const int32_t file_mode = ug_wave_out::kFile;
    out->QueuePinEvent(g.Clock(), ug_wave_out::PN_MODE, UPlug::DT_ENUM, &file_mode, 4);
    g.Run(2);
    EXPECT_TRUE(g.Messages().empty());
    const std::u16string other = u"other.wav";
    out->QueuePinEvent(g.Clock(), ug_wave_out::PN_FILE_NAME, UPlug::DT_TEXT, other.data(), 18);
    g.Run(2);
    out->Close();
    const auto messages = g.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].ends_with(u" : For change to take effect, Restart sound"));
}

}  // namespace
