// Reads arbitrary bytes as a VST parameter preset and bank (fxp, fxb), with and without a
// limit on kept values, and writes what was read back out. Any crash, hang, huge allocation
// or sanitizer report is a fault of the reader.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "hosting/VstParameterFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (bool preset : {true, false}) {
        for (std::size_t max_values : {std::size_t{0}, std::size_t{4}, std::size_t{1} << 20}) {
            VstParameterFile::Contents contents;
            std::u16string error;
            if (VstParameterFile::Parse(bytes, preset, max_values, 128, contents, &error))
                (void)VstParameterFile::Build(preset, contents.fx_id, contents.fx_version, contents.programs);
        }
    }
    return 0;
}
