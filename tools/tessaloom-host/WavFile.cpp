#include "tools/tessaloom-host/WavFile.h"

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
