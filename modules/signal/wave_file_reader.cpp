/*
 * Walks the chunks of a RIFF file, remembering the format fields, the first loop and where the
 * data lies, and judges them only after the walk, so the chunks may come in any order. The header
 * is filled before the format is judged, which lets Message and FormatText describe a file that
 * was refused. Loop points leave ReadHeader as byte offsets from the data's start, and an end
 * beyond the data stands for no loop. ConvertSamples works on raw bytes by sample width alone and
 * needs no file.
 */
#include "modules/signal/wave_file_reader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "modules/signal/little_endian.h"
#include "platform/File.h"
#include "platform/PluginFolders.h"

namespace {

constexpr std::size_t kFormatBytes = 16;    // the fields every header has
constexpr std::size_t kExtensibleBytes = 26;  // up to an extensible header's sub-format code
constexpr uint16_t kExtensible = 0xFFFE;
// The loop's start is read at offset 44 and its end at 48, four bytes each, hence 52.
constexpr std::size_t kLoopBytes = 52;    // up to the first loop's end frame

}  // namespace

wave_file_reader::result wave_file_reader::ReadHeader(platform::File& file, wave_file_header& h) {
    h = wave_file_header{};
    const int64_t file_end = file.length();
    uint8_t riff[12];
    if (file_end < 12 || !file.seek(0) || !file.read_exact(riff, sizeof riff) ||
        std::memcmp(riff, "RIFF", 4) != 0)
        return result::cant_open;
    if (std::memcmp(riff + 8, "WAVE", 4) != 0) return result::not_wave;

    // The walk ends at the RIFF chunk's end, or at the file's end when the size claims more.
    const int64_t riff_end = std::min<int64_t>(file_end, 8 + static_cast<int64_t>(little_endian::u32(riff + 4)));
    bool have_format = false;
    bool have_loop = false;
    uint8_t format[kExtensibleBytes] = {};
    bool have_sub_format = false;
    uint8_t loop[kLoopBytes] = {};
    int64_t data_size = 0;
    int64_t pos = 12;
    // A chunk needs its 8-byte header inside the range. A shorter tail is ignored, and what was
    // found before it still counts.
    while (pos + 8 <= riff_end) {
        uint8_t chunk[8];
        if (!file.seek(pos) || !file.read_exact(chunk, sizeof chunk)) break;
        // Widened from 32 bits, so that adding it to a file position below cannot wrap.
        const int64_t size = little_endian::u32(chunk + 4);
        const int64_t body = pos + 8;
        const int64_t left = riff_end - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Fewer than 16 bytes leave the fields unknown: the chunk counts as absent.
            have_format = size >= static_cast<int64_t>(kFormatBytes) &&
                          left >= static_cast<int64_t>(kFormatBytes) && file.read_exact(format, kFormatBytes);
            // The sub-format code only names the format in a refusal.
            have_sub_format = have_format && size >= static_cast<int64_t>(kExtensibleBytes) &&
                              left >= static_cast<int64_t>(kExtensibleBytes) &&
                              file.read_exact(format + kFormatBytes, kExtensibleBytes - kFormatBytes);
        } else if (std::memcmp(chunk, "smpl", 4) == 0) {
            // With several such chunks the last one decides, and one that is too short clears the
            // loop found before it.
            have_loop = size >= static_cast<int64_t>(kLoopBytes) &&
                        left >= static_cast<int64_t>(kLoopBytes) && file.read_exact(loop, kLoopBytes);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            h.data_offset = body;
            // A chunk claiming 1000 bytes where 600 are left gives 600.
            data_size = std::min(size, std::max<int64_t>(left, 0));
        }
        if (size > left) break;          // the chunk runs past the end: nothing follows it
        // A 5-byte chunk at 12 has its body at 20, so the next header is at 20 + 5 + 1 = 26.
        pos = body + size + (size & 1);  // chunks are word-aligned
    }

    // The offset starts at -1 and a found body lies at 20 or later, so this test means that no
    // "data" chunk was seen.
    if (!have_format || h.data_offset <= 0) return result::not_wave;
    h.format_tag = little_endian::u16(format);
    h.channels = little_endian::u16(format + 2);
    h.sample_rate = little_endian::u32(format + 4);
    h.bits = little_endian::u16(format + 14);
    if (h.format_tag == kExtensible && have_sub_format) h.sub_format = little_endian::u16(format + 24);
    h.data_size = static_cast<uint32_t>(data_size);
    // The channel count is judged before the width: a 24-bit file with 6 channels is reported as
    // multichannel, not as a wrong format.
    if (h.channels > 2) return result::multichannel;
    if (h.channels == 0) return result::no_channels;
    if (h.sample_rate == 0) return result::no_sample_rate;
    if (h.format_tag == 1) {
        if (h.bits != 8 && h.bits != 16) return result::not_16_bit;
    } else if (h.format_tag == 3) {
        // Such a file is retagged as integer PCM, so later code sees one tag for these widths.
        if (h.bits == 8 || h.bits == 16)
            h.format_tag = 1;
        else if (h.bits != 32)
            return result::not_pcm_or_float;
    } else {
        // An extensible header ends here whatever its sub-format, which serves the message only.
        return result::not_pcm_or_float;
    }

    // Loop points in bytes, computed in 64 bits so that no frame number can wrap into range.
    const int64_t frame = h.FrameBytes();
    bool looped = false;
    if (have_loop) {
        // With 4-byte frames, start frame 1073741824 gives 4294967296 here and is rejected below;
        // in 32 bits it would have become 0.
        h.loop_start = static_cast<int64_t>(little_endian::u32(loop + 44)) * frame;
        h.loop_end = static_cast<int64_t>(little_endian::u32(loop + 48)) * frame;
        looped = h.loop_start <= data_size && h.loop_end <= data_size && h.loop_start < h.loop_end;
    }
    // Also taken when the data is empty, since no start can then lie below an end within it.
    if (!looped) {
        h.loop_start = 0;
        h.loop_end = data_size + 20;
    }
    return result::ok;
}

