// Reads arbitrary bytes as the hosted plug-ins' section of a state chunk (what follows the
// patch chunk when a project hosts VST plug-ins), as a host's setChunk hands them over. The
// reader must never crash, hang, allocate beyond the data or read past it; a section it
// accepts, written again, must read back to the same bytes.
//
// The seed corpus is in fuzz/corpus/hosted_state/.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "document/hosted_state_section.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CArchiveException.h"

namespace {

// The section and its records as this build writes them, or empty when the bytes hold none.
std::vector<uint8_t> rewrite(std::span<const uint8_t> bytes) {
    std::vector<hosted_state_section::entry> entries;
    try {
        CArchive in(bytes);
        if (!hosted_state_section::ReadSection(in, entries)) return {};
    } catch (const CArchiveException&) {
        return {};
    }
    for (auto& e : entries) e.record = hosted_state_section::WriteRecord(hosted_state_section::ReadRecord(e.record));
    CArchive out;
    hosted_state_section::WriteSection(out, entries);
    return out.TakeStoredBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<uint8_t> first = rewrite(std::span<const uint8_t>(data, size));
    if (first.empty()) return 0;
    if (rewrite(first) != first) __builtin_trap();
    return 0;
}
