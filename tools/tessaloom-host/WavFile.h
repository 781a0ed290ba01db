#pragma once
// WAV in and out for the host tool (libsndfile). Audio is held de-interleaved, one float
// vector per channel.

#include <string>
#include <vector>

struct WavFile {
    int sample_rate = 0;
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }

    // Reads any format libsndfile knows; false with `error` set on failure.
    bool Read(const std::string& path, std::string& error);
    // Writes 32-bit float WAV.
    bool WriteFloat(const std::string& path, std::string& error) const;
};
