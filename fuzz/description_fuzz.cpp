// Reads arbitrary text as a project description, as `tessaloom-project check` does before it
// compiles anything. A description the reader refuses says so with a DescriptionError; any
// other exception, a crash, a hang or unbounded memory is a fault of the reader.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/tessaloom-project/ProjectDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)ParseProjectDescription(text);
    } catch (const DescriptionError&) {
    }
    return 0;
}
