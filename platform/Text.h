#pragma once
// Text of the platform layer. All text inside TessaLoom is UTF-16 code units held in
// std::u16string; narrow text is either UTF-8 (file names on Linux, tool output) or
// Windows-1252, the ANSI code page of this port. Nothing here depends on the process
// locale, which a host may have changed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> UTF-16. Invalid sequences become U+FFFD; lone surrogates are encoded as-is
// on the way out (WTF-8) so that any UTF-16 text survives a round trip.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// Windows-1252 <-> UTF-16: one code unit per byte in, one byte per code unit out
// (units without a 1252 form become '?').
std::u16string cp1252_to_utf16(std::string_view text);
std::string utf16_to_cp1252(std::u16string_view text);

// The ANSI code page of this port is Windows-1252.
inline std::u16string ansi_to_utf16(std::string_view text) {
    return cp1252_to_utf16(text);
}
inline std::string utf16_to_ansi(std::u16string_view text) {
    return utf16_to_cp1252(text);
}

// strtod / strtol on UTF-16 text in the C locale: leading white space is skipped, reading
// stops at the first unit that does not fit, 0 when nothing fits. `consumed` (optional)
// receives the number of units read, 0 when nothing fitted.
double parse_double(std::u16string_view text, std::size_t* consumed = nullptr);
long parse_long(std::u16string_view text, int radix = 10, std::size_t* consumed = nullptr);

// printf-style formatting in the C locale (never the process locale), narrow and UTF-16.
// The format and any %s arguments are UTF-8 for uformat.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::u16string uformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same into a caller's buffer of `size` bytes, always NUL-terminated (cut when too long),
// without allocating: for text made on the audio thread. Returns the characters written.
std::size_t format_into(char* buffer, std::size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Copies text into a fixed host buffer of `size` bytes, always NUL-terminated (cut when
// too long); nothing is written when size is 0. Text is converted to the ANSI code page.
void copy_to_host_buffer(std::u16string_view text, char* buffer, std::size_t size);
void copy_to_host_buffer(std::string_view ansi_text, char* buffer, std::size_t size);

// Case conversion of UTF-16 text for the Latin-1 range (what file extensions need).
std::u16string to_lower(std::u16string_view text);
// Equal texts when both are taken to lower case as to_lower does.
bool equal_ignoring_case(std::u16string_view a, std::u16string_view b);

}  // namespace platform
