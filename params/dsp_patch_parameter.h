#pragma once
// The typed audio-side patch parameters: dsp_patch_parameter<T, MetaData> adds the value
// conversions and the metadata (range, enum list or file type) of one value type.
//
//   dsp_patch_parameter<std::u16string, MetaData_filename>  persistence id 20 (text)
//   dsp_patch_parameter<int, MetaData_enum>                 21 (enum, int32 value)
//   dsp_patch_parameter<float, MetaData_ranged<float>>      22
//   dsp_patch_parameter<bool, MetaData_none>                23 (one byte)
//   dsp_patch_parameter<int, MetaData_ranged<int>>          24
//   dsp_patch_parameter<MpBlob, MetaData_none>              28 (blob)
//
// Threads: as dsp_patch_parameter_base. The enum type keeps a table of its entries' values,
// rebuilt when the list changes, so that normalised positions map to values without
// allocating on the audio thread.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "document/values/MetaData.h"
#include "document/values/MpBlob.h"
#include "params/dsp_patch_parameter_base.h"

template <class T, class MetaData>
class dsp_patch_parameter : public dsp_patch_parameter_base, public MetaData {
public:
    static constexpr int32_t kFixedSize = std::is_same_v<T, bool> ? 1 : (std::is_arithmetic_v<T> ? 4 : -1);
    // Characters of enum list text a "meta" message can bring without the audio side growing
    // its copy.
    static constexpr std::size_t kEnumListChars = 1024;

    // Made on the GUI thread: an enum parameter makes room for its value table and list here.
    dsp_patch_parameter();

    void SetFromNormalized(int64_t time, int32_t voice, float x) override;
    bool IsVariableSize() const override { return kFixedSize < 0; }
    int32_t GetFixedSize() const override { return kFixedSize < 0 ? 0 : kFixedSize; }
    void ReadMetaData(my_input_stream& in) override;
    void TakeValueFromPlug(int32_t voice, UPlug* plug) override;
    float GetNormalized() override;
    void SetNormalizedFromHost(float x, int32_t program = -1) override;
    void SetDefaultFromText(const std::u16string& text) override;
    // Enum: rebuilds the value table.
    int32_t OnMetaDataChanged() override;

private:
    // The raw value for a normalised position; false when there is none (enum list without
    // a value, text, blob). `bytes` holds at least 4 bytes.
    bool normalized_to_raw(float x, uint8_t* bytes) const;

    std::vector<int32_t> enum_values_;  // enum only: the value of each list index
    bool enum_table_valid_ = true;      // an empty list maps every position to 0
    bool enum_table_given_ = false;     // the table came with the list: no rebuild
};

using dsp_patch_parameter_text = dsp_patch_parameter<std::u16string, MetaData_filename>;
using dsp_patch_parameter_enum = dsp_patch_parameter<int, MetaData_enum>;
using dsp_patch_parameter_float = dsp_patch_parameter<float, MetaData_ranged<float>>;
using dsp_patch_parameter_bool = dsp_patch_parameter<bool, MetaData_none>;
using dsp_patch_parameter_int = dsp_patch_parameter<int, MetaData_ranged<int>>;
using dsp_patch_parameter_blob = dsp_patch_parameter<MpBlob, MetaData_none>;

extern template class dsp_patch_parameter<std::u16string, MetaData_filename>;
extern template class dsp_patch_parameter<int, MetaData_enum>;
extern template class dsp_patch_parameter<float, MetaData_ranged<float>>;
extern template class dsp_patch_parameter<bool, MetaData_none>;
extern template class dsp_patch_parameter<int, MetaData_ranged<int>>;
extern template class dsp_patch_parameter<MpBlob, MetaData_none>;
