/*
 * Converts between four-character codes, numbers, path pieces and narrow or UTF-16 text, keeping
 * no state between calls. Integer text goes through TextToInt, which clamps to 32 bits, and the
 * default-text parsers first turn a null pointer into an empty view. The path functions build on
 * one another: SplitPath gets its pieces from LowerCaseFileExtension, StripFileExtension and
 * FileNameOfPath.
 */
#include "platform/conversion.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace {

// Where long has 64 bits, 3000000000 becomes 2147483647; where it has 32, neither test can hold
// and the value passes unchanged.
int32_t saturate_to_int32(long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A string view must not be built from a null pointer, because the constructor would look for its
// NUL.
std::u16string_view text_of(const char16_t* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Index of the extension's '.' found looking back from the last unit to the second; npos
// when a separator comes first or there is none.
std::size_t extension_dot(std::u16string_view path) {
    // i is one past the unit examined, so the unsigned counter never wraps and index 0 is never
    // tested: ".cfg" has no extension, while "a.cfg" gives 1.
    for (std::size_t i = path.size(); i > 1; --i) {
        const char16_t c = path[i - 1];
        if (c == u'.') return i - 1;
        if (c == u'/' || c == u'\\') break;
    }
    return std::u16string_view::npos;
}

}  // namespace

int32_t MakeFourCC(const char* text) {
    int8_t s[4] = {0, 0, 0, 0};
    // The NUL test comes before the store, so a short text is not read past its end; a null text
    // leaves four zeros and gives 0.
    for (int i = 0; i < 4 && text && text[i] != '\0'; ++i) s[i] = static_cast<int8_t>(text[i]);
    // Signed bytes, added as stored ids were packed (0x80 and above borrow from the
    // higher bytes); the sum is taken modulo 2^32.
    const int64_t sum = int64_t{s[0]} * 0x1000000 + int64_t{s[1]} * 0x10000 + int64_t{s[2]} * 0x100 + s[3];
    // For the bytes 0x41, 0x80, 0, 0 the second counts as -128, so the sum is 0x41000000 -
    // 0x800000 = 0x40800000.
    return static_cast<int32_t>(static_cast<uint32_t>(sum));
}

int32_t TextToFourCC(std::u16string_view text) {
    uint32_t q[4] = {u' ', u' ', u' ', u' '};
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i) q[i] = text[i];
    // Units are not masked to a byte: the high bits of a unit above 0xFF add into the bytes before
    // it, so 0x0141 in second place raises the first byte by 1.
    const uint32_t code = (q[0] << 24) + (q[1] << 16) + (q[2] << 8) + q[3];
    return static_cast<int32_t>(code);
}

std::u16string FourCCToText(int32_t code) {
    const auto u = static_cast<uint32_t>(code);
    std::string narrow;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((u >> shift) & 0xFF);
        if (c == '\0') break;
        narrow.push_back(c);
    }
    return platform::ansi_to_utf16(narrow);
}

bool SetOrClearBits(int32_t& word, int32_t bits, bool on) {
    const int32_t before = word;
    word = on ? (word | bits) : (word & ~bits);
    // One changed bit is enough for false: word 1 with bits 3 switched on becomes 3 and answers
    // false, and a second identical call answers true.
    return word == before;
}

bool SetOrClearBits(uint32_t& word, uint32_t bits, bool on) {
    const uint32_t before = word;
    word = on ? (word | bits) : (word & ~bits);
    return word == before;
}

// 1500 ms at 44100 gives 44100 for the whole second plus 44100 * 500 / 1000 = 22050, together
// 66150. Fractions of a sample are dropped towards zero.
int32_t MillisecondsToSamples(int32_t ms, int32_t rate) {
    // 64-bit intermediates: 32-bit products would overflow past ~13.5 hours at 44.1 kHz;
    // the result is still a 32-bit sample count, as callers store it.
    const int64_t samples = int64_t{rate} * (ms / 1000) + int64_t{rate} * (ms % 1000) / 1000;
    return static_cast<int32_t>(static_cast<uint32_t>(samples));
}

