// The wave recorders' writer: the audio thread's pushes leave the writer thread to its own
// poll period and wake it (a system call) only when a push takes the ring past half full;
// every byte pushed reaches the file either way.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "modules/signal/wave_file_writer.h"
#include "support/TempDir.h"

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

}  // namespace
