#pragma once
// Where two byte strings first differ, with the bytes around it in hex: a readable failure
// for tests that compare stored records.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tl_test {

// "equal", or the sizes, the first differing offset and the bytes around it in each.
inline std::string FirstByteDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "equal";
    auto around = [i](const std::vector<uint8_t>& bytes) {
        std::string text;
        for (std::size_t k = i >= 16 ? i - 16 : 0; k < bytes.size() && k < i + 32; ++k) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", bytes[k]);
            text += hex;
        }
        return text;
    };
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i) + ":\n  " + around(a) + "\n  " + around(b);
}

}  // namespace tl_test
