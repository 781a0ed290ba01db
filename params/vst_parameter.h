#pragma once
// The plug-in's VST parameter list: one entry per host-visible parameter, addressed by the
// host's index. Entries show the host a name, display text, label and normalised value, take
// host values on the GUI thread (SetFromHost) or on any other thread (QueueFromHost: the
// entry goes into the plug-in's host-parameter ring and is applied at the start of the next
// block the audio master runs, ApplyQueued), and report parameter changes back as host
// automation.
//
// Threads:
//   [gui]    Attach, SetFromHost, ReportChange, the text queries
//   [any]    GetValue, QueueFromHost, QueuePending (the host's calling thread)
//   [audio]  ApplyQueued (through host_parameter_entry::ApplyOnAudioThread)
// The value handed between threads is an atomic float; the queued flag is an atomic bool that
// ApplyQueued clears before it reads the value, so a value set while the entry is being
// applied queues the entry again instead of being lost.
//
// Lifetime: the plug-in owns its entries and the ring. A queued entry is referenced by the
// ring, which outlives every audio master: an entry still waiting when a master is deleted is
// applied by the next one, so its queued flag never stays set without the entry in the ring.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/TlAudioMaster.h"

class dsp_patch_manager;
class PatchParameter_base;

// What the entries need of the plug-in object (TlVst implements it).
class vst_parameter_host {
public:
    virtual ~vst_parameter_host() = default;
    // [gui] The host callback (audioMasterAutomate is opcode 0, the value in `opt`).
    virtual intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) = 0;
    // [audio] The main container's audio-side patch manager, or null while there is no graph.
    virtual dsp_patch_manager* GetMainDspPatchManager() = 0;
    // [audio] A program change numbered `stamp` was just applied: every entry whose latest
    // host value came later applies that value again, so that it wins over the program.
    virtual void ReapplyHostValuesAfter(uint64_t /*stamp*/, TlAudioMaster* /*master*/) {}
    // [gui] The number a change reported now belongs to: the host call (or the audio side's
    // program change) being carried out, else the next number of the ring.
    virtual uint64_t ReportStamp() { return 0; }
    // [gui] The number of the latest program change or state chunk the GUI side carried out
    // (a host call, or a program change the audio side made); 0: none.
    virtual uint64_t ProgramCallStamp() { return 0; }
    // [any] The program the host reads now, which a value it sets is for; -1: not known (the
    // value goes to the program the audio side plays when it applies it).
    virtual int32_t HostProgram() { return -1; }
    // [gui] Tells the host the parameter at `index` took `value` (audioMasterAutomate); a
    // plug-in with an editor brackets it as a gesture (see TlVst).
    virtual void ReportAutomation(int32_t index, float value) { CallHost(0, index, 0, nullptr, value); }
};

class vst_parameter : public host_parameter_entry {
public:
    // The host callback opcode that reports an automated parameter.
    static constexpr int32_t kAudioMasterAutomate = 0;

    ~vst_parameter() override = default;

    virtual std::u16string GetName() = 0;
    virtual std::u16string GetDisplay() = 0;
    virtual std::u16string GetLabel() = 0;
    // [any] The cached normalised value.
    virtual float GetValue() = 0;
    virtual bool IsAutomatable() = 0;
    // The second automation query; true in no entry. The host sees an entry as automatable
    // when IsAutomatable is true and this is false.
    virtual bool IsAutomationDisabled() { return false; }
    virtual bool IsPersistent() = 0;
    // [audio] Applies the queued value (the entry was taken from the ring).
    virtual void ApplyQueued(TlAudioMaster* master) = 0;
    // [gui] Binds the entry to the plug-in under its VST index.
    virtual void Attach(vst_parameter_host* plugin, int32_t index) = 0;
    // [gui] The host's value, applied at once; `stamp` numbers the call in the plug-in's ring.
    virtual void SetFromHost(float x, uint64_t stamp) = 0;
    // [any non-GUI] The host's value, applied by the audio thread at the next block. With no
    // ring the value is kept and QueuePending queues it later.
    virtual void QueueFromHost(float x, HostParameterRing* ring) = 0;
    // [gui] The GUI-side parameter changed to the normalised value x: report it to the host
    // when it should be. Nothing in entries that do not stand for a parameter.
    virtual void ReportChange(float /*x*/) {}

    // Queues a value that QueueFromHost kept while there was no ring. True when something
    // was queued.
    bool QueuePending(HostParameterRing* ring);

    // host_parameter_entry: the master drains its ring through this.
    void ApplyOnAudioThread(TlAudioMaster* master) override { ApplyQueued(master); }
    // [audio] Applies the entry's value again when the host set it after call `stamp`.
    virtual void ReapplyIfNewer(uint64_t /*stamp*/, TlAudioMaster* /*master*/) {}
    // [audio] The audio side plays another program since its change numbered `stamp`: the
    // value the host reads becomes that program's, unless the host set one later.
    virtual void TakeProgramValue(uint64_t /*stamp*/, TlAudioMaster* /*master*/) {}
    // [gui] The GUI side took the program change numbered `stamp` (its values are reported
    // already): what the host reads is the GUI side's value as of that change, also where
    // the value did not change, unless the host set a later one.
    virtual void ProgramTaken(uint64_t /*stamp*/) {}
    // [gui] The GUI side takes the host's latest value now, as the call that set it, when
    // nothing took its place since (no report, no program change the GUI side took later):
    // a value set away from the GUI thread that the audio side has not reported back yet, or
    // one that went into a program the GUI side has left. The call's number when the value
    // was sent on to the audio side, else 0.
    virtual uint64_t RetakeHostValue() { return 0; }

    bool IsQueued() const { return queued_.load(std::memory_order_acquire); }
    // The ring's number of the latest value queued (0: none).
    uint64_t Stamp() const { return stamp_.load(std::memory_order_acquire); }

protected:
    // Puts the entry into the ring unless it is there already, as the host's call numbered
    // `stamp` (0: the ring's next number). A full ring drops the push and clears the flag, so
    // that the next host value tries again.
    void Enqueue(HostParameterRing* ring, uint64_t stamp = 0);
    // Keeps the newer of `stamp` and the entry's number: two threads setting the entry at
    // once leave the later call's number, as they leave its value.
    void NoteStamp(uint64_t stamp);
    // ApplyQueued's first step: clears the queued flag (before the value is read).
    void ClearQueued() { queued_.store(false, std::memory_order_release); }
    void KeepPending() { pending_.store(true, std::memory_order_release); }

private:
    std::atomic<bool> queued_{false};
    std::atomic<bool> pending_{false};
    std::atomic<uint64_t> stamp_{0};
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
