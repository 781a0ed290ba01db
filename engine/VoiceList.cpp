/*
 * Gives notes to voices at run time and readies the voices for polyphony at build time. NoteOn
 * records the key, asks AllocateVoice for a voice and has StartVoice pass the note to its
 * controller; with no voice to give, the velocity is stored and StartPendingNotes tries again. A
 * voice's life is kept in state and release_time together: note-off sets the time, Deactivate or a
 * steal marks it kReleased, and Suspend puts its modules to sleep and frees it. When building,
 * PropagatePolyphony must mark the per-voice modules before CloneFrom copies them, since unmarked
 * modules are skipped.
 */
#include "engine/VoiceList.h"

#include <algorithm>
#include <cstring>

#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "registry/ModuleFactory.h"

void (*VoiceList::update_voice_parameters)(dsp_patch_manager*, int64_t, int32_t, bool, bool) = nullptr;

namespace {

// Lies outside the valid keys 0 to 127, so a stack slot holding it cannot be mistaken for a key.
constexpr uint8_t kEmptySlot = 0xFF;

bool IsPerVoice(const ug_base* m) {
    return (m->flags & ug_base::kPerVoice) != 0;
}

}  // namespace

// ---- CUGLookupList ----

ug_base* CUGLookupList::FindClone(ug_base* module) const {
    if (module == nullptr || !IsPerVoice(module)) return module;
    ug_base* const* clone = clones_.Find(module);
    return clone != nullptr ? *clone : nullptr;
}

// ---- Voice ----

Voice::Voice(ug_container* o, int32_t n, TlAudioMaster* m) : number(n), master(m), owner(o) {}

// Modules are resumed only from kFree, because Suspend is what put them to sleep; a kReleased
// voice is still running. Setting release_time to kHeld also makes Suspend and Deactivate do
// nothing until a note-off arrives.
void Voice::Start(int64_t time, int32_t k) {
    key = static_cast<int16_t>(k);
    start_time = time;
    release_time = kHeld;
    pedal_sustained = false;
    if (state == kFree) {
        for (ug_base* m : modules) {
            if (IsPerVoice(m)) m->Resume();
        }
    }
    state = kPlaying;
}

// Leaves state at kPlaying, so the voice still counts towards the polyphony in AllocateVoice while
// it fades, until Deactivate marks it kReleased.
void Voice::NoteOff(int64_t time, int32_t k) {
    pedal_sustained = false;
    release_time = time;
    // A note-off carries no velocity.
    if (controller != nullptr) controller->AddEvent(time, UET_NOTE_OFF, 0, k);
}

void Voice::Suspend(int64_t) {
    // Only a voice whose key was released and that is not already free.
    if (release_time == kHeld || state == kFree) return;
    for (ug_base* m : modules) {
        if (IsPerVoice(m)) m->Suspend();
    }
    state = kFree;
    // Must go with kFree: AllocateVoice and FindVoiceOfNote read a release time of 0 as a voice
    // that holds no note.
    release_time = 0;
    // A key may be waiting for the voice just freed. The retry is timed for the end of the
    // sub-block and goes to voice 0's controller if that has kRaisedOrder, otherwise to the
    // owner's receiver if there is one.
    if (owner == nullptr || !owner->HasPendingNotes()) return;
    const int64_t due = master != nullptr ? master->SubBlockEnd() : 0;
    Voice* first = owner->VoiceAt(0);
    ug_base* first_controller = first != nullptr ? first->controller : nullptr;
    if (first_controller != nullptr && (first_controller->flags & ug_base::kRaisedOrder)) {
        first_controller->AddEvent(due, UET_RETRY_PENDING_NOTES);
    } else if (ug_base* receiver = owner->PendingNoteReceiver()) {
        receiver->AddEvent(due, UET_RETRY_PENDING_NOTES);
    }
}

// After this the voice no longer counts towards the polyphony, but it cannot take a note either:
// its modules run on until Suspend frees it.
void Voice::Deactivate(int64_t time) {
    // Only a released voice: one suspended meanwhile (its mute freed it for a waiting key)
    // stays free, or the next note would start it with its modules still asleep.
    if (release_time == kHeld || state == kFree) return;
    if (owner != nullptr) {
        if (voice_parameter_target* p = owner->VoiceParameters()) p->SetVoiceActive(time, number, 0.0f);
    }
    state = kReleased;
}

