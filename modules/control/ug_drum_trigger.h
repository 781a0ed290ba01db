#pragma once
// "Drum Trigger": turns MIDI drum notes into a trigger and a velocity signal per drum sound
// (Kick, Snare, Hi Hat, Cow Bell, three toms, Clap, Crash, Tambourine, Ride, four user notes).
// The General MIDI alternative notes fold onto one output each; the three hi-hat notes also
// set "Hi Hat Decay" from one of the three decay inputs. Each drum plays in a voice of its own
// (given out while the graph is built), so two drums never steal each other's voice. A trigger
// pulse rises 3 samples after its note and lasts at least 20 ms.
//
// Unlike the other note sources it is not cloned per voice: one module in voice 0 drives the
// voices 1 and up.
//
// Threads: AssignVoices runs during the graph build (GUI thread, audio stopped); the rest on
// the audio thread (no allocation).

#include <cstdint>
#include <vector>

#include "engine/smart_output.h"
#include "modules/control/ug_notesource.h"

class ug_drum_trigger : public ug_notesource {
public:
    static constexpr int32_t kTriggers = 15;
    static constexpr int32_t kDrumKeys = 58;
    enum pin : int32_t {
        PN_OPEN_HH_DECAY = 2,
        PN_PEDAL_HH_DECAY = 3,
        PN_CLOSE_HH_DECAY = 4,
        PN_KICK_TRIG = 5,
        PN_HI_HAT_TRIG = 9,
        PN_HI_HAT_DECAY = 11,
        PN_USER1_NOTE = 32,
    };
    // Private event of the module: parm1 trigger index, parm2 1 on / 0 off.
    static constexpr int32_t kTriggerEvent = 14;

    ug_drum_trigger();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Resume() override;
    void HandleEvent(TessaLoomEvent* e) override;
    // Called with 0 by the container's voice setup on its voice controller: gives out the
    // drums' voices (AssignVoices).
    void SetVoiceIdDownstream(int32_t id) override;

    void Process(int32_t start, int32_t count) override;
    void NoteOff(int16_t key, int16_t velocity) override;
    void NoteOn(int16_t key, int16_t velocity, int32_t tuning) override;
    void OnMidiData(int32_t size, const uint8_t* bytes) override;

    // Drum key of a MIDI note (0..3 the user notes, 4..57 notes), -1 for none.
    int16_t MapNote(int16_t note) const;
    void AssignVoices();

    // Trig and Vel pins of trigger t.
    static int32_t TrigPin(int32_t t);
    int32_t VoiceOf(int32_t t) const { return triggers_[t].voice_number; }
    int32_t MinimumLength() const { return minimum_length_; }

private:
    struct drum_trigger_output {
        int32_t key = -1;
        int32_t voice_number = -1;
        UPlug* trig_plug = nullptr;
        float* trig_block = nullptr;
        smart_output velocity;
        float gate = 0.0f;
        int64_t on_time = 0;
    };

    int32_t minimum_length_ = 0;
    int16_t user_notes_[4] = {62, 64, 70, 37};
    float decay_value_ = 0.0f;
    int32_t decay_fill_countdown_ = 0;
    float* decay_block_ = nullptr;
    drum_trigger_output triggers_[kTriggers];
    int32_t trigger_table_[kDrumKeys];
    bool voices_assigned_ = false;
};
