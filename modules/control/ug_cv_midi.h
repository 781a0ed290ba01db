#pragma once
// "Trigger to MIDI": turns a gate and two control voltages into MIDI notes. When "Gate" rises
// above 0 a note-on leaves on "MIDI Out" with its key from "Pitch" (1 V per octave with 5 V at
// key 69, or 1 V per kHz) and its velocity from "Velocity" (10 V = 127); when the gate falls to
// 0 or below, the note-off of that key follows. A streaming gate is scanned sample by sample,
// so each message carries the time of the sample at which the gate changed; pitch and velocity
// are read only at a rising edge.
//
// Units: sample value 1.0 = 10 V. Threads: construction and ListInterface on the GUI thread;
// everything else on the audio thread.

#include <cstdint>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_base.h"

class ug_cv_midi : public ug_base {
public:
    enum pin : int32_t {
        PN_GATE = 0,
        PN_PITCH = 1,
        PN_VELOCITY = 2,
        PN_CHANNEL = 3,
        PN_MIDI_OUT = 4,
        PN_FREQ_SCALE = 5
    };
    enum freq_scale_value : int16_t { kVoltPerOctave = 0, kVoltPerKHz = 1 };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    // The process routine while the gate streams: finds each sample where the gate crosses 0.
    void ScanGate(int32_t start, int32_t count);

    // Key of a pitch sample (volts / 10) in the given scale: nearest key in 1 V per octave,
    // truncated in 1 V per kHz; 0..127, 0 for a result that is not finite.
    static int32_t KeyOf(float pitch, int16_t freq_scale);
    // Velocity of a velocity sample: 10 V gives 127, never below 1.
    static int32_t VelocityOf(float velocity);

private:
    // Acts on the gate's current sample at the module's clock.
    void Evaluate();

    float* gate_samples = nullptr;
    midi_output trigger_out;
    bool gate_high = false;
    int16_t channel = 0;
    int32_t last_note = 0;
    int16_t freq_scale = kVoltPerOctave;
};
