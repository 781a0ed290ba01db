#pragma once
// WAV in and out for the host tool. Audio read (any format libsndfile knows) is held
// de-interleaved, one float vector per channel; audio rendered is written block by block as it
// is made, as 32-bit float WAV with the header other programs read without a warning (an
// 18-byte format chunk, WAVE_FORMAT_IEEE_FLOAT, and a fact chunk).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct WavFile {
    // The longest render, and what a file read may hold (more is refused with a message).
    static constexpr double kMaxSeconds = 3600.0;
    static constexpr int kMaxChannels = 64;
    static constexpr int kMaxRate = 768000;

    int sample_rate = 0;
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }

    // Reads any format libsndfile knows, at most kMaxSeconds of it; false with `error` set on
    // failure.
    bool Read(const std::string& path, std::string& error);
};

// A 32-bit float WAV written block by block, so a long render never holds the whole song.
class WavStreamWriter {
public:
    WavStreamWriter() = default;
    ~WavStreamWriter();
    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    // Creates the file; false with `error` set on failure. Messages name the file `name`
    // (when given: the name the user knows a temporary file by), else `path`.
    bool Open(const std::string& path, int sample_rate, int channels, std::string& error,
              const std::string& name = {});
    // Appends `frames` frames from one buffer per channel (gathered, and written in large
    // pieces); false with `error` set when the disk refuses them.
    bool Write(const float* const* channels, int frames, std::string& error);
    // Writes what is gathered and completes the file (its headers); false with `error` set on
    // failure. The writer never removes its file, a failed one included: the caller does (see
    // OutputFile::Discard), and a device the file is (/dev/full) stays.
    bool Close(std::string& error);
    // The most frames a file of `channels` channels holds (its sizes are 32-bit).
    static std::uint64_t MaxFrames(int channels);

private:
    static constexpr std::size_t kFlushSamples = std::size_t{1} << 16;
    bool Flush(std::string& error);

    bool WriteHeader();

    std::FILE* file_ = nullptr;
    std::string name_;
    int sample_rate_ = 0;
    int channels_ = 0;
    std::uint64_t frames_written_ = 0;
    std::vector<float> interleaved_;
};
