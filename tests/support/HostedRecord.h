#pragma once
// The one hosted plug-in's record in a saved state chunk (the section a "VST Plugin" module
// adds), for tests that check what a panel gesture on a hosted plug-in saved.

#include <cstdint>
#include <vector>

#include "document/hosted_state_section.h"

namespace tl_test {

// False when the chunk has no hosted section, or one with other than one record.
bool OneHostedRecord(const std::vector<std::uint8_t>& chunk, hosted_state_section::plugin_state& out);

}  // namespace tl_test
