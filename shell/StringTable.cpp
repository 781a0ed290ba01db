/*
 * Converts between string resource bytes and UTF-16 text: MakeStringResource splits each code unit
 * low byte first and LoadResourceString joins the pairs the same way, so the result does not
 * depend on the machine's byte order.
 */
#include "shell/StringTable.h"

#include <algorithm>

std::u16string LoadResourceString(uint32_t id) {
    const std::optional<std::vector<uint8_t>> bytes = platform::find_resource(kStringResourceType, id);
    if (!bytes || bytes->size() % 2 != 0) return {};
    // Counts code units, not bytes: an entry of 250 bytes holds 125 units, of which the first 100
    // are read.
    const std::size_t units = std::min(bytes->size() / 2, kMaxResourceStringLength);
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    return text;
}

const std::vector<default_string>& DefaultStringTable() {
    // Built once, on the first call, so the returned reference stays valid between calls.
    static const std::vector<default_string> table = {
        {494, u"VST Input"},  {495, u"VST Output"},       {32819, u"Oscillator"},
        {32820, u"Waveform"}, {32822, u"Phase Dist Osc"},
    };
    return table;
}

std::u16string DefaultString(uint32_t id) {
    for (const default_string& s : DefaultStringTable())
        if (s.id == id) return s.text;
    return {};
}

platform::ResourceEntry MakeStringResource(uint32_t id, std::u16string_view text) {
    text = text.substr(0, std::min(text.size(), kMaxResourceStringLength));
    platform::ResourceEntry entry;
    entry.type = kStringResourceType;
    entry.id = id;
    entry.data.reserve(text.size() * 2);
    for (char16_t c : text) {
        // u'V' (0x0056) is stored as 0x56, 0x00.
        entry.data.push_back(static_cast<uint8_t>(c & 0xFF));
        entry.data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return entry;
}

std::vector<platform::ResourceEntry> DefaultStringResources() {
    std::vector<platform::ResourceEntry> entries;
    for (const default_string& s : DefaultStringTable()) entries.push_back(MakeStringResource(s.id, s.text));
    return entries;
}