void SwapInt32Array(int32_t* words, int count) {
    for (int i = 0; i < count; ++i) {
        const auto u = static_cast<uint32_t>(words[i]);
        // Each term moves one byte, so 0x11223344 becomes 0x44332211. The shifts work on an
        // unsigned copy because a right shift of a negative word would drag sign bits in.
        words[i] = static_cast<int32_t>((u >> 24) | ((u >> 8) & 0xFF00) | ((u << 8) & 0xFF0000) | (u << 24));
    }
}

bool IsTinyFloat(float x) {
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    // The first mask covers the eight exponent bits and the top three fraction bits, so only
    // magnitudes below 2^-129 pass; larger subnormals answer false.
    return x != 0.0f && (bits & 0x7FF00000u) == 0 && (bits & 0x000FFFFFu) != 0;
}

double TextToDouble(std::u16string_view text) {
    return platform::parse_double(text);
}

std::optional<double> TypedNumber(std::u16string_view text) {
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) return std::nullopt;
    // A unit other than a blank was found above, so the search from the end succeeds too and
    // number has at least one unit to index.
    const std::u16string_view number = text.substr(first, text.find_last_not_of(u' ') - first + 1);
    std::size_t i = number[0] == u'+' || number[0] == u'-' ? 1 : 0;
    int digits = 0, points = 0;
    // The whole text is checked before parsing, since parse_double stops at the first unit that
    // does not fit and would take "12 %" as 12.
    for (; i < number.size(); ++i) {
        if (number[i] >= u'0' && number[i] <= u'9')
            ++digits;
        else if (number[i] == u'.' && points == 0)
            ++points;
        else
            return std::nullopt;
    }
    // Rejects a sign or point standing alone, such as "-" or "+.".
    if (digits == 0) return std::nullopt;
    const double value = platform::parse_double(number);
    // The second test catches numbers that are finite only as a double, such as a 1 followed by 39
    // zeros.
    if (!std::isfinite(value) || !std::isfinite(static_cast<float>(value))) return std::nullopt;
    return value;
}

float WStringToFloat(std::u16string_view text) {
    return static_cast<float>(platform::parse_double(text));
}

int32_t TextToInt(std::u16string_view text, int radix) {
    return saturate_to_int32(platform::parse_long(text, radix));
}

int32_t WStringToInt(std::u16string_view text, int radix) {
    return TextToInt(text, radix);
}

std::u16string IntToText(int32_t value) {
    return platform::uformat("%d", value);
}

// "%f" prints six decimals, so anything that rounds away there is lost: 0.0000001 gives "0".
std::u16string DoubleToTrimmedText(double value) {
    std::u16string text = platform::uformat("%f", value);
    if (text.find(u'.') == std::u16string::npos) return text;  // inf, nan
    while (!text.empty() && text.back() == u'0') text.pop_back();
    // The point stops the zero loop, which protects the zeros of the whole part: "100.000000"
    // shrinks to "100." and then to "100".
    if (!text.empty() && text.back() == u'.') text.pop_back();
    return text;
}

std::u16string FloatToText(float x, int decimals) {
    // The magnitude is judged before rounding, so 9.999 gets two decimals and prints as "10.00".
    if (decimals < 0) {
        const float a = std::fabs(x);
        if (a == 0.0f) {
            decimals = 1;
        } else if (a > 0.0f && a < 0.1f) {
            decimals = 4;
        } else if (a > 100.0f) {
            decimals = 0;
        } else if (a > 10.0f && a <= 100.0f) {
            decimals = 1;
        } else {
            // Takes 0.1 up to and including 10, and also NaN, for which every comparison above is
            // false.
            decimals = 2;
        }
    }
    std::u16string text = platform::uformat("%.*f", decimals, static_cast<double>(x));
    // Only a result made of zeros loses its sign: -0.001 with two decimals prints "-0.00" and
    // becomes "0.00", while "-0.01" keeps the minus.
    if (!text.empty() && text[0] == u'-' && x > -1.0f &&
        text.find_first_not_of(u"0.", 1) == std::u16string::npos) {
        text.erase(0, 1);
    }
    return text;
}

