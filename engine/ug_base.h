#pragma once
// The base of every DSP module.
//
// A ug_base is an EventProcessor that owns its plugs and runs its current process routine
// between timed events (RunBlock). Threads: everything runs on the audio thread except the
// build (GUI thread, audio stopped) and PostNotify, which the GUI thread calls.
//
// The process routine is a member pointer chosen by the module itself when its inputs
// change state (stopped, static, streaming); RunBlock reads it before every call, so a
// routine chosen by an event handler takes effect at that sample.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EventProcessor.h"
#include "platform/ArenaAllocated.h"

class UPlug;
class ug_container;
class CUG;
class CUGLookupList;
class InterfaceObject;
class dsp_patch_manager;
class Voice;
class Module_Info;
class ULookup;
class ULookup_Integer;

class ug_base;
using process_routine = void (ug_base::*)(int32_t start, int32_t count);
using call_routine = void (ug_base::*)();

// Whether a process routine may be called as a plain function taking the module. On x86-64
// (the Itanium C++ ABI) a member pointer is the function's address and an adjustment of the
// object pointer, and a member function receives the object as its first argument, as a plain
// function receives its first parameter; a routine that is not virtual and needs no adjustment
// can then be called through its address alone. Not under Clang's sanitizers: their function
// type check would take such a call for a mismatch.
#if defined(__x86_64__) && defined(__GNUC__)
#define TL_DIRECT_ROUTINES 1
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef TL_DIRECT_ROUTINES
#define TL_DIRECT_ROUTINES 0
#endif
#endif
#else
#define TL_DIRECT_ROUTINES 0
#endif

// A module's current process routine, kept with the plain function that runs it: the
// routine's own address when it can be called directly (see TL_DIRECT_ROUTINES), else a small
// function that calls it through the member pointer. Both are written together on every
// assignment, so the run loop's call (one load and an indirect call, without taking the member
// pointer apart) always runs the routine last chosen. Reads as the member pointer it holds.
class process_slot {
public:
    using direct_routine = void (*)(ug_base* module, int32_t start, int32_t count);

    process_slot(process_routine routine) { *this = routine; }  // NOLINT: converts on purpose
    process_slot& operator=(process_routine routine) {
        routine_ = routine;
        direct_ = &CallThroughMember;
#if TL_DIRECT_ROUTINES
        struct member_pointer {
            uintptr_t address;
            ptrdiff_t adjustment;
        } raw;
        static_assert(sizeof raw == sizeof routine, "member pointers are two words on this ABI");
        std::memcpy(&raw, &routine, sizeof raw);
        // The low bit set marks a virtual routine (the address is then a vtable offset).
        if (raw.address != 0 && (raw.address & 1) == 0 && raw.adjustment == 0)
            direct_ = reinterpret_cast<direct_routine>(raw.address);
#endif
        return *this;
    }
    operator process_routine() const { return routine_; }  // NOLINT: reads as the pointer
    friend bool operator==(const process_slot& a, process_routine b) { return a.routine_ == b; }

    // Runs the routine on `module` (the module that owns this slot).
    void Run(ug_base* module, int32_t start, int32_t count) const { direct_(module, start, count); }

private:
    static void CallThroughMember(ug_base* module, int32_t start, int32_t count);

    // The function first: it is what the run loop reads, on the module's hot cache line.
    direct_routine direct_;
    process_routine routine_;
};

