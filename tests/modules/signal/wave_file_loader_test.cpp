// The wave players' file loader: one copy of a file's bytes for every voice and module that
// names it, read once, and the first part only on the thread that opens the graph.

#include "modules/signal/wave_file_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/signal/wave_file_writer.h"
#include "platform/File.h"
#include "platform/PluginFolders.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

namespace {

// A 16-bit mono WAV of `frames` frames whose bytes count up from `seed`.
std::string WriteWav(const std::string& name, uint32_t frames, uint8_t seed) {
    const std::string path = tl_test::ProcessTempDir() + name;
    const uint32_t data = frames * 2;
    std::vector<uint8_t> b(wave_file_writer::kHeaderBytes + data);
    wave_file_writer::MakeHeader(b.data(), 1, 1, 44100, 16, data);
    for (uint32_t i = 0; i < data; ++i)
        b[wave_file_writer::kHeaderBytes + i] = static_cast<uint8_t>(seed + i);
    tl_test::WriteFileBytes(path, b);
    return path;
}

std::unique_ptr<platform::File> OpenPath(std::u16string_view name) {
    auto f = std::make_unique<platform::DiskFile>();
    if (!f->open(std::string(name.begin(), name.end()), platform::DiskFile::Mode::read)) return nullptr;
    return f;
}

std::u16string Wide(const std::string& s) {
    return {s.begin(), s.end()};
}

// A loader as a voice has one, with LoadNow's reads counted.
struct voice {
    wave_file_loader loader;
    std::unique_ptr<wave_image> image;
    std::size_t reads = 0;
    explicit voice(const std::string& path) {
        loader.SetOpener(&OpenPath);
        platform::watch_thread_for_file_io(true);
        image.reset(loader.LoadNow(Wide(path)));
        reads = platform::file_io_on_watched_thread();
        platform::watch_thread_for_file_io(false);
    }
};

TEST(WaveFileLoader, VoicesNamingOneFileShareOneCopyReadOnce) {
    const std::string a = WriteWav("shared_a.wav", 5000, 3);
    const std::string b = WriteWav("shared_b.wav", 5000, 9);
    auto first = std::make_unique<voice>(a);
    ASSERT_EQ(first->image->status, wave_file_reader::result::ok);
    EXPECT_GT(first->reads, 0u);
    const std::size_t before = wave_file_loader::SharedFileCount();
    std::vector<std::unique_ptr<voice>> others;
    for (int i = 0; i < 8; ++i) {
        others.push_back(std::make_unique<voice>(a));
        ASSERT_EQ(others.back()->image->status, wave_file_reader::result::ok);
        EXPECT_EQ(others.back()->image->data, first->image->data) << i;
        EXPECT_LE(others.back()->reads, 1u) << "only the open, no read of the file: " << i;
    }
    EXPECT_EQ(wave_file_loader::SharedFileCount(), before);
    EXPECT_EQ(first->image->data->loaded.load(), 10000u);
    EXPECT_EQ(first->image->data->bytes[0], 3);

    // Another file has its own copy.
    voice other(b);
    EXPECT_NE(other.image->data, first->image->data);
    EXPECT_EQ(other.image->data->bytes[0], 9);

    // Once every voice has let go, the file is read again.
    first.reset();
    others.clear();
    voice again(a);
    EXPECT_GT(again.reads, 1u);
    EXPECT_EQ(again.image->data->bytes[1], 4);
}

TEST(WaveFileLoader, LoadNowReadsTheFirstPartAndTheLoaderThreadTheRest) {
    const uint32_t frames = wave_file_loader::kFirstPart / 2 + 300000;
    const std::string path = WriteWav("long.wav", frames, 1);
    voice v(path);
    ASSERT_EQ(v.image->status, wave_file_reader::result::ok);
    wave_data& d = *v.image->data;
    EXPECT_EQ(d.end.load(), frames * 2);
    EXPECT_EQ(d.loaded.load(), wave_file_loader::kFirstPart);
    v.loader.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (d.loaded.load() < d.end.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(d.loaded.load(), frames * 2);
    EXPECT_EQ(d.bytes[frames * 2 - 1], static_cast<uint8_t>(1 + frames * 2 - 1));
    v.loader.Stop();
}

// Voices on threads of their own ask for one file over and over, read what has arrived and
// let go: every copy they see holds the file's bytes, and the last holder frees it (run under
// ThreadSanitizer too).
TEST(WaveFileLoaderThreads, VoicesAskingAtOnceShareOneCopy) {
    const uint32_t frames = 200000;  // more than one read piece
    const std::string path = WriteWav("threads.wav", frames, 5);
    std::atomic<int> wrong{0};
    std::vector<std::thread> voices;
    for (int v = 0; v < 4; ++v) {
        voices.emplace_back([&] {
            wave_file_loader loader;
            loader.SetOpener(&OpenPath);
            loader.Start();
            for (int round = 0; round < 12; ++round) {
                uint32_t serial = 0;
                ASSERT_TRUE(loader.Request(Wide(path), serial));
                wave_image* image = nullptr;
                while ((image = loader.TakeResult(serial)) == nullptr) std::this_thread::yield();
                if (image->status != wave_file_reader::result::ok) {
                    ++wrong;
                } else {
                    const wave_data& d = *image->data;
                    const uint32_t seen = d.loaded.load(std::memory_order_acquire);
                    for (uint32_t i = 0; i < seen; i += 499)
                        if (d.bytes[i] != static_cast<uint8_t>(5 + i)) ++wrong;
                    if (d.end.load(std::memory_order_acquire) > frames * 2) ++wrong;
                }
                loader.Retire(image);
            }
            loader.Stop();
        });
    }
    for (std::thread& t : voices) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