std::u16string wave_file_reader::FormatText(const wave_file_header& found) {
    auto number = [](unsigned n) {
        const std::string text = std::to_string(n);
        return std::u16string(text.begin(), text.end());
    };
    // When the sub-format could not be read it is 0, and the text says "format code 0".
    const uint16_t tag = found.format_tag == kExtensible ? found.sub_format : found.format_tag;
    std::u16string text = number(found.bits) + u"-bit ";
    if (tag == 1)
        text += u"integer PCM";
    else if (tag == 3)
        text += u"float";
    else
        text += u"format code " + number(tag);
    if (found.format_tag == kExtensible) text += u" (extensible header)";
    text += u", " + number(found.channels) + (found.channels == 1 ? u" channel" : u" channels");
    return text;
}

std::u16string wave_file_reader::Message(result r, std::u16string_view name, const wave_file_header& found) {
    // The file's name and what it holds, for the refusals of a format.
    const std::u16string file = u" (" + std::u16string(name) + u": " + FormatText(found) + u")";
    switch (r) {
        case result::ok:
            return {};
        case result::cant_open:
            return u"Can't open: " + std::u16string(name) +
                   u". Check: filename is correct, check it's a WAVE file" + DataFileSearchText(name);
        case result::not_wave:
            return u"This is not a valid WAVE file format (" + std::u16string(name) + u")";
        case result::multichannel:
            return u"Multichannel WAVE file format is not supported" + file;
        case result::not_16_bit:
        case result::not_pcm_or_float:
            return u"This WAVE file format is not supported" + file +
                   u".  Convert it to 8 or 16 bit integer PCM or 32 bit float, mono or stereo.";
        case result::no_channels:
            return u"This WAVE file has no channels: nothing to play (" + std::u16string(name) + u")";
        case result::no_sample_rate:
            return u"This WAVE file gives a sample rate of 0: it cannot be played (" + std::u16string(name) + u")";
    }
    // Reached only by a value outside the enum.
    return {};
}

// `count` is in samples, not frames: a stereo frame counts as two. `out` needs room for `count`
// floats.
void wave_file_reader::ConvertSamples(const uint8_t* raw, int32_t bits, float* out, int32_t count) {
    switch (bits) {
        case 8:
            for (int32_t i = 0; i < count; ++i)
                out[i] = static_cast<float>(static_cast<int32_t>(raw[i]) - 128) / 256.0f;
            break;
        case 16:
            // The cast to a signed type makes the upper half negative: 0x8000 becomes -32768 and
            // gives -1.0.
            for (int32_t i = 0; i < count; ++i)
                out[i] = static_cast<float>(static_cast<int16_t>(little_endian::u16(raw + 2 * i))) / 32768.0f;
            break;
        // Copied as bytes first, because `raw` need not be aligned for floats.
        case 32:
            // A float file may hold NaN or infinities: they read as silence.
            std::memcpy(out, raw, static_cast<std::size_t>(count) * 4);
            // A comparison with NaN is false, so this one test catches NaN as well as both
            // infinities.
            for (int32_t i = 0; i < count; ++i) out[i] = std::fabs(out[i]) <= FLT_MAX ? out[i] : 0.0f;
            break;
        default:
            // An unknown width gives silence, so `out` never keeps stale values.
            std::fill(out, out + count, 0.0f);
            break;
    }
}