// Modules made during a graph build are carved from the build's arena (see ObjectArena), each
// starting on a cache line; others come from the heap through the same calls.
class ug_base : public EventProcessor, public ArenaAllocated<ObjectArena::Use::graph, 64> {
public:
    // Module flags (the EventProcessor flags word).
    static constexpr uint32_t kIoModule = 0x1;
    static constexpr uint32_t kTakesVoiceSignals = 0x2;
    static constexpr uint32_t kPerVoice = 0x4;
    static constexpr uint32_t kPolyUpstream = 0x8;
    static constexpr uint32_t kPolyDownstream = 0x10;
    static constexpr uint32_t kPolyphonyBarrier = 0x40;
    static constexpr uint32_t kSuspended = 0x80;
    static constexpr uint32_t kOpen = 0x100;
    static constexpr uint32_t kNeverSuspend = 0x200;
    static constexpr uint32_t kVoiceMuteFourthPin = 0x400;
    static constexpr uint32_t kDocumentFlag = 0x1000;
    static constexpr uint32_t kRaisedOrder = 0x2000;
    static constexpr uint32_t kStarMarked = 0x4000;
    static constexpr uint32_t kParameterWatcher = 0x80000;
    static constexpr uint32_t kClonableVoiceController = 0x100000;
    static constexpr uint32_t kVoiceMute = 0x200000;
    // Output blocks shared between modules (TlAudioMaster::ShareOutputBlocks). A module type
    // sets kSharesOutputBlocks when, while it streams, it writes every sample of its audio
    // outputs in every pass, and it leaves the shared blocks (UseSharedOutputBlocks(false))
    // before it writes a value to hold or sleeps; an output that has no block of its own
    // (UPlug::HasNoOwnBlock) stays in the shared block, where its module writes the value it
    // holds in every pass until it sleeps. A module type sets kReadsInputsInRun when it reads
    // its audio inputs only while it runs, through their plugs and buffer members, and the
    // value of a static input whose source has no block of its own
    // (UPlug::SourceHasNoOwnBlock) only in the pass of that input's own state change.
    static constexpr uint32_t kSharesOutputBlocks = 0x400000;
    static constexpr uint32_t kReadsInputsInRun = 0x800000;
    // Set while the module asks for the shared blocks (the last UseSharedOutputBlocks).
    static constexpr uint32_t kStreamsShared = 0x1000000;
    // Its Open failed (OpenOrSilence): it stays in the run list doing nothing, and the events
    // sent to it are dropped unhandled, since its own state may be half made.
    static constexpr uint32_t kStartFailed = 0x2000000;
    // Only the clone master reads the MIDI of its inputs (the note sources, whose clone master
    // drives the voice allocator for every clone): MIDI is queued for the clone master alone,
    // not once per voice, so a burst of notes takes one event per message, not one per voice.
    static constexpr uint32_t kMidiInCloneMasterOnly = 0x4000000;

    ug_base();
    ~ug_base() override;