std::u16string FileNameOfPath(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string StripFileExtension(std::u16string_view path) {
    const std::size_t dot = extension_dot(path);
    return std::u16string(dot == std::u16string_view::npos ? path : path.substr(0, dot));
}

std::u16string LowerCaseFileExtension(std::u16string_view path) {
    // The dot is searched for in the lowered text, so its index belongs to the string that is cut.
    const std::u16string lower = platform::to_lower(path);
    const std::size_t dot = extension_dot(lower);
    return dot == std::u16string::npos ? std::u16string() : lower.substr(dot + 1);
}

void SplitPath(std::u16string_view path, std::u16string& name, std::u16string& folder,
               std::u16string& extension) {
    // path is read again after this assignment, so it must not be a view of extension. name and
    // folder are filled from the stripped copy.
    extension = LowerCaseFileExtension(path);
    const std::u16string stripped = StripFileExtension(path);
    name = FileNameOfPath(stripped);
    // name is the tail of stripped, so the subtraction cannot go below zero. "C:\fx\Delay.DLL"
    // gives the name "Delay", the folder "C:\fx\" and the extension "dll".
    folder = stripped.substr(0, stripped.size() - name.size());
}

std::u16string JoinPath(std::u16string_view a, std::u16string_view b) {
    std::u16string out(a);
    if (!out.empty() && out.back() != u'\\') out.push_back(u'\\');
    // The leading separator goes even when a is empty, so "" and "\b" give "b"; "a\" and "\b" give
    // "a\b".
    if (!b.empty() && b.front() == u'\\') b.remove_prefix(1);
    out.append(b);
    return out;
}

bool FileExists(std::u16string_view path) {
    return !path.empty() && platform::file_exists(platform::to_native_path(path));
}

void CopyTextToBuffer(std::u16string_view text, char16_t* buffer, int n) {
    if (!buffer || n <= 0) return;
    // One unit is kept for the NUL: with n = 4, "abcdef" is cut to "abc", and with n = 1 only the
    // NUL is written.
    const std::size_t count = text.size() < static_cast<std::size_t>(n) - 1 ? text.size() : n - 1;
    // An empty view may hold a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count) std::memcpy(buffer, text.data(), count * sizeof(char16_t));
    buffer[count] = u'\0';
}

int32_t LookupNamedValue(const std::u16string& name, const named_value_entry* table, int count,
                         int32_t default_value, std::u16string_view message) {
    if (name.empty()) return default_value;
    for (int i = 0; table && i < count; ++i) {
        // Rows with a null name are skipped, since comparing a string with a null pointer is
        // undefined. A null table counts as having no rows and still leads to the message.
        if (table[i].name && name == table[i].name) return table[i].value;
    }
    platform::message_box(message, platform::MB_ICONERROR);
    return default_value;
}

int TextToAnsiBuffer(std::u16string_view text, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    if (text.empty()) {
        buffer[0] = '\0';
        return 0;
    }
    const std::string narrow = platform::utf16_to_ansi(text);
    // The fit is measured in converted bytes plus the NUL, not in UTF-16 units: three bytes need
    // size 4 and answer 4, while size 3 answers 0.
    const bool fits = narrow.size() + 1 <= static_cast<std::size_t>(size);
    platform::copy_to_host_buffer(std::string_view(narrow), buffer, static_cast<std::size_t>(size));
    return fits ? static_cast<int>(narrow.size() + 1) : 0;
}

void TextToCp1252Buffer(std::u16string_view text, char* buffer, int size) {
    TextToAnsiBuffer(text, buffer, size);  // the ANSI code page is 1252 here
}

std::u16string Cp1252ToText(std::string_view text) {
    return platform::cp1252_to_utf16(text);
}

std::u16string AnsiToWString(std::string_view text) {
    return platform::ansi_to_utf16(text);
}

std::string TextToAnsiString(std::u16string_view text) {
    return platform::utf16_to_ansi(text);
}

void ParseStringFromText(const char16_t* text, std::u16string* out) {
    *out = std::u16string(text_of(text));
}

void ParseFloatFromText(const char16_t* text, float* out) {
    *out = static_cast<float>(platform::parse_double(text_of(text)));
}

void ParseDoubleFromText(const char16_t* text, double* out) {
    *out = platform::parse_double(text_of(text));
}

void ParseIntFromText(const char16_t* text, int32_t* out) {
    *out = TextToInt(text_of(text), 10);
}

// The text is read as a number, not a word: "2" gives true, while "true" and "0.5" both parse as 0
// and give false.
void ParseBoolFromText(const char16_t* text, bool* out) {
    *out = TextToInt(text_of(text), 10) != 0;
}

void ParseBlobFromText(const char16_t*, void*) {}
