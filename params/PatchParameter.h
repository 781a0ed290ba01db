#pragma once
// The typed patch parameters: PatchParameter<T, MetaData> adds the default value and the
// metadata to PatchParameter_base. Six instances exist:
//   int32_t         MetaData_enum           datatype 0  persist ids 0 / 21
//   std::u16string  MetaData_filename       datatype 1  persist ids 1 / 20
//   bool            MetaData_none           datatype 4  persist ids 4 / 23
//   float           MetaData_ranged<float>  datatype 6  persist ids 6 / 22
//   int32_t         MetaData_ranged<int>    datatype 8  persist ids 8 / 24
//   MpBlob          MetaData_none           datatype 10 persist ids 10 / 28
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "document/values/MetaData.h"
#include "document/values/MpBlob.h"
#include "params/PatchParameter_base.h"

template <class T, class MetaData>
class PatchParameter : public PatchParameter_base {
public:
    // Default construction (the persistence registry): default from an empty text; ranges
    // 0..10.
    PatchParameter() = default;
    // From a module's parameter description; the default is parsed from its default text.
    explicit PatchParameter(const ModuleParameterDescription& description);

    void WriteMetaData(my_output_stream& stream) override;
    int32_t GetPersistId() const override;
    int32_t GetAudioPersistId() const override;
    bool IsVariableSize() const override;
    // "meta" for float and enum parameters; nothing for the others.
    void SendMetaData() override;
    void SetNormalized(float x) override;
    float GetNormalized() override;
    void SetNormalizedAt(float x, int32_t program) override;
    float GetNormalizedAt(int32_t program) override;
    std::u16string GetValueText() override;
    void SetDefaultFromText(const std::u16string& text) override;
    int32_t GetDatatype() const override;
    int32_t GetFieldDatatype(int32_t field) const override;

    // The value of (voice, program; -1 current); the type's zero value when there is none.
    T GetValue(int32_t voice = 0, int32_t program = -1) const;
    // Stores the value for voice 0 in the program (SetValueForProgram).
    void SetValue(const T& value, int32_t program = -1);
    const T& GetDefault() const { return default_; }
    MetaData& GetMetaData() { return metadata_; }
    const MetaData& GetMetaData() const { return metadata_; }

    // The value's bytes as stored.
    static std::vector<uint8_t> ToBytes(const T& value);
    static T FromBytes(const uint8_t* data, std::size_t size);

protected:
    bool ReadTypedField(int32_t field, std::vector<uint8_t>& out) const override;
    void WriteTypedField(int32_t field, const void* data, int32_t size) override;
    void SerializeTyped(CArchive& ar) override;
    bool FitValue(const void*& data, int32_t& size, uint8_t (&scratch)[8]) const override;

private:
    T default_{};
    MetaData metadata_;
};

using PatchParameterEnum = PatchParameter<int32_t, MetaData_enum>;
using PatchParameterText = PatchParameter<std::u16string, MetaData_filename>;
using PatchParameterBool = PatchParameter<bool, MetaData_none>;
using PatchParameterFloat = PatchParameter<float, MetaData_ranged<float>>;
using PatchParameterInt = PatchParameter<int32_t, MetaData_ranged<int32_t>>;
using PatchParameterBlob = PatchParameter<MpBlob, MetaData_none>;

extern template class PatchParameter<int32_t, MetaData_enum>;
extern template class PatchParameter<std::u16string, MetaData_filename>;
extern template class PatchParameter<bool, MetaData_none>;
extern template class PatchParameter<float, MetaData_ranged<float>>;
extern template class PatchParameter<int32_t, MetaData_ranged<int32_t>>;
extern template class PatchParameter<MpBlob, MetaData_none>;
