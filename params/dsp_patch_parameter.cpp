#include "params/dsp_patch_parameter.h"

#include <algorithm>
#include <cstring>

#include "engine/UPlug.h"
#include "engine/it_enum_list.h"
#include "engine/my_output_stream.h"
#include "platform/conversion.h"
#include "params/ParameterMessages.h"

namespace {

// Longest enum list mapped through the value table; longer ones are mapped on demand.
constexpr int32_t kMaxEnumTable = ParameterMessages::kMaxEnumTable;

template <class T>
constexpr bool is_text = std::is_same_v<T, std::u16string>;
template <class T>
constexpr bool is_blob = std::is_same_v<T, MpBlob>;

}  // namespace

template <class T, class M>
dsp_patch_parameter<T, M>::dsp_patch_parameter() {
    if constexpr (std::is_same_v<M, MetaData_enum>) {
        enum_values_.reserve(static_cast<std::size_t>(kMaxEnumTable));
        this->ReserveEnumList(kEnumListChars);
    }
}

template <class T, class M>
int32_t dsp_patch_parameter<T, M>::OnMetaDataChanged() {
    if constexpr (std::is_same_v<M, MetaData_enum>) {
        // A table that came with the list (a "meta" message) is in place already.
        if (enum_table_given_) return 0;
        // A list set directly (build time): the table is made from it.
        enum_values_.clear();
        enum_table_valid_ = false;
        const std::u16string list = this->GetEnumList();
        it_enum_list it(list);
        const int32_t n = it.Count();
        if (n <= kMaxEnumTable) {
            enum_values_.reserve(static_cast<std::size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                it.SeekIndex(i);
                enum_values_.push_back(it.CurrentItem()->value);
            }
            enum_table_valid_ = true;
        }
    }
    return 0;
}

template <class T, class M>
bool dsp_patch_parameter<T, M>::normalized_to_raw(float x, uint8_t* bytes) const {
    if constexpr (std::is_same_v<M, MetaData_ranged<float>>) {
        const float lo = this->GetMinimum();
        const float hi = this->GetMaximum();
        const float v = lo + (hi - lo) * x;
        std::memcpy(bytes, &v, 4);
        return true;
    } else if constexpr (std::is_same_v<M, MetaData_ranged<int>>) {
        const float lo = static_cast<float>(this->GetMinimum());
        const float hi = static_cast<float>(this->GetMaximum());
        const float f = lo + (hi - lo) * x;
        // Truncation toward zero; values outside the int range are clamped, not undefined.
        const int32_t v =
            f >= 2147483520.0f ? INT32_MAX : (f <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(f));
        std::memcpy(bytes, &v, 4);
        return true;
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        int32_t v = 0;
        if (enum_table_valid_) {
            const int32_t n = static_cast<int32_t>(enum_values_.size());
            if (n == 0) {
                return false;  // an empty list yields no value: nothing is stored
            } else {
                float p = x >= 0.0f ? std::min(x, 1.0f) : 0.0f;  // NaN and negatives: 0
                const float product = static_cast<float>(n) * p;
                const int32_t index =
                    product >= static_cast<float>(n - 1) ? n - 1 : static_cast<int32_t>(product);
                v = enum_values_[static_cast<std::size_t>(index)];
            }
        } else if (!this->NormalizedToValue(x, &v)) {
            return false;
        }
        std::memcpy(bytes, &v, 4);
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        bytes[0] = x >= 0.5f ? 1 : 0;
        return true;
    } else {
        (void)x;
        (void)bytes;
        return false;
    }
}

template <class T, class M>
void dsp_patch_parameter<T, M>::SetFromNormalized(int64_t time, int32_t voice, float x) {
    if constexpr (kFixedSize < 0) {
        // Text and blob take an empty value.
        SetFromAutomation(time, voice, nullptr, 0);
    } else {
        uint8_t raw[4] = {};
        if (!normalized_to_raw(x, raw)) return;
        SetFromAutomation(time, voice, raw, kFixedSize);
    }
}

template <class T, class M>
float dsp_patch_parameter<T, M>::GetNormalized() {
    int32_t size = 0;
    const uint8_t* data = CurrentData(0, &size);
    if constexpr (kFixedSize < 0) {
        return 0.0f;
    } else {
        if (data == nullptr || size < kFixedSize) return 0.0f;
        if constexpr (std::is_same_v<T, bool>) {
            return data[0] != 0 ? 1.0f : 0.0f;
        } else if constexpr (std::is_same_v<M, MetaData_enum>) {
            int32_t v;
            std::memcpy(&v, data, 4);
            if (enum_table_valid_) {
                const int32_t n = static_cast<int32_t>(enum_values_.size());
                if (n < 2) return 0.0f;
                for (int32_t i = 0; i < n; ++i)
                    if (enum_values_[static_cast<std::size_t>(i)] == v)
                        return static_cast<float>(i) / static_cast<float>(n - 1);
                return 0.0f;
            }
            return this->ValueToNormalized(v);
        } else {
            T v;
            std::memcpy(&v, data, 4);
            const float lo = static_cast<float>(this->GetMinimum());
            const float hi = static_cast<float>(this->GetMaximum());
            if (hi == lo) return 0.0f;
            const float n = (static_cast<float>(v) - lo) / (hi - lo);
            return std::clamp(n, 0.0f, 1.0f);
        }
    }
}

