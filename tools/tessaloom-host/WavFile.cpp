#include "tools/tessaloom-host/WavFile.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sndfile.h>

namespace {

// libsndfile and the codecs it links (FLAC, Vorbis, Opus, MP3) are loaded when a file is first
// read, not at every start: most runs read nothing, and loading and relocating the seven
// libraries was a third of an empty render's start-up. The functions are looked up by name,
// so the tool does not name the library at all.
struct SndfileFunctions {
    decltype(&sf_open) open = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_readf_float) readf_float = nullptr;
    decltype(&sf_close) close = nullptr;
    std::string error;  // why the library could not be used; empty when it can
};

const SndfileFunctions& Sndfile() {
    static const SndfileFunctions functions = [] {
        SndfileFunctions f;
        // Kept for the rest of the process (it is never closed).
        void* library = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            f.error = std::string("libsndfile (which reads audio files) could not be loaded: ") +
                      (why != nullptr ? why : "no reason given");
            return f;
        }
        f.open = reinterpret_cast<decltype(&sf_open)>(dlsym(library, "sf_open"));
        f.strerror = reinterpret_cast<decltype(&sf_strerror)>(dlsym(library, "sf_strerror"));
        f.readf_float = reinterpret_cast<decltype(&sf_readf_float)>(dlsym(library, "sf_readf_float"));
        f.close = reinterpret_cast<decltype(&sf_close)>(dlsym(library, "sf_close"));
        if (f.open == nullptr || f.strerror == nullptr || f.readf_float == nullptr || f.close == nullptr)
            f.error = "the libsndfile found lacks the functions that read audio files";
        return f;
    }();
    return functions;
}

}  // namespace

bool WavFile::Read(const std::string& path, std::string& error) {
    const SndfileFunctions& sf = Sndfile();
    if (!sf.error.empty()) {
        error = "cannot read " + path + ": " + sf.error;
        return false;
    }
    SF_INFO info{};
    SNDFILE* file = sf.open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        const char* why = sf.strerror(nullptr);
        error = "cannot read " + path + ": " + (why != nullptr ? why : "not an audio file libsndfile knows");
        return false;
    }
    if (info.channels <= 0 || info.channels > kMaxChannels || info.samplerate <= 0 || info.samplerate > kMaxRate) {
        sf.close(file);
        error = path + (info.channels <= 0 ? " has no audio channels" : " has a channel count or sample rate no render takes");
        return false;
    }
    // Read a block at a time: the frame count a header claims is not trusted (a damaged or
    // hostile file may claim billions of frames it does not have). At most the longest render.
    const sf_count_t most = static_cast<sf_count_t>(kMaxSeconds * info.samplerate);
    constexpr sf_count_t kBlock = 65536;
    std::vector<float> interleaved;
    std::vector<float> block(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(info.channels));
    sf_count_t got = 0;
    bool longer = false;
    for (;;) {
        const sf_count_t n = sf.readf_float(file, block.data(), kBlock);
        if (n <= 0) break;
        if (got + n > most) {
            longer = true;
            break;
        }
        interleaved.insert(interleaved.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * info.channels));
        got += n;
        if (n < kBlock) break;
    }
    sf.close(file);
    if (longer) {
        error = path + " is longer than " + std::to_string(static_cast<int>(kMaxSeconds)) + " seconds, the longest render";
        return false;
    }
    sample_rate = info.samplerate;
    channels.assign(static_cast<std::size_t>(info.channels), std::vector<float>(static_cast<std::size_t>(got)));
    for (sf_count_t frame = 0; frame < got; ++frame)
        for (int c = 0; c < info.channels; ++c)
            channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(frame)] =
                interleaved[static_cast<std::size_t>(frame * info.channels + c)];
    return true;
}

namespace {

void PutU16(unsigned char*& at, std::uint32_t v) {
    *at++ = static_cast<unsigned char>(v);
    *at++ = static_cast<unsigned char>(v >> 8);
}
void PutU32(unsigned char*& at, std::uint32_t v) {
    PutU16(at, v & 0xFFFF);
    PutU16(at, v >> 16);
}
void PutTag(unsigned char*& at, const char* tag) {
    std::memcpy(at, tag, 4);
    at += 4;
}

constexpr std::size_t kHeaderBytes = 12 + 8 + 18 + 8 + 4 + 8;
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

}  // namespace

