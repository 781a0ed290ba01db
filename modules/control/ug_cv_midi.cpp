/*
 * Turns gate transitions into note messages, with one path for a streaming gate and one for a
 * static gate. OnPlugStateChange selects ScanGate while the gate runs, or calls Evaluate once and
 * goes to sleep. Both paths end in Evaluate, which compares the gate with gate_high and sends only
 * on a change, so note-ons and note-offs alternate. KeyOf and VelocityOf convert the sampled
 * voltages when a note starts.
 */
#include "modules/control/ug_cv_midi.h"

#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_cv_midi::CreateInstance() {
    return new (std::nothrow) ug_cv_midi();
}

void ug_cv_midi::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    using module_pins::value;
    audio(d, &gate_samples, u"Gate", DR_IN, u"0", u"", 0x1, u"Triggers the Note on message");
    // Pitch and Velocity have no bound buffer; Evaluate samples them through their plugs.
    audio(d, nullptr, u"Pitch", DR_IN, u"5", u"", 0x1, u"Sets the note pitch");
    audio(d, nullptr, u"Velocity", DR_IN, u"5", u"", 0x1, u"Sets the note velocity");
    value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"0", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          0x3, u"MIDI Channel");
    value(d, &trigger_out, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0);
    value(d, &freq_scale, u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", 0x40000,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

void ug_cv_midi::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    ScheduleIfPending();
    // Pitch, velocity, channel and scale are read at the next gate transition.
    if (plug->index != PN_GATE) return;
    if (state == ST_RUN) {
        SetProcessRoutine(&ug_cv_midi::ScanGate);
    } else {
        // A gate that has become static can change only with another state change, so one look at
        // it is enough.
        Evaluate();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
}

// The result is truncated: 0.5 (5 V) gives 63.5 and so 63. The floor of 1 matters because MIDI
// reads a note-on with velocity 0 as a note-off.
int32_t ug_cv_midi::VelocityOf(float velocity) {
    const float v = velocity * 127.0f;
    if (v >= 127.0f) return 127;
    if (!(v > 1.0f)) return 1;  // not a number included
    return static_cast<int32_t>(v);
}

int32_t ug_cv_midi::KeyOf(float pitch, int16_t scale) {
    const double volts = static_cast<double>(pitch) * 10.0;
    double n;
    if (scale == kVoltPerOctave) {
        // The extra 0.5 turns the later truncation into rounding: 5 V gives 69.5 and key 69, 5.05
        // V gives 70.1 and key 70.
        n = (volts - 5.0) * 12.0 + 69.5;
    } else {
        // Volts times 1000 is the frequency, measured in semitones from 440 Hz: 0.5 V is 500 Hz,
        // about 71.2, key 71. Zero or negative volts have no finite logarithm and end as key 0
        // below.
        n = (std::log(1000.0 * volts) / std::log(2.0) - std::log(440.0) / std::log(2.0)) * 12.0 + 69.0;
    }
    if (!std::isfinite(n) || n < 1.0) return 0;
    if (n >= 127.0) return 127;
    return static_cast<int32_t>(n);
}

void ug_cv_midi::Evaluate() {
    const bool g = GetPlug(PN_GATE)->GetCurrentSample() > 0.0f;
    if (g == gate_high) return;
    gate_high = g;
    const uint32_t c = channel < 0 ? 0u : static_cast<uint32_t>(channel & 0x0F);  // "All" sends on channel 1
    uint32_t message;
    if (g) {
        const uint32_t v = static_cast<uint32_t>(VelocityOf(GetPlug(PN_VELOCITY)->GetCurrentSample()));
        // Kept for the note-off, which has to name the same key even if the pitch has moved since.
        last_note = KeyOf(GetPlug(PN_PITCH)->GetCurrentSample(), freq_scale);
        // Status is in the lowest byte, then key, then velocity: key 69 at velocity 127 on channel
        // value 0 is 0x7F4590.
        message = (0x90u + c) | static_cast<uint32_t>(last_note) << 8 | v << 16;
    } else {
        message = (0x80u + c) | static_cast<uint32_t>(last_note & 0x7F) << 8 | 64u << 16;
    }
    trigger_out.SendShortMessage(clock, message);
}

void ug_cv_midi::ScanGate(int32_t start, int32_t count) {
    const float* g = gate_samples;
    const int64_t block_clock = clock;
    const int32_t end = start + count;
    int32_t i = start;
    while (i < end) {
        if (gate_high) {
            while (i < end && g[i] > 0.0f) ++i;
        } else {
            while (i < end && !(g[i] > 0.0f)) ++i;
        }
        if (i == end) break;
        // Offsets count from the saved block clock, because clock itself moves with each crossing:
        // gate changes 10 and 30 samples into the block are stamped block_clock + 10 and + 30.
        clock = block_clock + (i - start);
        Evaluate();
    }
}