    // ---- Virtual operations, in slot order (continuing EventProcessor's). ----
    void OnMessage(int32_t id, my_input_stream* stream) override;
    // (ScheduleIfPending: EventProcessor's.)
    // Final: the master's run loop does RunBlock's event-free case itself (one call of the
    // process routine), so an override would be skipped on most stretches.
    void RunBlock(int32_t start, int32_t count) final;
    void OnUiNotify(int32_t type, int32_t argument) override;
    void HandleEvent(TessaLoomEvent* e) override;
    virtual ug_base* Create() { return nullptr; }
    virtual ug_base* CloneForVoice(CUGLookupList* clones);
    virtual void ProgramChange(int64_t time, int32_t program);
    virtual void Suspend();
    virtual void Resume();
    // A pin event changed an input's state. `plug` is the receiving input plug (never null);
    // its first connection, when it has one, names the source.
    virtual void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state);
    virtual void ListInterface(std::vector<InterfaceObject*>& descriptions);
    virtual void Open();
    virtual void Close();
    // [gui] Open, or, when it throws, leaves the module silent (kStartFailed) with a message
    // naming it, and tells the master so the next start builds the graph again. One module
    // that cannot start never stops the others.
    void OpenOrSilence();
    // [any] Its own work (a message, an event) threw `error`: it stays silent like a module
    // that could not start, with a message naming it, and the master is told.
    void StopAfterError(std::exception_ptr error);
    virtual void HandleGuiMessage(int32_t id, my_input_stream* stream);
    virtual bool HasPolyphonicInput();
    virtual void MarkPolyphonicDownstream();
    virtual void MarkPolyphonicUpstream();
    virtual void SetVoiceIdDownstream(int32_t id);
    virtual void SetVoiceIdUpstream(int32_t id);
    virtual void SetupAudioBuffers();
    virtual void BindPinVariable(int32_t pin_id, UPlug* plug);
    virtual void ReconnectClone(ug_base* source, CUGLookupList* clones);
    virtual void SelectChannelPreset(int32_t a, int32_t b);
    virtual dsp_patch_manager* GetPatchManager();
    virtual bool CanSleep();
    // The module as a container, or null: the graph walks ask this of every module, which a
    // dynamic_cast answers far more slowly.
    virtual ug_container* AsContainer() { return nullptr; }

    // ---- Plugs. ----
    void AddPlug(UPlug* plug);
    UPlug* GetPlug(int32_t index) const;  // out of range: throws std::invalid_argument
    int32_t PlugCount() const { return static_cast<int32_t>(plugs.size()); }
    UPlug* FindPlugByPinId(int32_t pin_id) const;
    UPlug* FindPlugByName(const std::u16string& name);
    void SetupAllPlugStorage();

    // ---- Values and events. ----
    void QueuePinEvent(int64_t time, int32_t plug_index, int32_t datatype, const void* data1, int32_t size1,
                       const void* data2 = nullptr, int32_t size2 = 0);
    void SendPinValue(int64_t time, UPlug* output);
    void SendChangedOutputs();
    void ApplyPinValueEvent(const TessaLoomEvent* e);
    void AddCallEvent(int64_t time, call_routine routine);

    // ---- Process routines and sleeping. ----
    void ProcessNothing(int32_t start, int32_t count);
    // Writes silence to every audio output (a module stopped after an error while running:
    // its blocks may be shared, so it must write them in every pass).
    void ProcessSilence(int32_t start, int32_t count);
    void SleepWhenIdle(int32_t start, int32_t count);
    void GoToSleep();
    void ResetSleepCountdown();
    // Moves the audio outputs that have a shared block into it (on) or back into their own
    // blocks (off), carrying the samples of the current sub-block along and pointing the
    // readers' inputs at the block now written. Outputs without a shared block stay as they
    // are; one given a shared block later follows the last request. Audio thread, or the GUI
    // thread with the audio stopped; no allocation.
    void UseSharedOutputBlocks(bool on);
    // [gui] Gives the outputs awaiting their blocks (UPlug::kAwaitsBlock) their shared block
    // when the master gave them one, else a block of their own (TlAudioMaster::ShareOutputBlocks).
    void SettleOutputBlocks();
    template <class T>
    void SetProcessRoutine(void (T::*routine)(int32_t, int32_t)) {
        process_function = static_cast<process_routine>(routine);
    }

    // ---- Messages and services. ----
    void PostNotify(int32_t type, int32_t argument);  // GUI thread
    void SendRefresh();
    std::u16string GetDisplayName() const;
    void ShowMessage(const std::u16string& text, uint32_t message_box_flags = 0);
    float GetSampleRate() const;
    // The shared 8-tap windowed-sinc kernel of the sample players: 33 rows of 8 floats (taps
    // at frames -3..+4) for the phases k/32, row 32 being row 0 moved one tap, plus one guard
    // value; each row sums to 1. Built once per process on first use (thread-safe), then only
    // read. Call it where the module opens, not on the audio thread.
    static const float* GetSincInterpolationTable();
    int32_t GetBlockPosition() const;
    int32_t SubBlockSize() const;
    // Shared lookup tables of the plug-in instance, by exact name (see LookupTableRegistry):
    // the first request of a name makes an empty table; a request with another key than the
    // table was last asked with clears its built flag, so the caller refills it in place.
    // The caller fills a table whose `built` is false (SetSize, values, built = true).
    // Key: the sample rate truncated to int32 for rate-dependent tables, -1 for the others.
    // Call from Open (graph build, audio stopped). Needs the module's master; throws
    // std::logic_error when the name is registered with the other value type.
    void GetSharedFloatTable(std::u16string_view name, ULookup*& table, int32_t key);
    void GetSharedIntegerTable(std::u16string_view name, ULookup_Integer*& table, int32_t key);
    ug_container* GetParentContainer() const { return container; }
    ug_base* GetCloneMaster() const { return clone_master; }
    // Whether the host says it renders offline (audioMasterGetCurrentProcessLevel): then nobody
    // waits for a block but the render, and a module may do at once what it leaves to a worker
    // thread in real time.
    bool HostRendersOffline() const;
    void SetPerVoice(bool on);
    bool IsStarMarked() const { return (flags & kStarMarked) != 0; }
    bool IsSuspended() const { return (flags & kSuspended) != 0; }
    // Sets the container and the module view of it (ug_container is a ug_base, but its
    // layout puts another base first, so the module pointer is kept beside it).
    void SetParentContainer(ug_container* c, ug_base* c_as_module) {
        container = c;
        container_module = c_as_module;
    }
    void AttachClone(ug_base* clone);

    // ---- Graph building (GUI thread, audio stopped; ug_base_graph.cpp). ----
    void CreatePlugsFromModuleInfo(Module_Info* info);
    void CreatePlugsFromDescriptions();
    void CopyPlugsFrom(ug_base* module);
    // Plugs, handle and document link of a module made from the document (document/ug_base_document.cpp).
    // The master is the one of the build running on this thread (BuildMasterScope).
    void CreatePlugsFromDocumentObject(CUG* module);
    // The document module's pin values into the plugs; host-connect pins join their host
    // control instead.
    void ApplyDocumentPinValues();
    // The module fed by the first connected output plug, or null.
    ug_base* GetFirstFedModule() const;
    void MarkPerVoiceIfPolyphonic();
    void InsertVoiceMutes();

    // ---- Fields. ----
    // First, so that the function the run loop calls shares a cache line with the run loop's
    // fields of EventProcessor (see there).
    process_slot process_function{&ug_base::ProcessNothing};
    int32_t voice_id = -1;
    std::vector<UPlug*> plugs;  // owned; index == pin index
    ug_container* container = nullptr;
    ug_base* container_module = nullptr;
    ug_container* patch_owner = nullptr;
    ug_base* clone_master = this;
    ug_base* next_clone = nullptr;
    process_routine saved_process_function = &ug_base::ProcessNothing;
    int32_t sleep_countdown = 0;
    CUG* document_object = nullptr;

    // Links to services whose owners live elsewhere. Each is set once by the owning code at
    // start-up (GUI thread); null means the service is missing and the base does nothing.
    struct services {
        // Display name of a module's document object.
        std::u16string (*document_name)(const CUG*) = nullptr;
        // The refresh-pending byte of a document object (shared GUI/audio byte).
        unsigned char* (*refresh_pending)(CUG*) = nullptr;
        // Event types 1 (UET_SUSPEND) and 23 (UET_DEACTIVATE_VOICE): the voice handling.
        void (*voice_event)(ug_base& module, const TessaLoomEvent& e) = nullptr;
        // Name of a pin description (for FindPlugByName).
        std::u16string (*description_name)(const InterfaceObject*) = nullptr;
    };
    static services& Services();

private:
    // RunBlock for a stretch with at least one event due before its end (ug_base.cpp).
    void RunBlockWithEvents(int32_t start, int32_t count);
};

// Not checked by the sanitizer's object type test: for a routine of a class that has ug_base
// as a later base, it tests the object pointer after the member pointer's adjustment (the
// routine's own class) against ug_base and reports a valid call.
#if defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
inline void process_slot::CallThroughMember(ug_base* module, int32_t start, int32_t count) {
    (module->*(module->process_function.routine_))(start, count);
}

// Queues the value on every connection of an output plug (the receiving plug's index and
// datatype). Audio thread.
void SendValueToConnections(int64_t time, UPlug* output, int32_t size, const void* data);

// Message id of a value text carried from the GUI thread to a running module: payload
// int32 plug index, then the text (int32 count, UTF-16 units).
int32_t PlugTextMessageId();

// True when the processor supports SSE (always on x86-64; kept for modules that ask).
bool CpuSupportsSse();
// x87 control words have no counterpart on x86-64 SSE code: float-to-integer
// conversions that must round down use std::floor. Kept so start-up code has one call.
void InitFpuControlWords();