ug_base* Voice::FindModuleWithFlag(uint32_t flag) const {
    for (ug_base* m : modules) {
        if (m->flags & flag) return m;
    }
    return nullptr;
}

ug_base* Voice::FindPatchAutomator() const {
    return owner != nullptr ? owner->patch_automator : nullptr;
}

// ---- VoiceList: construction ----

VoiceList::VoiceList() {
    // Key 60, for example, gets 60 * 16384 = 983040.
    for (int32_t k = 0; k < 128; ++k) tuning[k] = k * 16384;
    std::memset(note_stack, kEmptySlot, sizeof note_stack);
    // Voice 0 exists from the start. Its owner is null because AsContainer() is still pure virtual
    // while this base class is being constructed; until an owner is set, the build steps of Voice
    // return without doing anything.
    voices.push_back(new Voice(nullptr, 0, nullptr));
}

VoiceList::~VoiceList() {
    DeleteVoices();
}

// The modules of all voices go before the first Voice does, so every Voice object still exists
// while module destructors run. The emptied list makes a second call, such as the destructor's,
// harmless.
void VoiceList::DeleteVoices() {
    for (Voice* v : voices) {
        for (ug_base* m : v->modules) delete m;
        v->modules.clear();
    }
    for (Voice* v : voices) delete v;
    voices.clear();
}

// The number is taken before the push, so it equals the voice's index in voices. Master and
// controller are borrowed from voice 0 and are null if the list was empty.
Voice* VoiceList::AppendVoice() {
    Voice* v = new Voice(AsContainer(), VoiceCount(), voices.empty() ? nullptr : voices[0]->master);
    if (!voices.empty()) v->controller = voices[0]->controller;
    voices.push_back(v);
    return v;
}

void VoiceList::SetPolyphony(int32_t n) {
    // A request for 0 becomes 1 and one for 500 becomes 128, so the value fits the int16_t and
    // AllocateVoice can always allow one note.
    polyphony = static_cast<int16_t>(std::clamp(n, 1, kMaxPolyphony));
}

void VoiceList::SetPolyphonyReserve(int32_t n) {
    reserve = std::clamp(n, 0, kMaxReserve);
}

void VoiceList::CollectModules(std::vector<ug_base*>& list) const {
    for (const Voice* v : voices) {
        for (ug_base* m : v->modules) {
            if (ug_container* c = m->AsContainer()) c->CollectModules(list);
            list.push_back(m);
        }
    }
}

void VoiceList::OpenVoices(TlAudioMaster* m) {
    for (Voice* v : voices) {
        v->master = m;
        for (ug_base* module : v->modules) {
            module->voice_id = v->number;
            module->master = m;
            module->OpenOrSilence();
        }
        // CloseVoices and SendProgramChangeToVoices pass over voices without this mark, so a voice
        // that was never opened is not closed.
        v->active = true;
    }
}

void VoiceList::CloseVoices() {
    for (Voice* v : voices) {
        if (!v->active) continue;
        for (ug_base* module : v->modules) module->Close();
        v->active = false;
    }
}

// ---- Build time: voice assignment ----

