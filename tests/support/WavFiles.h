#pragma once
// 32-bit float WAV files for tests that feed the command-line host and read what it wrote.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tl_test {

// A 32-bit float WAV of `channels` interleaved channels.
void WriteFloatWav(const std::filesystem::path& path, const std::vector<float>& interleaved, int channels,
                   uint32_t rate);

// Channel `channel` of the interleaved float samples in a WAV's "data" chunk; empty when there
// is none. A chunk that claims more than the file holds is cut at the end of the file.
std::vector<float> ReadFloatWavChannel(const std::filesystem::path& path, int channel, int channels);

}  // namespace tl_test
