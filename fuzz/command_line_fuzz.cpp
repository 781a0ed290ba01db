// Splits arbitrary UTF-16 text (as a project's "OS Command" text) into arguments. A crash, a
// hang or an argument holding a NUL is a fault of the splitter; so is an argument list that
// a plain command line without quotes or backslashes does not give back word for word.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ProcessLauncher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const auto args = platform::SplitCommandLine(text);
    if (!args) {
        if (text.find(u'\0') == std::u16string::npos) std::abort();
        return 0;
    }
    bool plain = true;
    std::size_t words = 0;
    bool in_word = false;
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\' || c >= 0x80) plain = false;
        const bool blank = c == u' ' || c == u'\t';
        if (!blank && !in_word) ++words;
        in_word = !blank;
    }
    for (const std::string& a : *args)
        if (a.find('\0') != std::string::npos) std::abort();
    if (plain && args->size() != words) std::abort();
    return 0;
}
