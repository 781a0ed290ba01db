#pragma once
// Small conversions shared by the whole runtime: four-character codes, flag and integer
// helpers, numbers to and from text, path pieces of stored (Windows-style) names, code-page
// conversions and the default-text parsers of the value types. Text is UTF-16
// (std::u16string); narrow text is named as such. Nothing here depends on the process
// locale.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ---- Four-character codes and integers ----

// Packs the first four characters of a narrow text, each as a signed byte, most significant
// first: MakeFourCC("setp") == 0x73657470. Reading stops at the text's NUL, which (and
// anything after it) counts as 0, so "ppc" gives 0x70706300.
int32_t MakeFourCC(const char* text);
// Packs the first four UTF-16 units of `text` padded with blanks ("abc" -> 0x61626320),
// modulo 2^32.
int32_t TextToFourCC(std::u16string_view text);
// The four bytes of `code`, most significant first, as text through the ANSI code page; a
// zero byte ends it (0x41420000 -> "AB").
std::u16string FourCCToText(int32_t code);

// Sets (on) or clears `bits` in `word`; answers true when the word did not change.
bool SetOrClearBits(int32_t& word, int32_t bits, bool on);
bool SetOrClearBits(uint32_t& word, uint32_t bits, bool on);
inline bool IntsEqual(int32_t a, int32_t b) {
    return a == b;
}
// rate x (ms div 1000) + rate x (ms mod 1000) div 1000: whole seconds first, so long times
// do not overflow the intermediate product.
int32_t MillisecondsToSamples(int32_t ms, int32_t rate);
// Reverses the byte order of `count` 32-bit words in place (big-endian file headers).
void SwapInt32Array(int32_t* words, int count);
// True for tiny subnormal floats (exponent bits 20..30 all zero, some of bits 0..19 set):
// values to flush to 0.
bool IsTinyFloat(float x);

// ---- Numbers and text ----

// strtod / strtol in the C locale: leading white space skipped, reading stops at the first
// unit that does not fit, 0 when nothing fits. The integer forms saturate at the 32-bit
// limits, as a 32-bit long does.
double TextToDouble(std::u16string_view text);
float WStringToFloat(std::u16string_view text);
// A typed number as a person writes it in a value field: blanks around, an optional sign,
// digits with at most one decimal point (a digit at least), nothing else. None for any other
// text ("abc", "1,5", "5e1", "0x10", "inf", "12 %") and for a number a float cannot hold.
std::optional<double> TypedNumber(std::u16string_view text);
int32_t TextToInt(std::u16string_view text, int radix = 10);
int32_t WStringToInt(std::u16string_view text, int radix = 10);

std::u16string IntToText(int32_t value);
// "%f", then trailing zeros and a trailing '.' removed: 1.5 -> "1.5", 2.0 -> "2".
std::u16string DoubleToTrimmedText(double value);
// "%.*f"; a negative `decimals` picks them from the magnitude (0 -> 1, below 0.1 -> 4, up
// to 10 -> 2, up to 100 -> 1, above -> 0). A negative zero result loses its minus sign.
std::u16string FloatToText(float x, int decimals = -1);

// ---- Paths of stored names ----

// The text after the last '\' (only that separator); the whole text when there is none.
std::u16string FileNameOfPath(std::u16string_view path);
// The text before the extension's '.'; unchanged when a '/' or '\' comes first looking
// back, or there is no '.' after the first character.
std::u16string StripFileExtension(std::u16string_view path);
// The extension in lower case without its '.'; "" when there is none.
std::u16string LowerCaseFileExtension(std::u16string_view path);
// name = file name without extension, folder = the stripped path before the name (with its
// trailing '\'), extension = LowerCaseFileExtension.
void SplitPath(std::u16string_view path, std::u16string& name, std::u16string& folder,
               std::u16string& extension);
// a + "\" (when a is not empty and does not end in '\') + b without one leading '\'.
std::u16string JoinPath(std::u16string_view a, std::u16string_view b);
// False for an empty path; otherwise whether the file opens for reading ('\' read as '/').
bool FileExists(std::u16string_view path);
// Copies the text and its NUL into a buffer of `n` units; a text that does not fit is cut
// so the buffer still ends in a NUL. Nothing is written when n <= 0.
void CopyTextToBuffer(std::u16string_view text, char16_t* buffer, int n);

// One row of a name table for LookupNamedValue.
struct named_value_entry {
    const char16_t* name;
    int32_t value;
};
// The value of the first row whose name equals `name` exactly. An empty name answers
// `default_value` silently; an unknown name shows `message` (MB_ICONERROR) and answers it.
int32_t LookupNamedValue(const std::u16string& name, const named_value_entry* table, int count,
                         int32_t default_value, std::u16string_view message);

// ---- Narrow text and code pages ----

// Text into a host buffer of `size` bytes in the ANSI code page, always NUL-terminated.
// Answers the byte count with the NUL when it fitted; 0 for an empty text, a cut text or a
// buffer of size <= 0 (nothing is written then).
int TextToAnsiBuffer(std::u16string_view text, char* buffer, int size);
// The same with code page 1252, no answer.
void TextToCp1252Buffer(std::u16string_view text, char* buffer, int size);
// One character per input byte.
std::u16string Cp1252ToText(std::string_view text);
std::u16string AnsiToWString(std::string_view text);
std::string TextToAnsiString(std::u16string_view text);

// The platform string and std::wstring are both UTF-16 here: plain copies, embedded NULs
// kept.
inline std::u16string CStringFromStdWString(const std::u16string& text) {
    return text;
}
inline std::u16string StdWStringFromCString(const std::u16string& text) {
    return text;
}

// ---- Default-text parsers (NUL-terminated text; a null text parses as "") ----

void ParseStringFromText(const char16_t* text, std::u16string* out);
void ParseFloatFromText(const char16_t* text, float* out);
void ParseDoubleFromText(const char16_t* text, double* out);
void ParseIntFromText(const char16_t* text, int32_t* out);
void ParseBoolFromText(const char16_t* text, bool* out);
// A blob has no default text: nothing is written.
void ParseBlobFromText(const char16_t* text, void* out);

// Datatype codes the value types report (the codes of plug_datatype).
constexpr int32_t DatatypeCodeText() {
    return 1;
}
constexpr int32_t DatatypeCodeMetaText() {
    return 1;
}
constexpr int32_t DatatypeCodeBool() {
    return 4;
}
constexpr int32_t DatatypeCodeFloat() {
    return 6;
}
constexpr int32_t DatatypeCodeInt() {
    return 8;
}
constexpr int32_t DatatypeCodeBlob() {
    return 10;
}
