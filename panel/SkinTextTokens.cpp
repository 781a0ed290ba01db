/*
 * Cuts the text files of a skin folder into lines, the lines into tokens and the tokens into
 * numbers. Callers split with SkinTextLines first, then pass each line to the tokenizer of its
 * format, and give single tokens to ParseSkinNumber. The functions share no state, and malformed
 * text gives fewer or odd tokens rather than an error.
 */
#include "panel/SkinTextTokens.h"

#include <climits>
#include <cstdint>

#include "platform/Text.h"

namespace {

bool is_separator(char16_t c) {
    return c == u' ' || c == u',';
}

bool is_white(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string_view trim_left(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_white(s[i])) ++i;
    return s.substr(i);
}

std::u16string_view trim(std::u16string_view s) {
    s = trim_left(s);
    std::size_t n = s.size();
    while (n > 0 && is_white(s[n - 1])) --n;
    return s.substr(0, n);
}

std::size_t find_separator(std::u16string_view s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (is_separator(s[i])) return i;
    return std::u16string_view::npos;
}

}  // namespace

std::vector<std::u16string> TokenizeFontStyleLine(std::u16string_view rest) {
    std::vector<std::u16string> tokens;
    while (!rest.empty()) {
        std::size_t sep;
        if (rest[0] == u'"' || rest[0] == u'\'') {
            // The separator is searched for only after the closing quote, so "Times New Roman",
            // Arial gives two tokens. A quote that is never closed takes the rest of the line.
            const std::size_t close = rest.find(rest[0], 1);
            sep = close == std::u16string_view::npos ? std::u16string_view::npos : find_separator(rest, close + 1);
        } else {
            sep = find_separator(rest, 0);
        }
        std::u16string_view token = trim(rest.substr(0, sep));
        if (!token.empty() && token[0] == u';') break;  // a comment ends the line
        // Each pass removes at least the separator, so the loop ends even on a line of nothing but
        // commas.
        rest = sep == std::u16string_view::npos ? std::u16string_view() : trim_left(rest.substr(sep + 1));
        // Doubled separators, as in "a,,b", give no empty token; a quoted empty name does, since
        // it is unquoted only after this test.
        if (token.empty()) continue;
        if (token[0] == u'"' || token[0] == u'\'') {
            token.remove_prefix(1);
            if (!token.empty() && (token.back() == u'"' || token.back() == u'\'')) token.remove_suffix(1);
        }
        tokens.emplace_back(token);
    }
    return tokens;
}

std::vector<std::u16string> TokenizeImageDescriptionLine(std::u16string_view rest) {
    std::vector<std::u16string> tokens;
    while (!rest.empty()) {
        const std::size_t sep = find_separator(rest, 0);
        // A separator can stand first after a space: "a ,b" gives "a" and then ",b" as the last
        // token.
        if (sep == std::u16string_view::npos || sep == 0) {
            tokens.emplace_back(rest);
            break;
        }
        const std::u16string_view token = rest.substr(0, sep);
        // The token has at least one character here, because a separator at position 0 was handled
        // above.
        if (token[0] == u';') break;
        tokens.emplace_back(token);
        rest = trim_left(rest.substr(sep + 1));
    }
    return tokens;
}

long ParseSkinNumber(std::u16string_view value, bool allow_hex) {
    std::size_t i = 0;
    int base = 10;
    if (allow_hex && i < value.size() && value[i] == u'#') {
        base = 16;
        ++i;
    }
    bool negative = false;
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) {
        negative = value[i] == u'-';
        ++i;
    }
    long long n = 0;
    // Stops at the first character that is not a digit, so "12px" gives 12 and "bold" gives 0.
    for (; i < value.size(); ++i) {
        const char16_t c = value[i];
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        n = n * base + digit;
        // Clamping after each digit keeps the next multiplication far inside the range of long
        // long, however long the digit string is.
        if (n > 0xFFFFFFFFll) n = 0xFFFFFFFFll;
    }
    // A colour such as #FFFFFFFF keeps its bits as a 32-bit value would.
    if (base == 16) n = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
    else if (n > LONG_MAX) n = LONG_MAX;
    return static_cast<long>(negative ? -n : n);
}

std::vector<std::u16string> SkinTextLines(std::string_view bytes) {
    std::u16string text;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF && static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF)
        text = platform::utf8_to_utf16(bytes.substr(3));
    else
        text = platform::cp1252_to_utf16(bytes);
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    // Runs one step past the last character, so that a final line without a line break is also
    // added.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
            // Blank lines are kept, but a break at the very end opens no extra line: "a\n" gives
            // one line and "a\n\nb" gives three.
            if (i < text.size() || start < text.size()) lines.push_back(text.substr(start, i - start));
            // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
            if (i < text.size() && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    return lines;
}
