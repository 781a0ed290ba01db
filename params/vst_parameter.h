#pragma once
// The plug-in's VST parameter list: one entry per host-visible parameter, addressed by the
// host's index. Entries show the host a name, display text and label, hand the GUI side the
// host's values (TakeHostValue) and report parameter changes back as host automation.
//
// What the host reads and what the audio side plays of the host's values is not kept here but
// in the plug-in's HostValueRecord (see TlVst): the entries are the GUI side's end of it.
//
// Threads: every operation runs on the GUI thread, except PlayHostValue (the audio thread).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PatchParameter_base;
class TlAudioMaster;

// What the entries need of the plug-in object (TlVst implements it).
class vst_parameter_host {
public:
    virtual ~vst_parameter_host() = default;
    // The host callback (audioMasterAutomate is opcode 0, the value in `opt`).
    virtual intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) = 0;
    // Tells the host the parameter at `index` took `value` (audioMasterAutomate); a plug-in
    // with an editor brackets it as a gesture (see TlVst).
    virtual void ReportAutomation(int32_t index, float value) { CallHost(0, index, 0, nullptr, value); }
    // The GUI side changed the value of the entry at `index` in its current program (an edit,
    // a state it loaded): what the host reads follows.
    virtual void GuiValueChanged(int32_t /*index*/, float /*value*/) {}
};

class vst_parameter {
public:
    // The host callback opcode that reports an automated parameter.
    static constexpr int32_t kAudioMasterAutomate = 0;

    virtual ~vst_parameter() = default;

    virtual std::u16string GetName() = 0;
    virtual std::u16string GetDisplay() = 0;
    virtual std::u16string GetLabel() = 0;
    virtual bool IsAutomatable() = 0;
    // The second automation query; true in no entry. The host sees an entry as automatable
    // when IsAutomatable is true and this is false.
    virtual bool IsAutomationDisabled() { return false; }
    virtual bool IsPersistent() = 0;
    // Binds the entry to the plug-in under its VST index.
    virtual void Attach(vst_parameter_host* plugin, int32_t index) = 0;
    // The GUI side's normalised value in `program` (voice 0).
    virtual float GetNormalizedAt(int32_t /*program*/) { return 0.0f; }
    // True when the parameter keeps one value for every program.
    virtual bool IgnoresPrograms() { return false; }
    // The handle of the parameter, also its audio twin's (-1: none).
    virtual int32_t GetHandle() const { return -1; }
    // The host's value for `program`, taken into the GUI-side parameter: neither sent to the
    // audio side (which plays it from the record) nor reported back to the host.
    virtual void TakeHostValue(float /*x*/, int32_t /*program*/) {}
    // [audio] The host's value for `program` plays (when `program` is the one playing) and
    // stays there: the parameter's audio twin in `master` takes it.
    virtual void PlayHostValue(float /*x*/, int32_t /*program*/, TlAudioMaster* /*master*/) {}
    // The GUI-side parameter changed to the normalised value x: report it to the host when it
    // should be. Nothing in entries that do not stand for a parameter.
    virtual void ReportChange(float /*x*/) {}
};

// ---- Building the plug-in's list (the plug-in constructor, GUI thread). ----

// Appends a new param_info_new for every parameter, in the order given (the manager's map
// order), whose IsPrivate is false. Null entries are skipped.
void append_vst_parameters(const std::vector<PatchParameter_base*>& parameters,
                           std::vector<std::unique_ptr<vst_parameter>>& list);

// Orders the list as the host sees it: persistent entries first, then entries whose second
// automation query is false, then by name in UTF-16 code-unit order; equal entries keep
// their order. Then attaches each entry to the plug-in with its position.
void order_and_attach_vst_parameters(std::vector<std::unique_ptr<vst_parameter>>& list,
                                     vst_parameter_host* plugin);