void Voice::PropagatePolyphony() {
    // Decides which modules exist once per voice. A clonable controller spreads polyphony through
    // the connections and marks what it reaches; any other controller numbers the modules it
    // feeds, and those with an id above 0 are marked.
    if (controller == nullptr || owner == nullptr) return;
    // Every module of this voice, nested containers' contents included.
    std::vector<ug_base*> all;
    for (ug_base* m : modules) {
        if (ug_container* c = m->AsContainer()) c->CollectModules(all);
        all.push_back(m);
    }
    controller->MarkPolyphonicDownstream();
    if (!(controller->flags & ug_base::kClonableVoiceController)) {
        // A note-per-voice controller (drum trigger): it hands voice ids to the modules it
        // feeds through its own SetVoiceIdDownstream.
        controller->voice_id = 0;
        controller->SetVoiceIdDownstream(0);
        for (ug_base* m : all) {
            if (m->voice_id > 0) {
                const int32_t id = m->voice_id;
                m->voice_id = -1;
                m->SetVoiceIdUpstream(id);
            }
        }
        // Runs after the loop above has finished, so that ids passed upstream to modules earlier
        // in the list count as well. Modules with id 0 or below are not marked here.
        for (ug_base* m : all) {
            if (m->voice_id > 0) m->SetPerVoice(true);
        }
        return;
    }
    // Polyphony is spread over the whole voice first and turned into the per-voice flag in a
    // second loop; merging the two could test a module before a later one has reached it.
    for (ug_base* m : all) {
        if (m->HasPolyphonicInput()) m->MarkPolyphonicUpstream();
    }
    for (ug_base* m : all) m->MarkPerVoiceIfPolyphonic();
    // Every voice needs its own controller, also when what it feeds takes the voices' sum
    // (linear inputs only) and so did not mark it.
    controller->SetPerVoice(true);
    // A nested container whose contents play per voice is cloned with the voice.
    for (ug_base* m : modules) {
        ug_container* c = m->AsContainer();
        if (c == nullptr) continue;
        std::vector<ug_base*> inner;
        c->CollectModules(inner);
        for (ug_base* x : inner) {
            if (IsPerVoice(x)) {
                c->SetPerVoice(true);
                break;
            }
        }
    }
    // Mutes are appended to this voice while it is walked: walk the modules that were there.
    for (ug_base* m : all) m->InsertVoiceMutes();
    InsertVoiceMonitor(false);
}

// With a clonable controller everything stays in voice 0, ready to be cloned. Otherwise each
// module moves to the voice its id names, and no copies are made.
void VoiceList::AssignModulesToVoices() {
    if (voices.empty()) return;
    Voice* first = voices[0];
    first->PropagatePolyphony();
    ug_base* controller = first->controller;
    if (controller == nullptr || (controller->flags & ug_base::kClonableVoiceController)) return;
    // Note-per-voice controller: modules move to the voice their id names.
    std::vector<ug_base*> keep;
    std::vector<ug_base*> moving(first->modules.begin(), first->modules.end());
    for (ug_base* m : moving) {
        const int32_t v = m->voice_id;
        // Ids 1 to 127 move; the rest stay in voice 0. Id 3 with only voice 0 present appends
        // voices 1, 2 and 3, and the first two stay empty unless other modules name them.
        if (v <= 0 || v >= 128) {
            keep.push_back(m);
            continue;
        }
        while (VoiceCount() <= v) AppendVoice();
        voices[static_cast<size_t>(v)]->modules.push_back(m);
    }
    first->modules = std::move(keep);
    // PropagatePolyphony returned before its own monitor step for this kind of controller, so the
    // monitors are added here, once each module is in its final voice.
    for (int32_t i = VoiceCount() - 1; i >= 1; --i) voices[static_cast<size_t>(i)]->InsertVoiceMonitor(false);
}

// ---- Run time ----

bool VoiceList::HasPendingNotes() const {
    // The velocity doubles as the waiting mark: 0 means that no note waits for that key.
    for (uint8_t v : pending_velocity) {
        if (v != 0) return true;
    }
    return false;
}

// The stack is a ring of 16. The first push moves the index from -1 to slot 0, and a 17th push
// without a pop overwrites the oldest key.
void VoiceList::PushKey(int32_t key) {
    stack_index = (stack_index + 1) % 16;
    note_stack[stack_index] = static_cast<uint8_t>(key);
}

// Drops the top key without testing it, then clears entries until one is still down, which stays
// on the stack. With 60, 64, 67 stacked and 64 already up, it clears 67 and 64 and returns 60.
int32_t VoiceList::PopToHeldKey() {
    if (stack_index < 0) return -1;
    for (int32_t i = 0; i < 16; ++i) {
        note_stack[stack_index] = kEmptySlot;
        // Adding 15 modulo 16 is one step back that never goes negative: slot 0 leads to slot 15.
        stack_index = (stack_index + 15) % 16;
        const uint8_t top = note_stack[stack_index];
        if (top == kEmptySlot) return -1;
        if (key_down[top]) return top;
    }
    return -1;
}