std::uint64_t WavStreamWriter::MaxFrames(int channels) {
    return channels <= 0 ? 0 : kMaxDataBytes / (static_cast<std::uint64_t>(channels) * 4);
}

// A writer never closed belongs to a render that failed. The file is left to its owner (an
// OutputFile removes its temporary file, and leaves a device written in place).
WavStreamWriter::~WavStreamWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool WavStreamWriter::Open(const std::string& path, int sample_rate, int channels, std::string& error,
                           const std::string& name) {
    name_ = name.empty() ? path : name;
    if (sample_rate <= 0 || channels <= 0 || channels > 1024) {
        error = "cannot write " + name_ + ": " + std::to_string(channels) + " channels at " +
                std::to_string(sample_rate) + " Hz";
        return false;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = "cannot write " + name_ + ": " + std::strerror(errno);
        return false;
    }
    sample_rate_ = sample_rate;
    channels_ = channels;
    frames_written_ = 0;
    if (!WriteHeader()) {
        error = "cannot write " + name_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// RIFF, an 18-byte "fmt " chunk (IEEE float, cbSize 0), "fact" (frames) and the "data" chunk's
// head; the sizes are those of the frames written so far.
bool WavStreamWriter::WriteHeader() {
    const std::uint64_t data = frames_written_ * static_cast<std::uint64_t>(channels_) * 4;
    unsigned char header[kHeaderBytes];
    unsigned char* at = header;
    PutTag(at, "RIFF");
    PutU32(at, static_cast<std::uint32_t>(kHeaderBytes - 8 + data));
    PutTag(at, "WAVE");
    PutTag(at, "fmt ");
    PutU32(at, 18);
    PutU16(at, 3);  // WAVE_FORMAT_IEEE_FLOAT
    PutU16(at, static_cast<std::uint32_t>(channels_));
    PutU32(at, static_cast<std::uint32_t>(sample_rate_));
    PutU32(at, static_cast<std::uint32_t>(sample_rate_) * static_cast<std::uint32_t>(channels_) * 4);
    PutU16(at, static_cast<std::uint32_t>(channels_) * 4);
    PutU16(at, 32);
    PutU16(at, 0);
    PutTag(at, "fact");
    PutU32(at, 4);
    PutU32(at, static_cast<std::uint32_t>(frames_written_));
    PutTag(at, "data");
    PutU32(at, static_cast<std::uint32_t>(data));
    return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof(header), file_) == sizeof(header) &&
           std::fseek(file_, 0, SEEK_END) == 0;
}

bool WavStreamWriter::Write(const float* const* channels, int frames, std::string& error) {
    if (file_ == nullptr || frames <= 0) return file_ != nullptr;
    const std::uint64_t pending = interleaved_.size() / static_cast<std::size_t>(channels_);
    if ((frames_written_ + pending + static_cast<std::uint64_t>(frames)) * static_cast<std::uint64_t>(channels_) * 4 >
        kMaxDataBytes) {
        error = "cannot write " + name_ + ": a WAV file holds at most 4 GB of audio";
        return false;
    }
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

// Samples are written little-endian, as this machine holds them.
bool WavStreamWriter::Flush(std::string& error) {
    const std::size_t count = interleaved_.size();
    const bool written = count == 0 || std::fwrite(interleaved_.data(), sizeof(float), count, file_) == count;
    if (written) frames_written_ += count / static_cast<std::size_t>(channels_);
    interleaved_.clear();
    if (!written) error = "cannot write " + name_ + ": " + std::strerror(errno);
    return written;
}

bool WavStreamWriter::Close(std::string& error) {
    if (file_ == nullptr) return true;
    if (!Flush(error)) return false;  // the file stays open: the destructor deletes it
    if (!WriteHeader() || std::fflush(file_) != 0) {
        error = "cannot write " + name_ + ": " + std::strerror(errno);
        return false;
    }
    const int result = std::fclose(file_);
    file_ = nullptr;
    if (result != 0) {
        error = "cannot write " + name_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
