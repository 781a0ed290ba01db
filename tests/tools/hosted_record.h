#pragma once
// The one hosted plug-in's record in a saved state chunk (the section a "VST Plugin" module
// adds), for tests that check what a panel gesture on a hosted plug-in saved.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "document/hosted_state_section.h"
#include "platform/archive/CArchive.h"

namespace tl_test {

// False when the chunk has no hosted section, or one with other than one record.
inline bool OneHostedRecord(const std::vector<std::uint8_t>& chunk, hosted_state_section::plugin_state& out) {
    const std::uint8_t tag[] = {'T', 'L', 'H', 'V'};
    const auto at = std::search(chunk.begin(), chunk.end(), std::begin(tag), std::end(tag));
    if (at == chunk.end()) return false;
    CArchive ar(std::span<const std::uint8_t>(&*at, static_cast<std::size_t>(chunk.end() - at)));
    std::vector<hosted_state_section::entry> entries;
    if (!hosted_state_section::ReadSection(ar, entries) || entries.size() != 1) return false;
    out = hosted_state_section::ReadRecord(entries[0].record);
    return true;
}

}  // namespace tl_test