void VoiceList::SetVoiceValues(Voice* v, int64_t time, float active, float gate) {
    if (voice_parameter_target* p = VoiceParameters()) {
        p->SetVoiceActive(time, v->number, active);
        p->SetVoiceGate(time, v->number, gate);
    }
}

// Ends a note to make room but does not free the voice, which stays kReleased until Suspend. Mode
// 0 makes ReleaseKey clear the key's state without falling back to another held key.
void VoiceList::StealVoice(Voice* v, int64_t time) {
    v->NoteOff(time, v->key);
    v->pedal_sustained = false;
    v->state = Voice::kReleased;
    v->release_time = time;
    SetVoiceValues(v, time, 0.0f, 0.0f);
    ReleaseKey(time, v->key, 0);
    v->release_time = time;
}

// Returns a voice for the key, or null if none can be had now. One backward pass looks for a free
// voice, deals with voices already on the same key, counts those still playing and notes
// candidates for stealing. Mono modes always use voice 0.
Voice* VoiceList::AllocateVoice(int64_t t, int32_t k, int32_t mode) {
    if (voices.empty()) return nullptr;
    if (voice_mode::IsMono(mode)) return voices[0];
    const int32_t count = VoiceCount();
    // Moves on by one each call so that successive notes spread over the voices; with 4 voices, 3
    // is followed by 0. If that voice is busy, the loop below takes the free one with the highest
    // index.
    round_robin = (round_robin + 1) % count;
    Voice* free_voice = voices[static_cast<size_t>(round_robin)]->state == Voice::kFree
                            ? voices[static_cast<size_t>(round_robin)]
                            : nullptr;
    const int32_t low = mode & 0xFF;
    int32_t n = 0;
    Voice* oldest = nullptr;
    Voice* earliest_released = nullptr;
    for (int32_t i = count - 1; i >= 0; --i) {
        Voice* v = voices[static_cast<size_t>(i)];
        // The time test catches voices fresh from the build, whose state is kPlaying although they
        // have never played.
        if (v->state == Voice::kFree || v->release_time == 0) {
            if (free_voice == nullptr) free_voice = v;
            continue;
        }
        if (v->state == Voice::kReleased) continue;
        if (v->key == k) {
            // Soft steal reuses the voice already on this key, and skipping the count means a
            // repeated key does not use up polyphony.
            if (low == voice_mode::kSoftSteal) {
                free_voice = v;
                continue;
            }
            if (low == voice_mode::kHardSteal) {
                // If the voice started at this very time, its zero values are dated one later
                // (start 1000, zeros at 1001), so they do not share a time with the values that
                // switched it on.
                const int64_t t2 = v->start_time == t ? t + 1 : t;
                v->NoteOff(t, k);
                v->pedal_sustained = false;
                v->state = Voice::kReleased;
                v->release_time = t2;
                SetVoiceValues(v, t2, 0.0f, 0.0f);
                ReleaseKey(t2, v->key, 0);
                v->release_time = t;
                v->pedal_sustained = false;
                continue;
            }
            // Overlap lets the old note fade beside the new one. It is still counted below,
            // because it keeps sounding in its own voice.
            if (low == voice_mode::kOverlap && v->release_time == Voice::kHeld) {
                if (voice_parameter_target* p = VoiceParameters()) p->SetVoiceGate(t, v->number, 0.0f);
                v->NoteOff(t, k);
            }
        }
        ++n;
        // A voice started at this same time is not a candidate for oldest, so the notes of one
        // chord do not steal from each other this way.
        if (v->start_time < t && (oldest == nullptr || v->start_time < oldest->start_time)) oldest = v;
        // kHeld is the largest int64_t, so a voice with a real release time beats the held ones.
        if (earliest_released == nullptr || v->release_time < earliest_released->release_time)
            earliest_released = v;
    }
    if (n < polyphony) return free_voice;
    if (free_voice == nullptr && reserve > 0) return nullptr;  // the key waits
    // A note already let go is given up before a held one. With releases at 500 and 900 and the
    // others held, the voice released at 500 goes; if all are held, the one that started first
    // does.
    Voice* victim = earliest_released != nullptr && earliest_released->release_time != Voice::kHeld
                        ? earliest_released
                        : oldest;
    if (victim == nullptr) return nullptr;
    StealVoice(victim, t);
    // The victim itself is not handed out: the new note takes the free voice while the victim
    // fades. With a reserve of 0 and no free voice this is null, and NoteOn keeps the key waiting.
    return free_voice;
}

