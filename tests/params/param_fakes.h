/*
 * Lets the parameter model run with no document, plug-in or audio engine around it. A test sets
 * public fields to choose what the fakes answer, makes its calls on the model, then reads the
 * counters and lists the fakes filled. The fakes do not call one another, except that a module
 * asks its parent for the front of its path. The functions at the end build the byte images that
 * tests compare with recorded changes or feed in as messages.
 */
#pragma once
// Small stand-ins for the parameter model's surroundings: modules and containers (also
// archive objects, so project records can refer to them), the plug-in, the audio-side
// message sink and a GUI client that records what it hears.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "document/values/IGuiHost.h"
#include "engine/HandleRegistry.h"
#include "params/ParameterMessages.h"
#include "params/byte_streams.h"
#include "params/patch_container_link.h"
#include "platform/archive/CObject.h"

// Acts as a module or as a container, depending on who points to it. It owns none of its pointers:
// parent, registry and plugs must outlive their use here.
class FakeModule : public CObject, public patch_container_link {
    TL_DECLARE_SERIAL(FakeModule)

public:
    FakeModule() = default;
    FakeModule(int32_t handle, std::u16string name, patch_container_link* parent = nullptr)
        : handle(handle), name(std::move(name)), parent(parent) {}
    // Nothing is stored, so an object header alone is a complete module record, and a loaded
    // module keeps the defaults below: handle 1, name `Module`.
    void Serialize(CArchive&) override {}

    int32_t GetModuleHandle() const override { return handle; }
    // Climbs to the root first: `Osc` inside `Synth` gives `/Synth/Osc`. The parent chain must not
    // loop.
    std::u16string GetModulePath() const override {
        return (parent != nullptr ? parent->GetModulePath() : std::u16string()) + u"/" + name;
    }
    patch_container_link* GetParentContainer() const override { return parent; }
    int32_t GetSdkGeneration() const override { return generation; }
    bool IsIgnoringProgramChange() const override { return ignore_program_change; }
    bool IgnoresProgramChanges() const override { return keeps_one_value; }
    void NotifyProgramChanged() override { ++program_changed; }
    void OnProgramCommand(int32_t command) override { commands.push_back(command); }
    HandleRegistry* GetHandleRegistry() const override { return registry; }
    // Compares addresses, not contents.
    bool HoldsDocumentPlug(const CObject* plug) const override {
        for (const CObject* p : plugs)
            if (p == plug) return true;
        return false;
    }

    int32_t handle = 1;
    std::u16string name = u"Module";
    patch_container_link* parent = nullptr;
    int32_t generation = 0;
    bool ignore_program_change = false;  // as a container
    bool keeps_one_value = false;        // as a module ("Ignore Program Change")
    int program_changed = 0;
    std::vector<int32_t> commands;
    HandleRegistry* registry = nullptr;
    std::vector<const CObject*> plugs;  // the document plugs it holds
};

// The -1 in current_program shows that no program has been set yet; in selected_program it stands
// for a host with no selection, until a test fills it in.
struct FakePlugin : patch_plugin_link {
    void SetCurrentProgram(int32_t program) override { current_program = program; }
    void UpdateDisplay() override { ++display_updates; }
    void NotifyHostParameterChange(int32_t index, float value) override { reports.push_back({index, value}); }
    void OpenAssignControllerDialog(PatchParameter_base*) override { ++dialogs; }
    int32_t SelectedProgram() override { return selected_program; }

    int32_t current_program = -1;
    int32_t selected_program = -1;
    int display_updates = 0;
    int dialogs = 0;
    std::vector<std::pair<int32_t, float>> reports;
};

// Records each message as "id:detail".
struct FakeSink : patch_message_sink {
    void SendProgram(int32_t p) override { log.push_back("setp:" + std::to_string(p)); }
    void SendMidiChannel(int32_t c) override { log.push_back("setc:" + std::to_string(c)); }
    void SendVoiceAllocationMode(int32_t m) override { log.push_back("mono:" + std::to_string(m)); }
    // Program 5, voice 0, flag 1 is logged as `ppc:5,0,1`; to_string prints the flag as a number,
    // not as a character. The parameter itself is not logged.
    void SendParameterValue(PatchParameter_base*, int32_t program, int32_t voice, uint8_t flag) override {
        log.push_back("ppc:" + std::to_string(program) + "," + std::to_string(voice) + "," +
                      std::to_string(flag));
    }
    void SendAutomationId(PatchParameter_base*) override { log.push_back("CCID"); }
    void SendAutomationSysex(PatchParameter_base*) override { log.push_back("CCSX"); }
    void SendMetaData(PatchParameter_base*) override { log.push_back("meta"); }

    std::vector<std::string> log;
};

struct RecordingClient : IPluginGui {
    struct change {
        int32_t handle;
        int32_t field;
        int32_t voice;
        std::vector<uint8_t> bytes;
    };
    // Copies the block, so the record does not depend on how long the caller keeps it. A null
    // block is recorded as no bytes, the same as an empty one.
    int32_t OnParameterChanged(int32_t handle, int32_t field, int32_t voice, const void* block,
                               int32_t size) override {
        const auto* p = static_cast<const uint8_t*>(block);
        changes.push_back({handle, field, voice,
                           p != nullptr ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>{}});
        return 0;
    }
    std::vector<int32_t> fields() const {
        std::vector<int32_t> out;
        for (const auto& c : changes) out.push_back(c.field);
        return out;
    }
    std::vector<change> changes;
};

// Copies the object's memory as it lies, so T must be trivially copyable.
template <class T>
std::vector<uint8_t> BytesOf(const T& value) {
    std::vector<uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}
// Takes the characters without length or terminator: `Pad` gives 6 bytes. Pass a std::u16string,
// not a bare literal: a literal would match the template above and bring its terminator along.
inline std::vector<uint8_t> BytesOf(const std::u16string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    return std::vector<uint8_t>(p, p + 2 * text.size());
}

// The payload of an audio-side report ("ppc" to the GUI) of a float parameter: `value` held
// by (voice 0, `program`), written after the audio side had read `read` of the GUI's values;
// `with_read` false leaves that count out, as frames without it are.
inline std::vector<uint8_t> AudioReport(int32_t program, float value, uint32_t read, bool with_read = true) {
    byte_output_stream out;
    const uint8_t flag = ParameterMessages::kFlagReportToHost;
    out.Write(&flag, 1);
    ParameterMessages::WriteValueToGuiRecord(out, 0, program, false, &value, 4);
    ParameterMessages::WriteValueToGuiEnd(out, read);
    // WriteValueToGuiEnd puts the count last, so cutting four bytes removes it and leaves the
    // value record whole.
    if (!with_read) out.data.resize(out.data.size() - 4);
    return out.data;
}
