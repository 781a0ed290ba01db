#pragma once
// The voices of a container and the allocation of voices to notes.
//
// A Voice is one instance of a container's per-voice modules with its voice controller (the
// module with flag 0x20 that turns notes into control signals). VoiceList owns the voices and
// the key state; ug_container derives from it.
//
// Threads: construction, module membership, voice assignment and cloning run on the GUI thread
// while audio is stopped (the graph build). Everything under "Run time" runs on the audio
// thread inside module event handling; none of it allocates (events come from the master's
// pool, all arrays are fixed).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/flat_pointer_map.h"

class ug_base;
class ug_container;
class TlAudioMaster;
class dsp_patch_manager;

// Module flag of a voice controller.
inline constexpr uint32_t kVoiceControllerFlag = 0x20;

// Receiver of the per-voice "VoiceActive", "VoiceId" and "Gate" values (the container's patch
// parameter setter implements it). Audio thread.
class voice_parameter_target {
public:
    virtual ~voice_parameter_target() = default;
    virtual void SetVoiceActive(int64_t time, int32_t voice, float value) = 0;
    virtual void SetVoiceId(int64_t time, int32_t voice, int32_t key) = 0;
    virtual void SetVoiceGate(int64_t time, int32_t voice, float value) = 0;
};

// Voice allocation modes: low byte the mode, high byte the mono priority.
namespace voice_mode {
inline constexpr int32_t kSoftSteal = 0, kHardSteal = 1, kOverlap = 2, kMono = 4;
inline constexpr int32_t kLowest = 1, kHighest = 2, kLast = 3;
inline constexpr int32_t Mono(int32_t priority) {
    return priority * 256 + kMono;
}
inline constexpr bool IsMono(int32_t mode) {
    return (mode & 0xFF) >= kMono;
}
}  // namespace voice_mode

// (source module, clone) pairs kept while one voice is cloned into another.
class CUGLookupList {
public:
    // A module entered again keeps its first clone.
    void Add(ug_base* module, ug_base* clone) { clones_.Insert(module, clone); }
    // A shared module (no flag 0x4) maps to itself; a per-voice one to its clone, or null.
    // Looked up, not searched: a voice of 20,000 modules is cloned in linear time.
    ug_base* FindClone(ug_base* module) const;

private:
    flat_pointer_map<ug_base*> clones_;
};

class Voice {
public:
    static constexpr int64_t kHeld = std::numeric_limits<int64_t>::max();
    enum : int32_t { kFree = 0, kPlaying = 1, kReleased = 2 };

    Voice(ug_container* owner, int32_t number, TlAudioMaster* master);

    // Run time.
    void Start(int64_t time, int32_t key);
    void NoteOff(int64_t time, int32_t key);
    void Suspend(int64_t time);
    void Deactivate(int64_t time);

    // Build time.
    void PropagatePolyphony();
    void InsertVoiceMonitor(bool relaxed = false);
    void CloneFrom(Voice* source, CUGLookupList* lookup = nullptr);
    ug_base* FindPatchAutomator() const;
    ug_base* FindModuleWithFlag(uint32_t flag) const;

    std::vector<ug_base*> modules;  // owned by the VoiceList
    ug_base* controller = nullptr;
    int64_t release_time = 0;  // kHeld while the key is down; 0: never played or free
    int64_t start_time = 0;
    int16_t key = 0;
    int32_t state = kPlaying;
    int32_t number = 0;
    bool active = false;
    bool pedal_sustained = false;
    TlAudioMaster* master = nullptr;
    ug_container* owner = nullptr;
};

class VoiceList {
public:
    static constexpr int32_t kMaxPolyphony = 128;
    static constexpr int32_t kMaxReserve = 32;

    VoiceList();
    virtual ~VoiceList();
    VoiceList(const VoiceList&) = delete;
    VoiceList& operator=(const VoiceList&) = delete;

