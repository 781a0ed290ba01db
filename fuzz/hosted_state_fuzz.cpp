// Reads arbitrary bytes as the hosted plug-ins' sections of a state chunk (what follows the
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

// The sections (the plug-ins' states, then the other programs' values when they follow) and
// their records as this build writes them, or empty when the bytes hold no first section.
std::vector<uint8_t> rewrite(std::span<const uint8_t> bytes) {
    using section = hosted_state_section;
    std::vector<section::entry> entries, programs;
    bool has_programs = false;
    try {
        CArchive in(bytes);
        if (!section::ReadSection(in, entries)) return {};
        has_programs = section::ReadProgramsSection(in, programs);
    } catch (const CArchiveException&) {
        return {};
    }
    for (auto& e : entries) e.record = section::WriteRecord(section::ReadRecord(e.record));
    for (auto& e : programs) e.record = section::WriteProgramsRecord(section::ReadProgramsRecord(e.record));
    CArchive out;
    section::WriteSection(out, entries);
    if (has_programs) section::WriteSection(out, programs, section::kProgramsTag, section::kProgramsVersion);
    return out.TakeStoredBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<uint8_t> first = rewrite(std::span<const uint8_t>(data, size));
    if (first.empty()) return 0;
    if (rewrite(first) != first) __builtin_trap();
    return 0;
}
