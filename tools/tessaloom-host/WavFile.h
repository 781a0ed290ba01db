#pragma once
// WAV in and out for the host tool (libsndfile). Audio read is held de-interleaved, one float
// vector per channel; audio rendered is written block by block as it is made.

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

// A 32-bit float WAV written block by block, so a long render never holds the whole song.
class WavStreamWriter {
public:
    WavStreamWriter() = default;
    ~WavStreamWriter();
    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    // Creates the file; false with `error` set on failure.
    bool Open(const std::string& path, int sample_rate, int channels, std::string& error);
    // Appends `frames` frames from one buffer per channel (gathered, and written in large
    // pieces); false with `error` set when the disk refuses them.
    bool Write(const float* const* channels, int frames, std::string& error);
    // Writes what is gathered and completes the file (its headers); false with `error` set on
    // failure. A writer destroyed without a successful Close (a render that failed) deletes its
    // file.
    bool Close(std::string& error);

private:
    static constexpr std::size_t kFlushSamples = std::size_t{1} << 16;
    bool Flush(std::string& error);

    void* file_ = nullptr;  // SNDFILE
    std::string path_;
    int channels_ = 0;
    std::vector<float> interleaved_;
};