    // ---- Build time. ----
    void SetPolyphony(int32_t n);
    void SetPolyphonyReserve(int32_t n);
    int32_t Polyphony() const { return polyphony; }
    int32_t Reserve() const { return reserve; }
    void AssignModulesToVoices();
    // Every module of every voice; a container's contents come before the container.
    void CollectModules(std::vector<ug_base*>& list) const;
    void OpenVoices(TlAudioMaster* master);
    void CloseVoices();
    int32_t VoiceCount() const { return static_cast<int32_t>(voices.size()); }
    Voice* VoiceAt(int32_t index) const {
        return index >= 0 && index < VoiceCount() ? voices[static_cast<std::size_t>(index)] : nullptr;
    }

    // ---- Run time (audio thread). ----
    Voice* NoteOn(int64_t time, int32_t key, int32_t velocity, int32_t mode, int32_t voice_index);
    void KeyUp(int64_t time, int32_t key, float velocity, bool mono, int32_t priority);
    int32_t NoteOff(int64_t time, int32_t key, int32_t velocity);
    void ReleaseKey(int64_t time, int32_t key, int32_t mode);
    void ReleaseVoicesOfNote(int64_t time, int32_t key);
    void StartPendingNotes(int64_t time);
    void SetHoldPedal(int64_t time, bool down);
    // Forgets every held and waiting key (all notes off): mono note priority no longer
    // returns to a key that was down, and no waiting note starts later.
    void ClearKeysDown(int64_t time);
    void SendPolyAftertouch(int64_t time, int32_t key, int32_t value);
    void SendTuningToVoices(int64_t time, int32_t key, int32_t value);
    void SendProgramChangeToVoices(ug_container* patch_owner, int32_t program);
    void SendValueToVoiceOfNote(int64_t time, int32_t handle, int32_t key, int32_t plug_index, int32_t size,
                                const void* data);
    Voice* FindVoiceOfNote(int32_t key) const;
    void ClearNoteOfController(ug_base* controller);
    Voice* AllocateVoice(int64_t time, int32_t key, int32_t mode);
    bool HasPendingNotes() const;
    int32_t PendingVelocity(int32_t key) const { return ValidKey(key) ? pending_velocity[key] : 0; }
    bool IsKeyDown(int32_t key) const { return ValidKey(key) && key_down[key] != 0; }
    int32_t LastKey() const { return last_key; }
    // Semitones x 16384 (equal temperament until a tuning is set).
    int32_t GetNoteTuning(int32_t key) const { return ValidKey(key) ? tuning[key] : 0; }
    void SetNoteTuning(int32_t key, int32_t value) {
        if (ValidKey(key)) tuning[key] = value;
    }

    // The receiver of "VoiceActive"/"VoiceId"/"Gate" (null: none). Set at build time.
    virtual voice_parameter_target* VoiceParameters() { return nullptr; }
    // The module that receives event 19 when no controller takes it (the parameter setter).
    virtual ug_base* PendingNoteReceiver() { return nullptr; }

    std::vector<Voice*> voices;  // owned
    dsp_patch_manager* patch_manager = nullptr;

    // Link to the patch side: a voice started (time, key, voice was not playing, retrigger).
    // Set once at start-up; null means no per-voice parameters are sent.
    static void (*update_voice_parameters)(dsp_patch_manager* manager, int64_t time, int32_t key,
                                           bool was_not_playing, bool retrigger);

protected:
    void DeleteVoices();
    Voice* AppendVoice();
    virtual ug_container* AsContainer() = 0;

private:
    static bool ValidKey(int32_t key) { return key >= 0 && key < 128; }
    void PushKey(int32_t key);
    // Pops the top of the note stack until a key that is down; -1 when none.
    int32_t PopToHeldKey();
    void StealVoice(Voice* v, int64_t time);
    void StartVoice(Voice* v, int64_t time, int32_t key, int32_t velocity, bool retrigger);
    void SetVoiceValues(Voice* v, int64_t time, float active, float gate);

    int32_t tuning[128];
    int16_t polyphony = 8;
    int32_t last_key = -1;
    uint8_t key_down[128] = {};
    uint8_t pending_velocity[128] = {};
    uint8_t note_stack[16];
    int32_t stack_index = -1;
    int32_t round_robin = 0;
    int32_t reserve = 3;
    uint8_t velocity[128] = {};
    bool hold_pedal = false;
};
