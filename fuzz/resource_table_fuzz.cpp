// Feeds arbitrary bytes as the tail of a binary to the resource-table reader: it must answer
// "absent" or a table whose entries all lie inside the input, never read past it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto table = platform::ResourceTable::parse(std::span<const uint8_t>(data, size));
    if (table) (void)table->find("TL1", 165);
    return 0;
}
