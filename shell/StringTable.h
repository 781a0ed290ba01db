#pragma once
// The plug-in's string table. Strings travel as resources of the appended table (see
// platform/Resources.h): type "STR", the string id as the resource id, the text as UTF-16
// code units (little-endian, no terminator). The bundle tool writes the default table into
// every plug-in it makes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Resources.h"

inline constexpr char kStringResourceType[] = "STR";
// A string table entry holds at most this many code units; longer texts are cut.
inline constexpr std::size_t kMaxResourceStringLength = 100;

// The text of string `id` in the plug-in's resources; empty when the plug-in carries none
// (or the entry is damaged: an odd byte count). Any thread; reads the table once.
std::u16string LoadResourceString(uint32_t id);

// The string table of this runtime (module names and groups), id order.
struct default_string {
    uint32_t id;
    const char16_t* text;
};
const std::vector<default_string>& DefaultStringTable();
// The text of `id` in DefaultStringTable; empty when it is not there.
std::u16string DefaultString(uint32_t id);

// A string resource entry and the entries of the whole default table.
platform::ResourceEntry MakeStringResource(uint32_t id, std::u16string_view text);
std::vector<platform::ResourceEntry> DefaultStringResources();
