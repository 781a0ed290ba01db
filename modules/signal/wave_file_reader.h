#pragma once
// The WAV file side of the wave players: walks a RIFF WAVE file's top-level chunks, checks its
// format and loop, and converts its samples to float (1.0 = 10 V).
//
// Files come from outside (disk or a project's embedded files), so every size is checked
// against the bytes the file really holds, in 64 bits, before anything is read or allocated;
// a "data" chunk that claims more than the file holds ends at the file's end.
//
// Stateless; any thread. The players call it from their loader thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class File;
}

// What was found in a file that passed the checks.
struct wave_file_header {
    uint16_t format_tag = 0;  // 1 integer PCM, 3 float (a float tag on 8 or 16 bits reads as PCM)
    uint16_t sub_format = 0;  // an extensible header's (0xFFFE) sub-format code (1 PCM, 3 float), else 0
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits = 0;         // 8, 16 or 32
    uint32_t data_size = 0;    // bytes of the "data" chunk, cut to the file's end
    int64_t data_offset = -1;  // file position of its first byte
    int64_t loop_start = -1;   // bytes from the start of the data
    int64_t loop_end = -1;     // a loop end above data_size means no loop
    uint32_t FrameBytes() const { return static_cast<uint32_t>(channels) * bits / 8; }
};

class wave_file_reader {
public:
    enum class result {
        ok,
        cant_open,         // not a RIFF file
        not_wave,          // another form type, or no "fmt " / "data"
        multichannel,      // more than 2 channels
        not_16_bit,        // integer PCM other than 8 or 16 bits
        not_pcm_or_float,  // any other format tag, or a float tag of another width
        no_channels,       // 0 channels: nothing to play
        no_sample_rate,    // a sample rate of 0: it would never play on nor end
    };

    // Reads the chunk headers and the "fmt " and "smpl" chunks from the file's start.
    static result ReadHeader(platform::File& file, wave_file_header& header);

    // The message shown for a refusal (without the module name); `name` is the file name as
    // given. A refused format names the file and, from `found` (what ReadHeader read), the
    // format it holds. Empty for ok.
    static std::u16string Message(result r, std::u16string_view name, const wave_file_header& found = {});

    // The format a header gives, in words ("24-bit integer PCM (extensible header), 2 channels").
    static std::u16string FormatText(const wave_file_header& found);

    // Converts `count` stored samples at `raw` (bits 8: unsigned bytes, 16: little-endian
    // signed, 32: little-endian float) to floats.
    static void ConvertSamples(const uint8_t* raw, int32_t bits, float* out, int32_t count);
};
