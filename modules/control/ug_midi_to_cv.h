#pragma once
// "Midi to CV": the voice controller that turns the notes a container's allocator hands to a
// voice into that voice's control signals: "Gate" (10 V while the key is down, rising 3
// samples after the note), "Pitch" (1 V per octave, 5 V at key 69, with pitch bend and
// portamento), "Velocity" and "Aftertouch". The clone master parses the MIDI (ug_notesource);
// each clone drives its own voice. Its pins also carry the container's voice settings.
//
// Units: sample value 1.0 = 10 V. Threads: construction and ListInterface on the GUI thread;
// everything else on the audio thread (no allocation; timed work goes through call events).

#include <cstdint>
#include <vector>

#include "engine/smart_output.h"
#include "modules/control/ug_notesource.h"

class ug_midi_to_cv : public ug_notesource {
public:
    enum pin : int32_t {
        PN_BEND_RANGE = 2,
        PN_GATE = 3,
        PN_PITCH = 4,
        PN_VELOCITY = 5,
        PN_AFTERTOUCH = 6,
        PN_MONO_MODE = 7,
        PN_RETRIGGER = 8,
        PN_PORTAMENTO = 9,
        PN_MONO_PRIORITY = 10,
        PN_POLYPHONY = 11,
        PN_RESERVE = 12,
        PN_POLY_MODE = 13,
        PN_VOICE_ACTIVE = 14,
    };
    static constexpr int32_t kGateDelay = 3;  // samples from the note to the gate change

    ug_midi_to_cv();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Resume() override;
    void HandleEvent(TessaLoomEvent* e) override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void Process(int32_t start, int32_t count) override;
    void NoteOff(int16_t key, int16_t velocity) override;
    void NoteOn(int16_t key, int16_t velocity, int32_t tuning) override;
    void OnMidiData(int32_t size, const uint8_t* bytes) override;
    void Aftertouch(float pressure) override;
    void KeyPitch(float pitch) override;
    void PitchBend(float bend) override;

    // Glide time in seconds for a "Portamento Time" sample x (2^(10x - 26/3)).
    static double PortamentoSeconds(float x);

private:
    // A gate change due kGateDelay samples after the note message that asked for it. Messages
    // at one sample merge into one change: the last one decides, and a note-on ended at its
    // own sample still opens the gate for one sample.
    struct gate_change {
        int64_t time = 0;  // of the note message
        bool on = false;
        bool pulse = false;  // on, then off a sample later
    };
    // Changes pending at once come from at most kGateDelay + 2 distinct samples.
    static constexpr int32_t kGateQueue = 8;

    void QueueGate(bool on);
    void ApplyGate();
    void EndGatePulse();
    void StartOutputGlide(float start, float target);
    void WritePitchSegments(int32_t start, int32_t count);
    float PortamentoSample() const;

    int16_t bend_range = 12;
    smart_output gate_out;
    smart_output velocity_out;
    smart_output aftertouch_out;
    float* pitch_samples = nullptr;
    float* portamento_in = nullptr;
    float pitch_target = 0.5f;
    float pitch_step = 0.0f;
    float pitch_current = 0.5f;
    float glide_target = 0.5f;
    float glide_step = 0.0f;
    float glide_position = 0.5f;
    float bend_current = 0.0f;
    float bend_target = 0.0f;
    float bend_step = 0.0f;
    gate_change gate_queue[kGateQueue];
    int32_t gate_head = 0;
    int32_t gate_count = 0;
    uint32_t gate_serial = 0;  // gate changes applied so far
    uint32_t pulse_serial = 0;  // the change whose one-sample pulse is to end
    bool first_note = true;
    float voice_active = 0.0f;
    int32_t polyphony_placeholder = 0;
};
