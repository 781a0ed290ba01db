// The wave recorders' writer: the audio thread's pushes leave the writer thread to its own
// poll period and wake it (a system call) only when a push takes the ring past half full;
// every byte pushed reaches the file either way. Both take writers (WAV and MIDI) never write
// over a file or link that holds their temporary name.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "modules/control/midi_file_writer.h"
#include "modules/signal/wave_file_writer.h"
#include "platform/FileLock.h"
#include "platform/KeptTakes.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

namespace {

namespace fs = std::filesystem;

TEST(WaveFileWriter, PushesWakeTheWriterOnlyPastHalfTheRing) {
    const fs::path file = fs::path(tl_test::ProcessTempDir()) / "writer-wakes.wav";
    wave_file_writer writer;
    ASSERT_EQ(writer.Open(file.string(), 65536, {3, 2, 44100, 32}), wave_file_writer::open_result::opened);
    const std::vector<uint8_t> block(1024, 7);

    // A block's worth at a time, well below half the ring: no wake at all.
    const uint32_t at_open = writer.WriterWakes();
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(writer.Push(block.data(), block.size()));
    EXPECT_EQ(writer.WriterWakes(), at_open);

    // Once it has taken them (on its own poll period), a writer that cannot keep up: the push that passes half the ring wakes it, once.
    while (writer.BytesWritten() < 16u * 1024u) std::this_thread::yield();
    writer.HoldForTests(true);
    const uint32_t held = writer.WriterWakes();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(writer.Push(block.data(), block.size()));
    EXPECT_EQ(writer.WriterWakes(), held + 1);
    writer.HoldForTests(false);

    ASSERT_EQ(writer.Finish(), wave_file_writer::finish_result::written);
    EXPECT_EQ(writer.BytesWritten(), 56u * 1024u);
    EXPECT_EQ(fs::file_size(file), wave_file_writer::kHeaderBytes + 56u * 1024u);
    fs::remove(file);
}

// A take that an ended process with this process's id left (process ids are used again, and a
// host in a container may have the same one at every run), or a link put under a temporary
// name, is never written over: the next takes' files get names no file has.
template <class Writer, class Open>
void ExpectTakenTemporaryNamesLeftAlone(const fs::path& folder, const std::string& name, Open open) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> earlier = {'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 't', 'a', 'k', 'e'};
    const std::string target = (folder / name).string();
    Writer first, second, third;
    ASSERT_TRUE(open(first, target));
    // The names the next takes of this process would get.
    const std::string stem = first.TempPath().substr(0, first.TempPath().rfind('-') + 1);
    const long count = std::stol(first.TempPath().substr(stem.size()));
    const std::string left = stem + std::to_string(count + 1);
    const std::string link = stem + std::to_string(count + 2);
    tl_test::WriteFileBytes(left, earlier);
    tl_test::WriteFileBytes(folder / "victim", earlier);
    fs::create_symlink(folder / "victim", link);

    EXPECT_TRUE(open(second, target));
    EXPECT_TRUE(open(third, target));
    for (const std::string& taken : {left, link}) {
        EXPECT_NE(second.TempPath(), taken);
        EXPECT_NE(third.TempPath(), taken);
    }
    EXPECT_EQ(tl_test::ReadFileBytes(left), earlier);
    EXPECT_EQ(tl_test::ReadFileBytes(folder / "victim"), earlier);
    EXPECT_TRUE(fs::is_symlink(link));
    for (Writer* w : {&first, &second, &third}) w->Abandon();
    fs::remove(left);
    fs::remove(link);
    fs::remove(folder / "victim");
}

TEST(TakeWriters, ATemporaryNameThatIsTakenIsNeverWrittenOver) {
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "taken-temp";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ExpectTakenTemporaryNamesLeftAlone<wave_file_writer>(folder, "take.wav", [](wave_file_writer& w, const std::string& to) {
        return w.Open(to, 4096, {1, 1, 44100, 16}) == wave_file_writer::open_result::opened;
    });
    ExpectTakenTemporaryNamesLeftAlone<midi_file_writer>(folder, "take.mid", [](midi_file_writer& w, const std::string& to) {
        return w.Open(to) == midi_file_writer::open_result::created;
    });
    fs::remove_all(folder);
}

// A writer holds the lock of its take from the file's making until the take has its name,
// through the moment between closing the file and naming it: no recovery takes a take that is
// still its writer's. Then the lock is free.
std::string g_writing;
platform::FileLock::result g_when_named = platform::FileLock::result::unsupported;
void TryTheLockWhileNaming(const char* step) {
    if (std::string_view(step) != "publish") return;
    platform::FileLock lock;
    g_when_named = lock.try_file(g_writing);
}

template <class Writer, class Open, class Finish>
void ExpectTheLockHeldForTheTakesLife(const std::string& target, Open open, Finish finish) {
    SCOPED_TRACE(target);
    Writer w;
    ASSERT_TRUE(open(w, target));
    g_writing = w.TempPath();
    platform::FileLock lock;
    EXPECT_EQ(lock.try_file(g_writing), platform::FileLock::result::busy);
    g_when_named = platform::FileLock::result::unsupported;
    platform::set_take_step_pause_for_tests(&TryTheLockWhileNaming);
    EXPECT_TRUE(finish(w));
    platform::set_take_step_pause_for_tests(nullptr);
    EXPECT_EQ(g_when_named, platform::FileLock::result::busy);
    EXPECT_EQ(lock.try_file(target), platform::FileLock::result::held);
    fs::remove(target);
}

TEST(TakeWriters, AWriterHoldsItsTakesLockUntilTheTakeHasItsName) {
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "take-lock";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const uint8_t frame[4] = {1, 2, 3, 4};
    ExpectTheLockHeldForTheTakesLife<wave_file_writer>(
        (folder / "take.wav").string(),
        [](wave_file_writer& w, const std::string& to) {
            return w.Open(to, 4096, {1, 1, 44100, 16}) == wave_file_writer::open_result::opened;
        },
        [&](wave_file_writer& w) { return w.Push(frame, 4) && w.Finish() == wave_file_writer::finish_result::written; });
    const uint8_t note[4] = {0x00, 0x90, 60, 100};
    ExpectTheLockHeldForTheTakesLife<midi_file_writer>(
        (folder / "take.mid").string(),
        [](midi_file_writer& w, const std::string& to) { return w.Open(to) == midi_file_writer::open_result::created; },
        [&](midi_file_writer& w) { return w.Push(note, 4) && w.Finish() == midi_file_writer::finish_result::written; });
    fs::remove_all(folder);
}

}  // namespace