void VoiceList::StartVoice(Voice* v, int64_t t, int32_t key, int32_t vel, bool retrigger) {
    // A voice made by the build is in the playing state but has never played (release time 0):
    // its first note activates it like any other start from silence.
    const bool was_not_playing = v->state != Voice::kPlaying || v->release_time == 0;
    // Start overwrites both state and release_time, so was_not_playing has to be worked out before
    // this call.
    v->Start(t, key);
    if (update_voice_parameters != nullptr && patch_manager != nullptr)
        update_voice_parameters(patch_manager, t, key, was_not_playing, retrigger);
    if (voice_parameter_target* p = VoiceParameters()) {
        if (was_not_playing) p->SetVoiceActive(t, v->number, 1.0f);
        p->SetVoiceId(t, v->number, key);
        p->SetVoiceGate(t, v->number, 1.0f);
    }
    // Clears the waiting mark, or StartPendingNotes would play the same key a second time.
    pending_velocity[key] = 0;
    if (v->controller != nullptr) v->controller->AddEvent(t, UET_NOTE_ON, tuning[key], key, vel);
}

// Returns the voice that plays the key, or null if the key is invalid or has to wait. In mono mode
// the voice returned may still be playing another key that has priority.
Voice* VoiceList::NoteOn(int64_t t, int32_t key, int32_t vel, int32_t mode, int32_t index) {
    if (!ValidKey(key) || voices.empty()) return nullptr;
    vel = std::clamp(vel, 0, 127);
    const bool mono = voice_mode::IsMono(mode);
    // Has to be read before last_key is replaced. In mono mode only a key pressed when no last key
    // is recorded retriggers: 60 alone does, then 64 played over it does not.
    const bool retrigger = !mono || last_key == -1;
    last_key = key;
    velocity[key] = static_cast<uint8_t>(vel);
    key_down[key] = 1;
    PushKey(key);
    if (mono) {
        const int32_t priority = (mode >> 8) & 0xFF;
        // With lowest priority, pressing 64 while 60 is held leaves 60 sounding. Key 64 is already
        // recorded as down, so KeyUp can turn to it when 60 is let go.
        if (priority == voice_mode::kLowest) {
            for (int32_t k = 0; k < key; ++k)
                if (key_down[k]) return voices[0];
        } else if (priority == voice_mode::kHighest) {
            for (int32_t k = key + 1; k < 128; ++k)
                if (key_down[k]) return voices[0];
        }
    }
    // An index of 0 or more bypasses allocation and the polyphony limit; one past the end means
    // the last voice.
    Voice* v = index < 0 ? AllocateVoice(t, key, mode)
                         : voices[static_cast<size_t>(std::min(index, VoiceCount() - 1))];
    if (v == nullptr) {
        pending_velocity[key] = static_cast<uint8_t>(vel);
        return nullptr;
    }
    StartVoice(v, t, key, vel, retrigger);
    return v;
}

