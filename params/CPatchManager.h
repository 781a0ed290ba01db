#pragma once
// The patch manager of a container with programs (GUI side): the current program, program
// names, MIDI input channel, voice allocation mode and every patch parameter of the modules
// inside the container (owned). It registers parameters as modules join the document, tells
// its GUI clients (IPluginGui) of every field change, reports normalised values to the VST
// host, and sends program state to the audio side. Serialisable (archive class
// "CPatchManager", schema 1). GUI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "document/values/IGuiHost.h"
#include "platform/archive/CObject.h"

class CClassRegistry;
class GuiPatchAutomator;
class IPlug;
class sdk2_patch_memory_mapper;
class HandleRegistry;
class PatchParameter_base;
class patch_container_link;
class patch_message_sink;
class patch_module_link;
class patch_plugin_link;
struct ModuleParameterDescription;
class CPatchManager;
class dsp_patch_manager;
class dsp_plugin_link;
class my_input_stream;
class ug_container;

// Walks a manager's parameters, yielding those whose owning module, or any container
// enclosing it, has the given handle.
class PmParameterIterator {
public:
    PmParameterIterator(CPatchManager* manager, int32_t module_handle);
    int32_t First();
    int32_t Next();
    int32_t IsDone(bool* done);
    int32_t Current(IGuiHostParameter** parameter);
    // Deletes the iterator.
    int32_t Release();

private:
    void SkipNonMatching();
    bool Matches(const PatchParameter_base* parameter) const;

    CPatchManager* manager_;
    int32_t module_handle_;
    std::multimap<patch_module_link*, PatchParameter_base*>::iterator it_;
};

class CPatchManager : public CObject, public IGuiHost {
    TL_DECLARE_SERIAL(CPatchManager)

public:
    using parameter_map = std::multimap<patch_module_link*, PatchParameter_base*>;
    static constexpr int32_t kInitialVoiceAllocationMode = 0x300;

    // The archive's form: the container is set later (SetContainer).
    CPatchManager();
    explicit CPatchManager(patch_container_link* container);
    CPatchManager(const CPatchManager&) = delete;
    CPatchManager& operator=(const CPatchManager&) = delete;
    // Unregisters and deletes every parameter.
    ~CPatchManager() override;

    // The project record, either way. Loading throws the archive's error on bad or short
    // data. Storing writes the current program, MIDI channel, voice allocation mode, the
    // program names held, then the persistent parameters (each its persistence id and record)
    // and the end of the list.
    void Serialize(CArchive& ar) override;

    // ---- IGuiHost ----
    int32_t AddGuiClient(IPluginGui* client) override;
    int32_t RemoveGuiClient(IPluginGui* client) override;
    int32_t GetParameter(int32_t handle, IGuiHostParameter** parameter) override;
    // A new iterator (the caller releases it).
    int32_t CreateParameterIterator(int32_t module_handle, PmParameterIterator** iterator);

    // ---- Links ----
    void SetContainer(patch_container_link* container) { container_ = container; }
    patch_container_link* GetContainer() const { return container_; }
    void SetPluginLink(patch_plugin_link* plugin) { plugin_ = plugin; }
    patch_plugin_link* GetPluginLink() const { return plugin_; }
    // Set while the container's DSP graph exists; null stops every message.
    void SetMessageSink(patch_message_sink* sink) { sink_ = sink; }
    patch_message_sink* GetMessageSink() const { return sink_; }

