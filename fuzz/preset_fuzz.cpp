// Reads arbitrary bytes as a VST preset (fxp) and as a bank (fxb) file, the way a module's
// program loader does, and re-encodes what was accepted. A crash, an out-of-bounds read or a
// chunk that does not lie inside the input is a fault of the reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "document/VstPresetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (bool preset : {true, false}) {
        VstPresetFile::Contents c;
        std::u16string error;
        if (!VstPresetFile::Parse(bytes, preset, c, &error)) {
            if (error.empty()) std::abort();
            continue;
        }
        if (c.chunk.data() < data || c.chunk.data() + c.chunk.size() > data + size) std::abort();
        // What was read must write back to a file that reads the same.
        const auto again =
            VstPresetFile::Build(preset, c.fx_id, c.fx_version, c.program_count, c.program_name, c.chunk);
        VstPresetFile::Contents d;
        if (!VstPresetFile::Parse(again, preset, d, nullptr)) std::abort();
        if (d.chunk.size() != c.chunk.size() || d.fx_id != c.fx_id) std::abort();
        (void)VstPresetFile::IsCompatible(c.fx_id, 0x54457374);
    }
    return 0;
}
