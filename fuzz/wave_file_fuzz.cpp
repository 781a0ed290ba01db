// Reads arbitrary bytes as a WAV file the way a wave player does: header and loop checks,
// then the loader's image over the bytes, then the sample conversion of every byte it may
// play. A crash, an out-of-bounds read, a refusal without a message or an image that reaches
// past the input is a fault of the reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "modules/signal/wave_file_loader.h"
#include "modules/signal/wave_file_reader.h"
#include "platform/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::MemFile file(data, size);
    wave_file_header h;
    const wave_file_reader::result r = wave_file_reader::ReadHeader(file, h);
    if (r != wave_file_reader::result::ok) {
        if (wave_file_reader::Message(r, u"x", h).empty()) std::abort();
        return 0;
    }
    if (h.data_offset <= 0 || static_cast<std::uint64_t>(h.data_offset) + h.data_size > size) std::abort();
    if (h.channels > 2 || (h.bits != 8 && h.bits != 16 && h.bits != 32)) std::abort();
    const bool looped = h.loop_end <= static_cast<std::int64_t>(h.data_size);
    if (looped && (h.loop_start < 0 || h.loop_start >= h.loop_end)) std::abort();

    wave_file_loader loader;
    loader.SetOpener(
        [data, size](std::u16string_view) { return std::make_unique<platform::MemFile>(data, size); });
    std::unique_ptr<wave_image> image(loader.LoadNow(u"fuzz"));
    if (image->status != wave_file_reader::result::ok || image->data == nullptr) std::abort();
    const std::uint32_t loaded = image->data->loaded.load();
    const std::uint8_t* bytes = image->data->bytes;
    if (bytes < data || bytes + loaded > data + size) std::abort();
    const std::int32_t bytes_per_sample = h.bits / 8;
    const std::int32_t count =
        static_cast<std::int32_t>(loaded / static_cast<std::uint32_t>(bytes_per_sample));
    std::vector<float> out(static_cast<std::size_t>(count) + 1);
    wave_file_reader::ConvertSamples(bytes, h.bits, out.data(), count);
    return 0;
}
