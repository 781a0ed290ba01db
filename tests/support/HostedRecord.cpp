/*
 * Finds the hosted plug-in section in a saved chunk by its four tag bytes and decodes its sole
 * record.
 */
#include "support/HostedRecord.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "platform/archive/CArchive.h"

namespace tl_test {

bool OneHostedRecord(const std::vector<std::uint8_t>& chunk, hosted_state_section::plugin_state& out) {
    const std::uint8_t tag[] = {'T', 'L', 'H', 'V'};
    const auto at = std::search(chunk.begin(), chunk.end(), std::begin(tag), std::end(tag));
    if (at == chunk.end()) return false;
    // The view begins at the tag itself, not behind it, and runs to the chunk's end.
    CArchive ar(std::span<const std::uint8_t>(&*at, static_cast<std::size_t>(chunk.end() - at)));
    std::vector<hosted_state_section::entry> entries;
    // Either false return leaves out unchanged.
    if (!hosted_state_section::ReadSection(ar, entries) || entries.size() != 1) return false;
    out = hosted_state_section::ReadRecord(entries[0].record);
    return true;
}

}  // namespace tl_test