// In mono mode a released key may hand over to one still held, which replaces the note-off.
// Otherwise the pedal postpones the note-off or it is sent at once.
void VoiceList::KeyUp(int64_t t, int32_t key, float vel, bool mono, int32_t priority) {
    if (!ValidKey(key)) return;
    key_down[key] = 0;
    if (mono && priority != 0) {
        int32_t d = -1;
        if (priority == voice_mode::kLowest) {
            for (int32_t k = 0; k < 128; ++k) {
                if (key_down[k]) {
                    // The lowest held key takes over only if it lies above the released one. With
                    // 48 and 60 held, releasing 48 starts 60; releasing 60 leaves d at -1, since
                    // 48 is already sounding.
                    if (k > key) d = k;
                    break;
                }
            }
        } else if (priority == voice_mode::kHighest) {
            for (int32_t k = 127; k >= 0; --k) {
                if (key_down[k]) {
                    if (k < key) d = k;
                    break;
                }
            }
        } else if (priority == voice_mode::kLast) {
            // Only the key on top of the stack was sounding; releasing an older one must not
            // change the note.
            if (stack_index >= 0 && note_stack[stack_index] == key) d = PopToHeldKey();
        }
        if (d >= 0) {
            NoteOn(t, d, velocity[d], voice_mode::Mono(priority), -1);
            return;
        }
    }
    if (hold_pedal) {
        // The voice keeps release_time at kHeld; SetHoldPedal sends its note-off when the pedal
        // comes up.
        if (Voice* v = FindVoiceOfNote(key)) v->pedal_sustained = true;
        return;
    }
    NoteOff(t, key, static_cast<int32_t>(std::clamp(vel, 0.0f, 1.0f) * 127.0f));
}

// A negative key releases every voice and returns 0. Otherwise the result is the number of the
// voice released, or -1 if the key is invalid or no voice has it.
int32_t VoiceList::NoteOff(int64_t t, int32_t key, int32_t) {
    if (key < 0) {
        for (Voice* v : voices) {
            v->pedal_sustained = false;
            // A voice that has never played, or is free again, stays free (release time 0):
            // marked released it would wait for its monitor like one fading out, and the next
            // notes would wait with it.
            if (v->release_time != 0) v->release_time = t;
            if (v->controller != nullptr) v->controller->AddEvent(t, UET_NOTE_OFF, 0, key);
        }
        return 0;
    }
    if (!ValidKey(key)) return -1;
    // Done before the search, so a key let go while still waiting does not start later, even
    // though no voice is found for it.
    pending_velocity[key] = 0;
    Voice* v = FindVoiceOfNote(key);
    if (v == nullptr) return -1;
    v->NoteOff(t, key);
    return v->number;
}

// Several voices can have the same key. One held by the key itself wins at once; next comes one
// held by the pedal, whose release time is still kHeld, and then the one released last.
Voice* VoiceList::FindVoiceOfNote(int32_t key) const {
    Voice* latest = nullptr;
    for (int32_t i = VoiceCount() - 1; i >= 0; --i) {
        Voice* v = voices[static_cast<size_t>(i)];
        // A free voice (release time 0) holds no note, whatever key it last had.
        if (v->key != key || v->release_time == 0) continue;
        if (v->release_time == Voice::kHeld && !v->pedal_sustained) return v;
        if (latest == nullptr || v->release_time > latest->release_time) latest = v;
    }
    return latest;
}

void VoiceList::ReleaseKey(int64_t t, int32_t key, int32_t mode) {
    if (!ValidKey(key)) return;
    pending_velocity[key] = 0;
    if (last_key == key) last_key = -1;
    key_down[key] = 0;
    if (!voice_mode::IsMono(mode)) return;
    const int32_t priority = (mode >> 8) & 0xFF;
    int32_t d = -1;
    // The released key leaves the top of the stack whatever the priority is, but the key found
    // beneath it is used only for kLast.
    if (stack_index >= 0 && note_stack[stack_index] == key) {
        const int32_t held = PopToHeldKey();
        if (priority == voice_mode::kLast) d = held;
    }
    if (priority == voice_mode::kLowest) {
        for (int32_t k = key + 1; k < 128 && d < 0; ++k)
            if (key_down[k]) d = k;
    } else if (priority == voice_mode::kHighest) {
        for (int32_t k = key - 1; k >= 0 && d < 0; --k)
            if (key_down[k]) d = k;
    }
    if (d < 0) return;
    key_down[d] = 1;
    PushKey(d);
    last_key = d;
    Voice* v = AllocateVoice(t, d, mode);
    if (v == nullptr) return;
    // The held key takes over by Start alone: the voice changes key and its active and id values
    // are sent, but the controller gets no note-on and the gate is not sent.
    v->Start(t, d);
    if (update_voice_parameters != nullptr && patch_manager != nullptr)
        update_voice_parameters(patch_manager, t, d, false, !voice_mode::IsMono(mode));
    if (voice_parameter_target* p = VoiceParameters()) {
        p->SetVoiceActive(t, v->number, 1.0f);
        p->SetVoiceId(t, v->number, d);
    }
}