template <class T, class M>
void dsp_patch_parameter<T, M>::SetNormalizedFromHost(float x, int32_t program) {
    if constexpr (kFixedSize < 0) {
        (void)x;
        (void)program;
    } else {
        const int32_t effective = GetEffectiveProgram();
        if (program < 0 || ProgramCount() == 1) program = effective;
        if (program >= ProgramCount()) return;
        // The value playing already (the host's record played again): nothing to convert,
        // which could round an int's value the GUI side set to its neighbour.
        if (program == effective && GetNormalized() == x) return;
        uint8_t raw[4] = {};
        if (!normalized_to_raw(x, raw)) return;
        if (!StoreValue(0, program, raw, kFixedSize)) return;
        if (program == effective) SendCurrentValue(false, 0);
    }
}

template <class T, class M>
void dsp_patch_parameter<T, M>::SetDefaultFromText(const std::u16string& text) {
    // The default's bytes: the text itself, or a parsed value of at most four bytes.
    const void* data = nullptr;
    int32_t size = 0;
    uint8_t raw[4] = {};
    if constexpr (is_text<T>) {
        data = text.data();
        size = static_cast<int32_t>(text.size() * sizeof(char16_t));
    } else if constexpr (is_blob<T>) {
        // A blob has no default text: the empty blob.
    } else if constexpr (std::is_same_v<T, float>) {
        float v = 0.0f;
        ParseFloatFromText(text.c_str(), &v);
        std::memcpy(raw, &v, 4);
        size = 4;
    } else if constexpr (std::is_same_v<T, bool>) {
        bool v = false;
        ParseBoolFromText(text.c_str(), &v);
        raw[0] = v ? 1 : 0;
        size = 1;
    } else {
        int32_t v = 0;
        ParseIntFromText(text.c_str(), &v);
        std::memcpy(raw, &v, 4);
        size = 4;
    }
    if (data == nullptr && size > 0) data = raw;
    for (int32_t voice = 0; voice < VoiceCount(); ++voice)
        for (int32_t p = 0; p < storage[voice]->GetProgramCount(); ++p)
            storage[voice]->SetValue(data, size, p);
}

template <class T, class M>
void dsp_patch_parameter<T, M>::TakeValueFromPlug(int32_t voice, UPlug* plug) {
    if (plug == nullptr || plug->value == nullptr) return;
    const int32_t program = GetEffectiveProgram();
    if (voice < 0 || voice >= VoiceCount()) return;
    dsp_patch_storage& s = *storage[voice];
    if constexpr (is_text<T>) {
        if (plug->datatype != UPlug::DT_TEXT) return;
        const std::u16string& t = plug->TextValue();
        s.SetValue(t.data(), static_cast<int32_t>(t.size() * sizeof(char16_t)), program);
    } else if constexpr (is_blob<T>) {
        if (plug->datatype != UPlug::DT_BLOB) return;
        const auto& b = plug->BlobValue();
        s.SetValue(b.data(), static_cast<int32_t>(b.size()), program);
    } else if constexpr (std::is_same_v<T, bool>) {
        const uint8_t v = plug->datatype == UPlug::DT_BOOL ? (plug->BoolValue() ? 1 : 0) : 0;
        s.SetValue(&v, 1, program);
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        // The plug's 16-bit value widened to int32.
        const int32_t v = plug->datatype == UPlug::DT_ENUM ? plug->EnumValue() : plug->IntValue();
        s.SetValue(&v, 4, program);
    } else {
        if (plug->datatype != UPlug::DT_FLOAT && plug->datatype != UPlug::DT_INT) return;
        s.SetValue(plug->value, 4, program);
    }
}

template <class T, class M>
void dsp_patch_parameter<T, M>::ReadMetaData(my_input_stream& in) {
    if constexpr (std::is_same_v<M, MetaData_ranged<float>>) {
        float lo = 0.0f, hi = 0.0f;
        in >> lo >> hi;
        if (!in.failed()) this->SetRange(lo, hi);
    } else if constexpr (std::is_same_v<M, MetaData_ranged<int>>) {
        int32_t lo = 0, hi = 0;
        in >> lo >> hi;
        if (!in.failed()) this->SetRange(lo, hi);
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        // The list into the master's reserved buffer, the table the GUI side made into the
        // room reserved at construction: nothing is parsed or allocated here for a list within
        // those sizes. A message without the table (older writers) has it made from the text.
        std::u16string local;
        std::u16string* scratch = GuiTextScratch();
        std::u16string& list = scratch != nullptr ? *scratch : local;
        in >> list;
        if (in.failed()) return;
        int32_t n = -1;
        in >> n;
        const bool has_count = !in.failed();  // older writers send the text alone
        if (has_count && n > kMaxEnumTable) return;
        if (has_count && n < 0) {
            // Longer than a table: positions are mapped through the text itself.
            enum_values_.clear();
            enum_table_valid_ = false;
            enum_table_given_ = true;
        } else if (has_count) {
            enum_values_.resize(static_cast<std::size_t>(n));
            for (int32_t i = 0; i < n; ++i) in >> enum_values_[static_cast<std::size_t>(i)];
            if (in.failed()) {
                // A cut table: the list's own table is made again.
                enum_table_given_ = false;
                OnMetaDataChanged();
                return;
            }
            enum_table_valid_ = true;
            enum_table_given_ = true;
        }
        this->SetEnumList(list);
        enum_table_given_ = false;
    } else if constexpr (std::is_same_v<M, MetaData_filename>) {
        std::u16string type;
        in >> type;
        if (!in.failed()) this->SetFileTypeText(type);
    } else {
        (void)in;
    }
}

template class dsp_patch_parameter<std::u16string, MetaData_filename>;
template class dsp_patch_parameter<int, MetaData_enum>;
template class dsp_patch_parameter<float, MetaData_ranged<float>>;
template class dsp_patch_parameter<bool, MetaData_none>;
template class dsp_patch_parameter<int, MetaData_ranged<int>>;
template class dsp_patch_parameter<MpBlob, MetaData_none>;
