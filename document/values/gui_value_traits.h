#pragma once
// Per-value-type rules of the GUI value layer: equality (a set with an equal value is no
// change), the raw byte form in which values cross GUI pins and host parameters, the
// parsing of default texts and the datatype code.
//
// Raw forms: int and float 4 bytes, double 8, bool 1, short 2, text its UTF-16 code units
// without terminator, blob its bytes. Blocks handed out are malloc'd; the receiver frees
// them with free().

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/values/MpBlob.h"

namespace gui_value_detail {
// Base-10 integer and real number parsing of default texts (leading blanks skipped,
// reading stops at the first unit that does not fit, 0 when nothing fits).
long parse_int(const std::u16string& text);
double parse_real(const std::u16string& text);

inline void* copy_block(const void* data, size_t bytes) {
    void* block = std::malloc(bytes > 0 ? bytes : 1);
    if (bytes > 0) std::memcpy(block, data, bytes);
    return block;
}
}  // namespace gui_value_detail

template <typename T>
struct gui_value_traits;

// Plain scalars: the raw form is the value's own bytes. A block shorter than the value is
// refused (from_raw answers false) instead of being read past its end.
template <typename T, int32_t Code>
struct gui_scalar_traits {
    static constexpr int32_t datatype = Code;
    static bool equal(const T& a, const T& b) { return a == b; }
    static void* to_raw(const T& value, int32_t* size) {
        *size = static_cast<int32_t>(sizeof(T));
        return gui_value_detail::copy_block(&value, sizeof(T));
    }
    static bool from_raw(const void* block, int32_t size, T* value) {
        if (block == nullptr || size < static_cast<int32_t>(sizeof(T))) return false;
        std::memcpy(value, block, sizeof(T));
        return true;
    }
};

template <>
struct gui_value_traits<int32_t> : gui_scalar_traits<int32_t, 8> {
    static int32_t parse(const std::u16string& text) {
        return static_cast<int32_t>(gui_value_detail::parse_int(text));
    }
};

template <>
struct gui_value_traits<int16_t> : gui_scalar_traits<int16_t, 0> {
    static int16_t parse(const std::u16string& text) {
        return static_cast<int16_t>(gui_value_detail::parse_int(text));
    }
};

template <>
struct gui_value_traits<float> : gui_scalar_traits<float, 6> {
    static float parse(const std::u16string& text) {
        return static_cast<float>(gui_value_detail::parse_real(text));
    }
};

template <>
struct gui_value_traits<double> : gui_scalar_traits<double, 3> {
    static double parse(const std::u16string& text) { return gui_value_detail::parse_real(text); }
};

template <>
struct gui_value_traits<bool> : gui_scalar_traits<bool, 4> {
    // One byte; any non-zero byte is true (a bool object must only ever hold 0 or 1).
    static bool from_raw(const void* block, int32_t size, bool* value) {
        if (block == nullptr || size < 1) return false;
        *value = *static_cast<const uint8_t*>(block) != 0;
        return true;
    }
    static bool parse(const std::u16string& text) { return gui_value_detail::parse_int(text) != 0; }
};

template <>
struct gui_value_traits<std::u16string> {
    static constexpr int32_t datatype = 1;
    static bool equal(const std::u16string& a, const std::u16string& b) { return a == b; }
    static void* to_raw(const std::u16string& value, int32_t* size) {
        const size_t bytes = value.size() * sizeof(char16_t);
        *size = static_cast<int32_t>(bytes);
        return gui_value_detail::copy_block(value.data(), bytes);
    }
    // size / 2 characters; empty for a size of 0 or less.
    static bool from_raw(const void* block, int32_t size, std::u16string* value) {
        value->clear();
        if (block == nullptr || size <= 0) return true;
        value->resize(static_cast<size_t>(size) / 2);
        std::memcpy(value->data(), block, value->size() * sizeof(char16_t));
        return true;
    }
    static std::u16string parse(const std::u16string& text) { return text; }
};

template <>
struct gui_value_traits<MpBlob> {
    static constexpr int32_t datatype = 10;
    static bool equal(const MpBlob& a, const MpBlob& b) { return !a.Differs(b); }
    static void* to_raw(const MpBlob& value, int32_t* size) {
        *size = value.GetSize();
        return gui_value_detail::copy_block(value.GetData(), static_cast<size_t>(value.GetSize()));
    }
    static bool from_raw(const void* block, int32_t size, MpBlob* value) {
        value->SetValueRaw(size, block);
        return true;
    }
    // A blob has no default text.
    static MpBlob parse(const std::u16string&) { return MpBlob(); }
};