    // ---- Parameters ----
    // Enters every parameter into the registry (colliding handles are replaced).
    void RegisterParameterHandles(HandleRegistry* registry);
    // Finds (a loaded one) or makes the parameter of a module's description; null for a
    // datatype that has no parameter class.
    PatchParameter_base* RegisterParameter(patch_module_link* module,
                                           const ModuleParameterDescription& description);
    // Takes ownership; a handle that another object holds in the registry is replaced.
    void AddParameter(PatchParameter_base* parameter);
    PatchParameter_base* FindParameter(patch_module_link* module, int32_t parameter_id) const;
    // The GUI end of the parameters that panel widgets bind their pins to (made on first use;
    // it lives as long as the manager).
    GuiPatchAutomator& GetGuiPatchAutomator();
    // Removes (handle -2) and deletes the module's parameters with that id, or all with -1.
    void RemoveModuleParameters(patch_module_link* module, int32_t parameter_id = -1);
    // Deletes the parameters whose owning module is not in `modules` (a damaged project can
    // name as owner an object that no container holds, which goes when the load ends).
    // Parameters without an owner stay.
    void RemoveParametersOwnedOutside(const std::unordered_set<const patch_module_link*>& modules);
    PatchParameter_base* GetParameterByHandle(int32_t handle) const;
    PatchParameter_base* GetParameterByPlug(const void* plug) const;
    PatchParameter_base* GetModuleHostControl(patch_module_link* module, const std::u16string& name) const;
    // The parameter of a host control, made on first demand with `create` (null for names
    // the table lacks and for its reserved row).
    PatchParameter_base* FindHostControl(const std::u16string& name, bool create);
    void ClearConnectedPlugs();
    // Joins the patch memory of a GUI output plug declared in the SDK2 form (its value
    // object) to the field of `module`'s parameter that the plug carries, both ways, through
    // the panel adapter (made on first use). Nothing when the module has no such parameter
    // or the plug no value object of a bindable datatype.
    void MapSdk2PatchMemory(patch_module_link* module, IPlug* plug);
    const parameter_map& GetParameters() const { return parameters_; }
    parameter_map& GetParameters() { return parameters_; }

    // ---- Programs ----
    int32_t GetProgram() const { return program_; }
    // 0..127; other programs are ignored.
    void SetProgram(int32_t program);
    // The audio side changed the program (its "pat2"): taken over without sending it back.
    void SetProgramFromAudio(int32_t program);
    // True while a program change the audio side made is taken over.
    bool IsTakingProgramFromAudio() const { return program_from_dsp_; }
    // True while the parameters follow a program change (their values are the program's).
    bool IsChangingProgram() const { return changing_program_; }
    // The stored name, or "Patch %3d" of program + 1. -1 is the current program.
    std::u16string GetProgramName(int32_t program) const;
    // Programs outside 0..127 are ignored.
    void SetProgramName(int32_t program, const std::u16string& name);
    void CopyProgramToRange(int32_t first, int32_t last);
    int32_t GetMidiChannel() const { return midi_channel_; }
    // Stores the value and sends "setc".
    void SetMidiChannel(int32_t channel);
    int32_t GetVoiceAllocationMode() const { return voice_allocation_mode_; }
    // Stores the value and sends "mono".
    void SetVoiceAllocationMode(int32_t mode);

    // A field of a parameter changed: every GUI client in registration order, then the host
    // (the normalised value through the parameter's VST entry), unless the parameter is
    // private, has no entry, or the change came from the host.
    void OnFieldChanged(PatchParameter_base* parameter, int32_t field, int32_t voice, const void* data,
                        int32_t size);

    // ---- The audio side ----
    // Makes the container's audio-side manager (kept by `container`, see
    // dsp_patch_container_host) with this manager's program, MIDI channel and voice allocation
    // mode, and an audio twin for every parameter that has one, in map order. Build time (audio
    // stopped), after the container's modules exist. Answers the audio manager.
    dsp_patch_manager* CreateDspPatchManager(ug_container* container, dsp_plugin_link* plugin = nullptr);
    // A message from the audio side addressed to `handle`: a parameter's "ppc", "lern" or
    // "ppca", or "pat2" to the container (SetProgram). False when no parameter of this manager
    // and not the container has the handle.
    bool OnMessage(int32_t handle, int32_t id, my_input_stream& stream);

private:
    HandleRegistry* Registry() const;
    void StoreRecord(CArchive& ar);

    int32_t program_ = 0;
    // Set while the audio side's own program change is taken over: it is not sent back.
    bool program_from_dsp_ = false;
    bool changing_program_ = false;
    int32_t midi_channel_ = -1;
    std::map<int32_t, std::u16string> program_names_;
    parameter_map parameters_;  // owned
    patch_container_link* container_ = nullptr;
    std::vector<IPluginGui*> clients_;  // not owned
    int32_t voice_allocation_mode_ = kInitialVoiceAllocationMode;
    HandleRegistry* registry_ = nullptr;  // the registry the parameters were entered into
    patch_plugin_link* plugin_ = nullptr;
    patch_message_sink* sink_ = nullptr;
    // Declared last: destroyed first, while the parameters they reach still exist.
    std::unique_ptr<GuiPatchAutomator> panel_adapter_;
    std::vector<std::unique_ptr<sdk2_patch_memory_mapper>> patch_memory_;
};

// Registers the archive classes of the parameter model.
void RegisterPatchManagerClasses(CClassRegistry& registry);