// Covers every playing voice on the key, where NoteOff picks one. The controllers get no event;
// active and gate drop to 0 instead.
void VoiceList::ReleaseVoicesOfNote(int64_t t, int32_t key) {
    for (Voice* v : voices) {
        if (v->state != Voice::kPlaying || v->key != key || v->release_time == 0) continue;
        v->pedal_sustained = false;
        v->state = Voice::kReleased;
        v->release_time = t;
        SetVoiceValues(v, t, 0.0f, 0.0f);
        ReleaseKey(t, key, 0);
    }
}

// Serves waiting keys from the lowest up and stops at the first that gets no voice, leaving it and
// the keys above it waiting.
void VoiceList::StartPendingNotes(int64_t t) {
    for (int32_t key = 0; key < 128; ++key) {
        const uint8_t vel = pending_velocity[key];
        if (vel == 0) continue;
        pending_velocity[key] = 0;
        last_key = key;
        velocity[key] = vel;
        key_down[key] = 1;
        PushKey(key);
        Voice* v = AllocateVoice(t, key, voice_mode::kHardSteal);
        if (v == nullptr) {
            // Restored from the local copy, because the entry was cleared above and AllocateVoice
            // may clear it again through ReleaseKey.
            pending_velocity[key] = vel;
            return;
        }
        StartVoice(v, t, key, vel, true);
    }
}

// Pressing the pedal only sets the flag that KeyUp reads. Lifting it sends the postponed
// note-offs, and voices whose keys are still down are not touched.
void VoiceList::SetHoldPedal(int64_t t, bool down) {
    hold_pedal = down;
    if (down) return;
    for (Voice* v : voices) {
        if (!v->pedal_sustained) continue;
        v->pedal_sustained = false;
        v->release_time = t;
        if (v->controller != nullptr) v->controller->AddEvent(t, UET_NOTE_OFF, 0, v->key);
    }
}

// Resets key state only. Voices keep sounding until they are released, for example by NoteOff with
// a negative key.
void VoiceList::ClearKeysDown(int64_t) {
    std::memset(key_down, 0, sizeof key_down);
    std::memset(pending_velocity, 0, sizeof pending_velocity);
    std::memset(note_stack, kEmptySlot, sizeof note_stack);
    stack_index = -1;
    last_key = -1;
}

void VoiceList::SendPolyAftertouch(int64_t t, int32_t key, int32_t value) {
    Voice* v = FindVoiceOfNote(key);
    if (v != nullptr && v->controller != nullptr) v->controller->AddEvent(t, UET_POLY_AFTERTOUCH, value, key);
}

void VoiceList::SendTuningToVoices(int64_t t, int32_t key, int32_t value) {
    // Stored even if no voice plays the key, so the next note-on carries the new tuning.
    SetNoteTuning(key, value);
    for (Voice* v : voices) {
        if (v->key == key && v->state == Voice::kPlaying && v->controller != nullptr)
            v->controller->AddEvent(t, UET_TUNING_CHANGE, value, key);
    }
}

void VoiceList::SendProgramChangeToVoices(ug_container* patch_owner, int32_t program) {
    for (Voice* v : voices) {
        if (!v->active) continue;
        for (ug_base* m : v->modules) {
            if (m->patch_owner != patch_owner) continue;
            const int64_t due = m->master != nullptr ? m->master->SubBlockEnd() : m->clock;
            m->ProgramChange(due, program);
        }
    }
}

void VoiceList::SendValueToVoiceOfNote(int64_t t, int32_t handle, int32_t key, int32_t plug_index,
                                       int32_t size, const void* data) {
    Voice* v = FindVoiceOfNote(key);
    if (v == nullptr || v->master == nullptr) return;
    auto* m = dynamic_cast<ug_base*>(v->master->FindObject(handle));
    // The handle finds one module of the clone chain; the walk starts at clone_master to reach the
    // copy whose voice_id matches the note's voice. If there is none, nothing is sent.
    for (ug_base* c = m != nullptr ? m->clone_master : nullptr; c != nullptr; c = c->next_clone) {
        if (c->voice_id == v->number) {
            if (plug_index >= 0 && plug_index < c->PlugCount())
                c->QueuePinEvent(t, plug_index, UPlug::DT_FLOAT, data, size);
            return;
        }
    }
}

