#include "tools/tessaloom-host/WavFile.h"

#include <cstdio>

#include <sndfile.h>

bool WavFile::Read(const std::string& path, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.frames < 0) {
        sf_close(file);
        error = path + " has no audio channels";
        return false;
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    sample_rate = info.samplerate;
    channels.assign(info.channels, std::vector<float>(static_cast<std::size_t>(got)));
    for (sf_count_t frame = 0; frame < got; ++frame)
        for (int c = 0; c < info.channels; ++c) channels[c][frame] = interleaved[frame * info.channels + c];
    return true;
}

bool WavFile::WriteFloat(const std::string& path, std::string& error) const {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels.empty() ? 1 : static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const std::size_t count = frames();
    std::vector<float> interleaved(count * info.channels, 0.0f);
    for (std::size_t frame = 0; frame < count; ++frame)
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[frame * info.channels + c] = channels[c][frame];
    const sf_count_t wrote = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(count));
    sf_close(file);
    if (wrote != static_cast<sf_count_t>(count)) {
        error = "cannot write " + path + ": disk full or write error";
        return false;
    }
    return true;
}

// A writer never closed belongs to a render that failed: its half file goes.
WavStreamWriter::~WavStreamWriter() {
    if (file_ == nullptr) return;
    sf_close(static_cast<SNDFILE*>(file_));
    std::remove(path_.c_str());
}

bool WavStreamWriter::Open(const std::string& path, int sample_rate, int channels, std::string& error) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    file_ = file;
    path_ = path;
    channels_ = channels;
    return true;
}

bool WavStreamWriter::Write(const float* const* channels, int frames, std::string& error) {
    if (file_ == nullptr || frames <= 0) return file_ != nullptr;
    // Frames gather here and go to the file in large writes: one write per host block would
    // cost a system call every few milliseconds of audio.
    const std::size_t at = interleaved_.size();
    interleaved_.resize(at + static_cast<std::size_t>(frames) * channels_);
    float* out = interleaved_.data() + at;
    for (int frame = 0; frame < frames; ++frame)
        for (int c = 0; c < channels_; ++c) out[static_cast<std::size_t>(frame) * channels_ + c] = channels[c][frame];
    if (interleaved_.size() >= kFlushSamples) return Flush(error);
    return true;
}

bool WavStreamWriter::Flush(std::string& error) {
    const sf_count_t frames = static_cast<sf_count_t>(interleaved_.size() / channels_);
    const bool written = frames == 0 || sf_writef_float(static_cast<SNDFILE*>(file_), interleaved_.data(), frames) == frames;
    interleaved_.clear();
    if (!written) error = "cannot write " + path_ + ": disk full or write error";
    return written;
}

bool WavStreamWriter::Close(std::string& error) {
    if (file_ == nullptr) return true;
    if (!Flush(error)) return false;  // the file stays open: the destructor deletes it
    const int result = sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    if (result != 0) {
        error = "cannot write " + path_ + ": " + sf_error_number(result);
        return false;
    }
    return true;
}
