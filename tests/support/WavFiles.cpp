/*
 * Writes float WAV files by filling one buffer in memory, and reads a single channel back by
 * walking the chunks until it meets "data".
 */
#include "support/WavFiles.h"

#include <algorithm>
#include <cstring>

#include "support/ToolRunner.h"

namespace tl_test {

void WriteFloatWav(const std::filesystem::path& path, const std::vector<float>& interleaved, int channels,
                   uint32_t rate) {
    const auto frame_bytes = static_cast<uint32_t>(channels * 4);
    const auto data = static_cast<uint32_t>(interleaved.size() * 4);
    // The 44 header bytes are 12 for RIFF and WAVE, 24 for the format chunk and 8 for the data
    // chunk's header. put does not grow the buffer, so the writes below must add up to this size.
    std::vector<uint8_t> b(44 + static_cast<size_t>(data));
    size_t at = 0;
    auto put = [&](const void* p, size_t n) {
        std::memcpy(&b[at], p, n);
        at += n;
    };
    auto u32 = [&](uint32_t v) {
        const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        put(le, 4);
    };
    auto u16 = [&](uint16_t v) {
        const uint8_t le[2] = {uint8_t(v), uint8_t(v >> 8)};
        put(le, 2);
    };
    put("RIFF", 4);
    // Counts everything after the first 8 bytes: 100 stereo frames are 800 data bytes, so this is
    // 836.
    u32(36 + data);
    put("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(static_cast<uint16_t>(channels));
    u32(rate);
    u32(rate * frame_bytes);
    u16(static_cast<uint16_t>(frame_bytes));
    u16(32);
    put("data", 4);
    u32(data);
    if (data > 0) put(interleaved.data(), data);
    WriteFileBytes(path, b);
}

std::vector<float> ReadFloatWavChannel(const std::filesystem::path& path, int channel, int channels) {
    const std::vector<uint8_t> b = ReadFileBytes(path);
    for (size_t i = 12; i + 8 <= b.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &b[i + 4], 4);
        if (std::memcmp(&b[i], "data", 4) == 0) {
            // Rounds down to whole frames: 20 bytes of stereo give 2 frames, and the last 4 bytes
            // are dropped.
            const size_t frames =
                std::min<size_t>(size, b.size() - i - 8) / (4u * static_cast<size_t>(channels));
            std::vector<float> out(frames);
            for (size_t f = 0; f < frames; ++f)
                std::memcpy(
                    &out[f],
                    &b[i + 8 + (f * static_cast<size_t>(channels) + static_cast<size_t>(channel)) * 4], 4);
            return out;
        }
        // Chunks are padded to an even length, so a 5-byte chunk advances by 14.
        i += 8 + size + (size & 1);
    }
    return {};
}

}  // namespace tl_test
