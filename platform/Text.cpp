#include "platform/Text.h"

#include <locale.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined map to the
// C1 control of the same value, as the Windows converter does, so every byte round-trips.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The C locale, made once; uselocale() switches it in for the calling thread only, so a
// host that changed the process locale (decimal comma) never affects our numbers.
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

class ScopedCLocale {
public:
    ScopedCLocale() : previous_(uselocale(c_locale())) {}
    ~ScopedCLocale() { uselocale(previous_); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t previous_;
};

// UTF-16 digits and signs are ASCII; anything above 0x7F cannot be part of a number, so it
// becomes a byte that stops the C parser. One byte per unit keeps `consumed` in units. The
// usual short number stays in the object itself: a project's load parses thousands of them.
class number_text {
public:
    explicit number_text(std::u16string_view text) {
        char* out = small_;
        if (text.size() >= sizeof small_) {
            large_.resize(text.size());
            out = large_.data();
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            out[i] = (c > 0 && c < 0x80) ? static_cast<char>(c) : '\x01';
        }
        out[text.size()] = '\0';
        text_ = out;
    }
    number_text(const number_text&) = delete;
    number_text& operator=(const number_text&) = delete;

    const char* c_str() const { return text_; }

private:
    char small_[64];
    std::string large_;
    const char* text_ = nullptr;
};

std::string vformat(const char* fmt, va_list args) {
    ScopedCLocale c_numbers;
    char small[256];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, cp = b & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // A truncated or broken sequence is replaced as a whole up to the first unit that
        // is not a continuation byte; that byte is then read afresh.
        std::size_t j = 1;
        bool ok = true;
        for (; j < static_cast<std::size_t>(length); ++j) {
            if (i + j >= n || (p[i + j] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i + j] & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF) {
            out.push_back(kReplacement);
            i += ok ? static_cast<std::size_t>(length) : j;
            continue;
        }
        i += static_cast<std::size_t>(length);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // Encoded surrogates (WTF-8) are accepted so that lone surrogates survive.
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string cp1252_to_utf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return out;
}

std::string utf16_to_cp1252(std::u16string_view text) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        char byte = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            byte = static_cast<char>(c);
        } else {
            for (int k = 0; k < 32; ++k) {
                if (kCp1252High[k] == c) {
                    byte = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out[i] = byte;
    }
    return out;
}

namespace {

// A plain decimal number as the C parser reads it: an optional '-', then digits or a point.
// Leading space, '+', hexadecimal, "inf" and "nan" are left to the C parser.
bool PlainDecimal(const char* text) {
    const char* p = text[0] == '-' ? text + 1 : text;
    return (*p >= '0' && *p <= '9') || *p == '.';
}

}  // namespace

double parse_double(std::u16string_view text, std::size_t* consumed) {
    const number_text narrow(text);
    const char* begin = narrow.c_str();
    const char* const end_of_text = begin + text.size();
    if (PlainDecimal(begin)) {
        // The usual case, without the C parser's cost: the same correctly rounded value and
        // length. Anything it does not take whole (range errors, "0x") goes the long way.
        double value = 0.0;
        const auto [stop, error] = std::from_chars(begin, end_of_text, value, std::chars_format::general);
        if (error == std::errc() && *stop != 'x' && *stop != 'X') {
            if (consumed) *consumed = static_cast<std::size_t>(stop - begin);
            return value;
        }
    }
    char* end = nullptr;
    const double value = strtod_l(begin, &end, c_locale());
    const auto used = static_cast<std::size_t>(end - begin);
    if (consumed) *consumed = used;
    return used == 0 ? 0.0 : value;
}

long parse_long(std::u16string_view text, int radix, std::size_t* consumed) {
    if (radix != 0 && (radix < 2 || radix > 36)) {
        if (consumed) *consumed = 0;
        return 0;
    }
    const number_text narrow(text);
    char* end = nullptr;
    const long value = strtol_l(narrow.c_str(), &end, radix, c_locale());
    const auto used = static_cast<std::size_t>(end - narrow.c_str());
    if (consumed) *consumed = used;
    return used == 0 ? 0 : value;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

std::u16string uformat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return utf8_to_utf16(out);
}

std::size_t format_into(char* buffer, std::size_t size, const char* fmt, ...) {
    if (buffer == nullptr || size == 0) return 0;
    ScopedCLocale c;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, size, fmt, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

void copy_to_host_buffer(std::u16string_view text, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    copy_to_host_buffer(std::string_view(utf16_to_ansi(text)), buffer, size);
}

void copy_to_host_buffer(std::string_view ansi_text, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    const std::size_t n = ansi_text.size() < size - 1 ? ansi_text.size() : size - 1;
    if (n) std::memcpy(buffer, ansi_text.data(), n);
    buffer[n] = '\0';
}

std::u16string to_lower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            c = static_cast<char16_t>(c + 32);
    }
    return out;
}

bool equal_ignoring_case(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && to_lower(a) == to_lower(b);
}

}  // namespace platform
