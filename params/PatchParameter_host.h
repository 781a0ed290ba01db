#pragma once
// Host parameters: patch parameters that stand for program state of the manager or its
// container (current program, its name, the list of names, MIDI channel, program commands,
// voice allocation mode) instead of storing values. They have no storage, no audio twin and
// no persistence id of their own (-1), and a normalised value of 0. Projects know three of
// them by the ids 25 (Program), 26 (Program Name) and 27 (Program Names List), under which
// they are stored; the others cannot be. GUI thread only.

#include <cstdint>
#include <string>

#include "document/values/MetaData.h"
#include "params/PatchParameter_base.h"

template <class T, class MetaData>
class PatchParameter_host : public PatchParameter_base {
public:
    PatchParameter_host() = default;

    bool HasAudioTwin() const override { return false; }
    void WriteMetaData(my_output_stream&) override {}
    int32_t GetPersistId() const override { return -1; }
    int32_t GetAudioPersistId() const override { return -1; }
    void SetNormalized(float) override {}
    float GetNormalized() override { return 0.0f; }
    std::u16string GetValueText() override;
    void SetDefaultFromText(const std::u16string&) override {}
    // 8 (int) for the int and enum classes, 1 (text) for the text classes.
    int32_t GetDatatype() const override;
    int32_t GetFieldDatatype(int32_t field) const override;
    // No values of their own: nothing to allocate.
    void AllocateStorage(bool, int32_t = -1) override {}
    // FT_VALUE goes to SetHostValue; FT_SHORT_NAME and FT_DEFAULT are ignored; ranges, enum
    // list and file type go to the metadata. The manager is told afterwards. Other codes
    // behave as for every parameter.
    int32_t SetField(int32_t field, const void* data, int32_t size, int32_t voice, int32_t program) override;

    // Added operations.
    virtual int32_t HostQuery() { return 0; }
    virtual T GetHostValue() = 0;
    virtual void SetHostValue(const T& value) = 0;
    // The value for a "ppc" payload: the int32, or the text (count and code units).
    virtual void WriteHostValue(my_output_stream& stream);
    // "ppc" from the audio side: the flag byte, then one value in WriteHostValue's form, given
    // to SetHostValue while the updating-from-audio flag is set. Other messages as for every
    // parameter.
    void OnMessage(int32_t id, my_input_stream& stream) override;

    MetaData& GetMetaData() { return metadata_; }

protected:
    bool ReadField(int32_t field, int32_t voice, int32_t program, std::vector<uint8_t>& out) override;
    bool ReadTypedField(int32_t field, std::vector<uint8_t>& out) const override;
    void WriteTypedField(int32_t field, const void* data, int32_t size) override;
    void SerializeTyped(CArchive& ar) override;

    MetaData metadata_;
};

extern template class PatchParameter_host<int32_t, MetaData_ranged<int32_t>>;
extern template class PatchParameter_host<std::u16string, MetaData_filename>;
extern template class PatchParameter_host<int32_t, MetaData_enum>;

// "Program", int 0..127: the manager's current program.
class PatchParameter_host_Program : public PatchParameter_host<int32_t, MetaData_ranged<int32_t>> {
public:
    PatchParameter_host_Program();
    int32_t GetProjectPersistId() const override { return 25; }
    int32_t GetHostValue() override;
    void SetHostValue(const int32_t& value) override;
    // Program (int)(x * 127), held to 0..127.
    void SetNormalized(float x) override;
    void OnProgramChange(int32_t program) override;
};

// "Program Name": the current program's name.
class PatchParameter_host_ProgramName : public PatchParameter_host<std::u16string, MetaData_filename> {
public:
    PatchParameter_host_ProgramName();
    int32_t GetProjectPersistId() const override { return 26; }
    std::u16string GetHostValue() override;
    void SetHostValue(const std::u16string& value) override;
    void OnProgramChange(int32_t program) override;
};

// "Program Names List": "1:name,2:name,...,N:name," (read only), N the programs the plug-in
// offers the host (128 without a plug-in).
class PatchParameter_host_ProgramNamesList : public PatchParameter_host<std::u16string, MetaData_filename> {
public:
    PatchParameter_host_ProgramNamesList();
    int32_t GetProjectPersistId() const override { return 27; }
    std::u16string GetHostValue() override;
    void SetHostValue(const std::u16string&) override {}
    void OnProgramChange(int32_t) override {}
};

// "Midi Channel In", int 0..16: the manager's MIDI channel ("setc" on a change).
class PatchParameter_host_MidiChannelIn : public PatchParameter_host<int32_t, MetaData_ranged<int32_t>> {
public:
    PatchParameter_host_MidiChannelIn();
    int32_t GetHostValue() override;
    void SetHostValue(const int32_t& value) override;
    void OnProgramChange(int32_t) override {}
};

// "Patch Commands": reads 0; a value runs the container's program command.
class PatchParameter_host_PatchCommands : public PatchParameter_host<int32_t, MetaData_enum> {
public:
    PatchParameter_host_PatchCommands();
    int32_t GetHostValue() override { return 0; }
    void SetHostValue(const int32_t& value) override;
    void OnProgramChange(int32_t) override {}
};

// "Voice Allocation Mode", int 0..10: the manager's mode ("mono" on a change).
class PatchParameter_host_VoiceAllocationMode
    : public PatchParameter_host<int32_t, MetaData_ranged<int32_t>> {
public:
    PatchParameter_host_VoiceAllocationMode();
    int32_t GetHostValue() override;
    void SetHostValue(const int32_t& value) override;
    void OnProgramChange(int32_t) override {}
};
