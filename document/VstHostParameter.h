#pragma once
// VstHostParameter: one of the five host parameters of a hosted plug-in module (handles 10000
// to 10004): its program, the program's name, the list of program names, the MIDI channel (0)
// and the program commands (1 copy dialog, 2 load fxp, 3 save fxp, 4 load fxb, 5 save fxb).
// GUI clients bind the module's program selector to them. Private, never automated. A write
// acts on the handle alone, whatever the field.
//
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "document/values/IGuiHost.h"

class Ctl_VST_Plugin;

class VstHostParameter final : public IGuiHostParameter {
public:
    static constexpr int32_t kProgram = 10000;
    static constexpr int32_t kProgramName = 10001;
    static constexpr int32_t kProgramNamesList = 10002;
    static constexpr int32_t kMidiChannelIn = 10003;
    static constexpr int32_t kPatchCommands = 10004;
    static constexpr int32_t kFirst = kProgram;
    static constexpr int32_t kLast = kPatchCommands;
    // The program commands, valued as the module's commands are numbered (2 load program,
    // 3 save program, 4 load bank, 5 save bank).
    static constexpr char16_t kCommandList[] = u"Load Inst=2,Save Inst,Load Bank,Save Bank";

    VstHostParameter(Ctl_VST_Plugin* owner, int32_t handle) : owner_(owner), handle_(handle) {}

    int32_t Release() override { return 0; }
    int32_t IsPolyphonic(bool* polyphonic) override;
    int32_t GetFieldType(int32_t field, int32_t* datatype) override;
    int32_t SetValueRaw(int32_t field, int32_t voice, const void* block, int32_t size) override;
    int32_t GetSize(int32_t field, int32_t voice, int32_t* size) override;
    int32_t GetValueRaw(int32_t field, int32_t voice, void** block) override;

    int32_t GetHandle() const { return handle_; }
    // "Program", "ProgramName", "ProgramNamesList", "MidiChannelIn" or "PatchCommands".
    std::u16string GetName() const;
    // The handle of a host parameter's name, or -1.
    static int32_t HandleOfName(const std::u16string& name);
    std::vector<uint8_t> FieldBytes(int32_t field, bool* known = nullptr);

private:
    Ctl_VST_Plugin* owner_;
    int32_t handle_;
};