void VoiceList::ClearNoteOfController(ug_base* controller) {
    for (Voice* v : voices) {
        if (v->controller == controller) {
            v->key = 0;
            return;
        }
    }
}

// ---- Build time: voice monitor and cloning ----

void Voice::InsertVoiceMonitor(bool relaxed) {
    // Connects one monitor to the audio outputs where the voice's signal leaves it. The strict
    // pass takes outputs that feed a module neither per-voice nor flagged kTakesVoiceSignals. If
    // it finds none, a single relaxed pass takes outputs feeding per-voice modules that have no
    // connected audio output themselves.
    if (owner == nullptr) return;
    ug_base* monitor = nullptr;
    bool qualified = false;
    // A copy is walked because AddModuleToVoice adds the monitor to this voice during the loop.
    const std::vector<ug_base*> snapshot = modules;
    for (ug_base* m : snapshot) {
        if (!IsPerVoice(m) || m == monitor) continue;
        for (UPlug* p : m->plugs) {
            if (p->direction != UPlug::DR_OUT || p->datatype != UPlug::DT_AUDIO || !p->IsConnected())
                continue;
            bool qualifies = false;
            for (UConnection* c : p->connections) {
                ug_base* r = c->to->owner;
                if (!relaxed) {
                    qualifies = !(r->flags & (ug_base::kPerVoice | ug_base::kTakesVoiceSignals));
                } else if (IsPerVoice(r)) {
                    qualifies = true;
                    for (UPlug* rp : r->plugs) {
                        if (rp->direction == UPlug::DR_OUT && rp->datatype == UPlug::DT_AUDIO &&
                            rp->IsConnected()) {
                            qualifies = false;
                            break;
                        }
                    }
                }
                if (qualifies) break;
            }
            if (!qualifies) continue;
            qualified = true;
            if (monitor == nullptr) {
                Module_Info* info = ug_container::Registry().FindModule(u"VoiceMonitor");
                monitor = info != nullptr ? info->CreateDspObject() : nullptr;
                if (monitor == nullptr) return;  // type not available: the voice runs unwatched
                monitor->master = master != nullptr ? master : owner->master;
                monitor->CreatePlugsFromDescriptions();
                monitor->SetupAudioBuffers();
                monitor->voice_id = number;
                owner->AddModuleToVoice(this, monitor);
                monitor->SetPerVoice(true);
            }
            if (monitor->PlugCount() < 2) return;
            // redirect is null only while ConnectPlugs runs and is then put back, so later wiring
            // finds it unchanged.
            UPlug* saved = p->redirect;
            p->redirect = nullptr;
            ConnectPlugs(p, monitor->GetPlug(1));
            p->redirect = saved;
        }
    }
    if (!qualified && !relaxed) InsertVoiceMonitor(true);
}

// Works in two passes: every per-voice module is cloned first and the clones are connected
// afterwards, because a connection may lead to a module that comes later in the list.
void Voice::CloneFrom(Voice* source, CUGLookupList* lookup) {
    if (source == nullptr || owner == nullptr) return;
    CUGLookupList local;
    CUGLookupList* list = lookup != nullptr ? lookup : &local;
    const std::vector<ug_base*> originals = source->modules;
    for (ug_base* m : originals) {
        if (!IsPerVoice(m)) continue;
        ug_base* clone = m->CloneForVoice(list);
        if (clone == nullptr) continue;  // a module that cannot be cloned stays in voice 0 only
        clone->SetPerVoice(true);
        owner->AddModuleToVoice(this, clone);
        list->Add(m, clone);
    }
    // Inside a cloned container the enclosing clone pass reconnects (its lookup list is
    // complete only once every module of the outer voice is cloned).
    if (lookup != nullptr) return;
    for (ug_base* m : originals) {
        if (!IsPerVoice(m)) continue;
        if (ug_base* clone = list->FindClone(m)) clone->ReconnectClone(m, list);
    }
}
