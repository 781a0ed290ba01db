// The seed corpus of the WAV reader's fuzz target is made by our own header writer: this test
// rebuilds the seeds, checks that each one reads as intended, and that the files in
// fuzz/corpus/wave_file match. Run with TL_UPDATE_FUZZ_CORPUS=1 to rewrite them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/signal/wave_file_reader.h"
#include "modules/signal/wave_file_writer.h"
#include "platform/MemFile.h"
#include "support/ToolRunner.h"

namespace {

struct seed {
    const char* file;
    std::vector<uint8_t> bytes;
    wave_file_reader::result expected;
};

std::vector<uint8_t> Wav(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t frames) {
    const uint32_t data = frames * channels * bits / 8;
    std::vector<uint8_t> b(wave_file_writer::kHeaderBytes + data);
    wave_file_writer::MakeHeader(b.data(), tag, channels, 44100, bits, data);
    for (uint32_t i = 0; i < data; ++i)
        b[wave_file_writer::kHeaderBytes + i] = static_cast<uint8_t>(i * 29 + 3);
    return b;
}

void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> WithLoop(std::vector<uint8_t> b, uint32_t start, uint32_t end) {
    std::vector<uint8_t> smpl(68, 0);
    std::copy_n("smpl", 4, smpl.begin());
    Put32(smpl, 4, 60);
    Put32(smpl, 8 + 28, 1);
    Put32(smpl, 8 + 44, start);
    Put32(smpl, 8 + 48, end);
    b.insert(b.end(), smpl.begin(), smpl.end());
    Put32(b, 4, static_cast<uint32_t>(b.size() - 8));
    return b;
}

std::vector<seed> MakeSeeds() {
    using R = wave_file_reader::result;
    std::vector<seed> seeds;
    seeds.push_back({"pcm16_stereo.bin", Wav(1, 2, 16, 300), R::ok});
    seeds.push_back({"pcm8_mono.bin", Wav(1, 1, 8, 301), R::ok});
    seeds.push_back({"float_stereo.bin", Wav(3, 2, 32, 100), R::ok});
    seeds.push_back({"pcm16_loop.bin", WithLoop(Wav(1, 1, 16, 400), 100, 300), R::ok});
    std::vector<uint8_t> long_data = Wav(1, 1, 16, 50);
    Put32(long_data, 40, 0x7FFFFFF0);  // claims far more than the file holds
    seeds.push_back({"data_past_end.bin", long_data, R::ok});
    seeds.push_back({"three_channels.bin", Wav(1, 3, 16, 20), R::multichannel});
    seeds.push_back({"pcm24.bin", Wav(1, 1, 24, 20), R::not_16_bit});
    seeds.push_back({"float16.bin", Wav(3, 1, 16, 20), R::ok});
    seeds.push_back({"float64.bin", Wav(3, 1, 64, 20), R::not_pcm_or_float});
    seeds.push_back({"no_channels.bin", Wav(1, 0, 16, 20), R::no_channels});
    std::vector<uint8_t> rate_zero = Wav(1, 1, 16, 20);
    Put32(rate_zero, 24, 0);
    seeds.push_back({"rate_zero.bin", rate_zero, R::no_sample_rate});
    return seeds;
}

TEST(WaveCorpus, SeedsReadAsIntendedAndMatchTheCorpus) {
    const char* source_dir = std::getenv("TL_SOURCE_DIR");
    ASSERT_NE(source_dir, nullptr);
    const std::filesystem::path dir = std::filesystem::path(source_dir) / "fuzz/corpus/wave_file";
    const bool update = std::getenv("TL_UPDATE_FUZZ_CORPUS") != nullptr;
    if (update) std::filesystem::create_directories(dir);
    for (const seed& s : MakeSeeds()) {
        platform::MemFile file(s.bytes.data(), s.bytes.size());
        wave_file_header h;
        EXPECT_EQ(wave_file_reader::ReadHeader(file, h), s.expected) << s.file;
        if (update) tl_test::WriteFileBytes(dir / s.file, s.bytes);
        EXPECT_EQ(tl_test::ReadFileBytes(dir / s.file), s.bytes) << s.file;
    }
}

// The reader's own edge cases on bytes the seeds share: a data chunk past the end is cut to
// the file, loop points in frames become bytes, a float tag on 16 bits reads as PCM, and the
// sample conversions of the table.
TEST(WaveReader, CutsDataToTheFileAndConvertsLoopsAndSamples) {
    const std::vector<seed> seeds = MakeSeeds();
    auto header = [&](const char* name) {
        for (const seed& s : seeds) {
            if (std::string(s.file) != name) continue;
            platform::MemFile file(s.bytes.data(), s.bytes.size());
            wave_file_header h;
            wave_file_reader::ReadHeader(file, h);
            return h;
        }
        return wave_file_header{};
    };
    EXPECT_EQ(header("data_past_end.bin").data_size, 100u);
    const wave_file_header loop = header("pcm16_loop.bin");
    EXPECT_EQ(loop.loop_start, 200);
    EXPECT_EQ(loop.loop_end, 600);
    EXPECT_EQ(header("pcm16_stereo.bin").loop_end, 300 * 4 + 20);  // no loop
    EXPECT_EQ(header("float16.bin").format_tag, 1);

    const uint8_t bytes8[] = {128, 255, 0};
    float f8[3];
    wave_file_reader::ConvertSamples(bytes8, 8, f8, 3);
    EXPECT_EQ(f8[0], 0.0f);
    EXPECT_EQ(f8[1], 127.0f / 256.0f);
    EXPECT_EQ(f8[2], -0.5f);
    const uint8_t bytes16[] = {0xFF, 0x7F, 0x00, 0x80};
    float f16[2];
    wave_file_reader::ConvertSamples(bytes16, 16, f16, 2);
    EXPECT_EQ(f16[0], 32767.0f / 32768.0f);
    EXPECT_EQ(f16[1], -1.0f);
}

}  // namespace
