/*
 * Turns notes, bends and aftertouch into Gate, Pitch, Velocity and Aftertouch signals. The note
 * and controller handlers set targets and steps and select Process, which writes the samples block
 * by block and hands over to SleepWhenIdle once nothing moves. Gate changes go through a queue:
 * QueueGate stores each with its time, and a call event kGateDelay later runs ApplyGate. Pitch is
 * the sum of a glide and a bend, at 0.1 per octave with key 69 at 0.5. Open has to run before any
 * note, since it fetches the pitch buffer and attaches the other three outputs.
 */
#include "modules/control/ug_midi_to_cv.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/EventProcessor.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "registry/pin_list_helpers.h"

ug_midi_to_cv::ug_midi_to_cv() {
    flags |= kClonableVoiceController | kVoiceMuteFourthPin;
    // The pin defaults, for a module whose pins are never set.
    mono_priority = voice_mode::kLast;
    retrigger = 1;
    gate_out.Init(smart_output::kJump, 4);
    velocity_out.Init(smart_output::kCubic, 8);
    aftertouch_out.Init(smart_output::kLinear, 4);
}

ug_base* ug_midi_to_cv::CreateInstance() {
    // Gives null when memory runs out, instead of throwing.
    return new (std::nothrow) ug_midi_to_cv();
}

void ug_midi_to_cv::ListInterface(std::vector<InterfaceObject*>& d) {
    // The base class lists its pins first and these follow. Pins are looked up by PN_ index later,
    // so the order of the calls matters.
    ug_notesource::ListInterface(d);
    module_pins::value(d, &bend_range, u"Bend Range", DR_IN, DT_ENUM, u"12", u"range 0,12", 0,
                       u"Maximum MIDI bender range in semitones");
    module_pins::audio(d, nullptr, u"Gate", DR_OUT, u"0", u"", 0, u"Use this to control an envelope (ADSR)");
    module_pins::audio(d, &pitch_samples, u"Pitch", DR_OUT, u"0", u"", 0,
                       u"Use this to control an Oscillator or Filter Pitch");
    module_pins::audio(d, nullptr, u"Velocity", DR_OUT, u"0", u"", 0,
                       u"Provides MIDI velocity level (How fast you hit the key)");
    module_pins::audio(d, nullptr, u"Aftertouch", DR_OUT, u"0", u"", 0, u"Provides MIDI Aftertouch level");
    module_pins::value(d, &mono_mode, u"Mono Mode", DR_IN, DT_ENUM, u"0", u"On=1,Off=0", 0x2,
                       u"Limit sound to one voice. Enables the Retrigger option");
    module_pins::value(d, &retrigger, u"Retrigger", DR_IN, DT_ENUM, u"1", u"On=1,Off=0", 0x2,
                       u"Retrigger Envelopes when playing legato (you hit a note before releasing previous). "
                       u"Used with Mono Mode.");
    module_pins::audio(d, &portamento_in, u"Portamento Time", DR_IN, u"0", u"", 0x202,
                       u"Time for pitch to slide to a new note (When you play legato)");
    module_pins::value(d, &mono_priority, u"Mono Note Priority", DR_IN, DT_ENUM, u"3", u"Off,Low,High,Last", 0x2);
    // The document side reads these two from their value texts; the module never does.
    module_pins::value(d, &polyphony_placeholder, u"Polyphony", DR_IN, DT_INT, u"6", u"", 0x2000);
    module_pins::value(d, &polyphony_placeholder, u"Polyphony Reserve", DR_IN, DT_INT, u"3", u"", 0x2000);
    module_pins::value(d, &poly_mode, u"Polyphony Mode", DR_IN, DT_ENUM, u"1", u"Soft Steal, Hard Steal, Overlap",
                       0);
    module_pins::value(d, &voice_active, u"Voice/Active", DR_IN, DT_FLOAT, u"", u"", 0x600100);
}

void ug_midi_to_cv::Open() {
    ug_notesource::Open();
    UPlug* pitch = GetPlug(PN_PITCH);
    // Pitch is written straight into its buffer by this class, which therefore also reports the
    // pin's state itself; the other three outputs go through their own objects.
    pitch_samples = pitch->GetSamples();
    pitch->SetState(clock, ST_STATIC);
    velocity_out.Attach(GetPlug(PN_VELOCITY));
    aftertouch_out.Attach(GetPlug(PN_AFTERTOUCH));
    gate_out.Attach(GetPlug(PN_GATE));
}

void ug_midi_to_cv::Resume() {
    ug_base::Resume();
    gate_out.RestartFill();
    velocity_out.RestartFill();
    aftertouch_out.RestartFill();
    // The next velocity is set without a slide, as there is no sounding note to slide from.
    first_note = true;
    gate_count = 0;  // changes of an earlier note whose calls went with the sleep
}

void ug_midi_to_cv::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    if (plug->index == PN_VOICE_ACTIVE) first_note = true;
    ug_notesource::OnPlugStateChange(time, plug, state);
}

void ug_midi_to_cv::HandleEvent(TessaLoomEvent* e) {
    if (e->type == UET_RETRY_PENDING_NOTES) {
        if (VoiceList* v = Voices()) v->StartPendingNotes(e->time);
        return;
    }
    ug_notesource::HandleEvent(e);
}

void ug_midi_to_cv::OnMidiData(int32_t size, const uint8_t* bytes) {
    VoiceList* voices = Voices();
    if (voices != nullptr && ChannelMessageIsWellFormed(size, bytes)) {
        const uint8_t kind = bytes[0] & 0xF0;
        if (kind == 0xA0) {
            // Key pressure is handed to the voice list and goes no further, so the base class does
            // not see it.
            voices->SendPolyAftertouch(clock, bytes[1], bytes[2]);
            return;
        }
        // Controllers 120 (all sound off) and 123 (all notes off) clear the held keys, then still
        // reach the base class below.
        if (kind == 0xB0 && (bytes[1] == 120 || bytes[1] == 123)) voices->ClearKeysDown(clock);
    }
    ug_notesource::OnMidiData(size, bytes);
}

// Each 0.1 of the pin doubles the time: 0 gives 2^(-8.67), about 2.5 ms, and 1 gives 2^1.33, about
// 2.5 s. Zero is thus not "no glide" here; NoteOn tests for it separately.
double ug_midi_to_cv::PortamentoSeconds(float x) {
    return std::exp2(10.0 * static_cast<double>(x) - 26.0 / 3.0);
}

float ug_midi_to_cv::PortamentoSample() const {
    return GetPlug(PN_PORTAMENTO)->GetCurrentSample();
}

void ug_midi_to_cv::NoteOn(int16_t key, int16_t velocity, int32_t tuning) {
    current_note = key;
    SetProcessRoutine(&ug_midi_to_cv::Process);
    const float table_bend = channel_table != nullptr ? channel_table[0].bend : 0.0f;
    // A new note takes the channel's bend at once, without a ramp. A full bend of 1 with range 12
    // gives 0.1, one octave on the pitch scale.
    bend_current = bend_target = table_bend * static_cast<float>(bend_range) / 120.0f;
    bend_step = 0.0f;
    // Must be read before the gate is dropped below, or a note played over a held one would no
    // longer look legato.
    const bool legato = mono_mode != 0 && gate_out.target > 0.0f;
    // Drops the gate now, while QueueGate raises it kGateDelay samples later, so an envelope sees
    // a fresh edge. In mono mode with Retrigger off the gate simply stays up.
    if (retrigger != 0 || mono_mode == 0) gate_out.SetValue(clock, 0.0f);
    const float v = static_cast<float>(velocity) / 127.0f;
    if (first_note) {
        velocity_out.SetTarget(clock, v, 0);
    } else {
        // The slide grows with the size of the change: from 0.25 to 0.75 it is 0.5 * 60 + 60 = 90.
        velocity_out.SetTarget(clock, v, static_cast<int32_t>(std::fabs(v - velocity_out.current) * 60.0f + 60.0f));
    }
    QueueGate(true);
    first_note = false;
    // Tuning counts 16384 to the semitone: key 69 gives 0.5, key 81 gives 12 / 120 more, 0.6.
    glide_target = static_cast<float>((static_cast<double>(tuning) / 16384.0 - 69.0) / 120.0 + 0.5);
    if (legato) {
        const float x = PortamentoSample();
        if (x == 0.0f) {
            glide_step = 0.0f;
            glide_position = glide_target;
        } else {
            const double seconds = PortamentoSeconds(x);
            const double samples = static_cast<double>(GetSampleRate()) * seconds;
            // Written as a negated comparison so that a NaN time also jumps to the target.
            if (seconds < 0.00001 || !(samples >= 1.0)) {
                glide_position = glide_target;
                glide_step = 0.0f;
            } else {
                glide_step = static_cast<float>((glide_target - glide_position) / samples);
            }
        }
    } else {
        glide_step = 0.0f;
        glide_position = glide_target;
    }
    // A legato note starts from glide_position, which is where an unfinished glide has got to; any
    // other note starts on its own pitch.
    StartOutputGlide(legato ? glide_position : glide_target, glide_target);
}

void ug_midi_to_cv::StartOutputGlide(float start, float target) {
    pitch_current = start;
    pitch_target = target;
    // A glide shorter than one sample (or an unusable time) jumps.
    const double samples = static_cast<double>(GetSampleRate()) * PortamentoSeconds(PortamentoSample());
    if (start != target && samples >= 1.0 && std::isfinite(samples)) {
        pitch_step = static_cast<float>((target - start) / samples);
    } else {
        pitch_current = target;
        pitch_step = 0.0f;
    }
    GetPlug(PN_PITCH)->SetState(clock, pitch_step != 0.0f || bend_step != 0.0f ? ST_RUN : ST_STATIC);
    ResetSleepCountdown();
}

void ug_midi_to_cv::QueueGate(bool on) {
    if (gate_count > 0) {
        gate_change& last = gate_queue[(gate_head + gate_count - 1) % kGateQueue];
        if (last.time == clock) {
            // An on followed by an off at the same sample becomes a pulse, so the very short note
            // still opens the gate; an off followed by an on leaves just the on. The entry already
            // has its call event, so none is added.
            last.pulse = !on && (last.on || last.pulse);
            last.on = on;
            return;
        }
    }
    if (gate_count == kGateQueue) {
        // Not reached while every change gets its call; the oldest would be overtaken anyway.
        gate_head = (gate_head + 1) % kGateQueue;
        --gate_count;
    }
    gate_queue[(gate_head + gate_count) % kGateQueue] = gate_change{clock, on, false};
    ++gate_count;
    AddCallEvent(clock + kGateDelay, static_cast<call_routine>(&ug_midi_to_cv::ApplyGate));
}

void ug_midi_to_cv::ApplyGate() {
    // Every change that is due; of several (a call the event pool could not take), the last.
    bool due = false;
    gate_change change;
    // Entries are in time order, so the loop can stop at the first one that is not yet due.
    while (gate_count > 0 && gate_queue[gate_head].time + kGateDelay <= clock) {
        change = gate_queue[gate_head];
        gate_head = (gate_head + 1) % kGateQueue;
        --gate_count;
        due = true;
    }
    if (!due) return;
    SetProcessRoutine(&ug_midi_to_cv::Process);
    ++gate_serial;
    gate_out.SetValue(clock, change.on || change.pulse ? 1.0f : 0.0f);
    if (change.pulse) {
        // Ties the coming EndGatePulse call to this change: if another is applied first,
        // gate_serial moves on and the call leaves the gate alone.
        pulse_serial = gate_serial;
        AddCallEvent(clock + 1, static_cast<call_routine>(&ug_midi_to_cv::EndGatePulse));
    }
}

void ug_midi_to_cv::EndGatePulse() {
    // A later change applied meanwhile decides instead.
    if (pulse_serial != gate_serial) return;
    SetProcessRoutine(&ug_midi_to_cv::Process);
    gate_out.SetValue(clock, 0.0f);
}

void ug_midi_to_cv::NoteOff(int16_t, int16_t) {
    ScheduleIfPending();
    SetProcessRoutine(&ug_midi_to_cv::Process);
    // The off is delayed by the same kGateDelay as the on, which keeps the note's length. Pitch is
    // left as it is, so a release tail stays in tune.
    QueueGate(false);
}

void ug_midi_to_cv::PitchBend(float b) {
    ScheduleIfPending();
    const bool was_idle = bend_step == 0.0f;
    bend_target = static_cast<float>(bend_range) * b / 120.0f;
    // Reaches the target in a sixtieth of a second, 735 samples at 44100 Hz, starting from the
    // present bend so that a new message during a ramp causes no jump.
    bend_step = (bend_target - bend_current) / (GetSampleRate() / 60.0f);
    // A ramp under way already has Process running and the pin in ST_RUN.
    if (was_idle && bend_step != 0.0f) {
        SetProcessRoutine(&ug_midi_to_cv::Process);
        ResetSleepCountdown();
        GetPlug(PN_PITCH)->SetState(clock, ST_RUN);
    }
}

void ug_midi_to_cv::KeyPitch(float x) {
    ScheduleIfPending();
    // Cancels any portamento, while a bend ramp carries on and keeps the pin running.
    glide_step = 0.0f;
    pitch_target = pitch_current = x;
    pitch_step = 0.0f;
    SetProcessRoutine(&ug_midi_to_cv::Process);
    ResetSleepCountdown();
    GetPlug(PN_PITCH)->SetState(clock, bend_step != 0.0f ? ST_RUN : ST_STATIC);
}

void ug_midi_to_cv::Aftertouch(float x) {
    SetProcessRoutine(&ug_midi_to_cv::Process);
    aftertouch_out.SetValue(clock, x);
}

// Splits the block wherever a glide or a bend arrives, so that each stops on its own sample while
// the other goes on.
void ug_midi_to_cv::WritePitchSegments(int32_t start, int32_t count) {
    float* out = pitch_samples + start;
    int32_t done = 0;
    while (done < count) {
        int32_t n = count - done;
        int32_t glide_end = -1;
        int32_t bend_end = -1;
        if (pitch_step != 0.0f) {
            const float d = (pitch_target - pitch_current) / pitch_step + 0.5f;
            // With 10.3 steps left, d is 10.8 and the segment is 10 samples. Below 1 the segment
            // is empty, but the loop still advances because the step is cleared further down.
            if (static_cast<float>(n) > d) n = glide_end = std::max(0, static_cast<int32_t>(d));
        }
        if (bend_step != 0.0f) {
            const float e = (bend_target - bend_current) / bend_step + 0.5f;
            if (static_cast<float>(n) > e) n = bend_end = std::max(0, static_cast<int32_t>(e));
        }
        float p = pitch_current, b = bend_current;
        const float ps = pitch_step, bs = bend_step;
        for (int32_t i = 0; i < n; ++i) {
            b += bs;
            p += ps;
            out[done + i] = b + p;
        }
        pitch_current = p;
        bend_current = b;
        done += n;
        const bool glide_ends = glide_end >= 0 && glide_end == n;
        const bool bend_ends = bend_end >= 0 && bend_end == n;
        if (glide_ends) {
            // Lands on the exact target, removing the rounding left by the steps and by the
            // repeated additions.
            pitch_current = pitch_target;
            pitch_step = 0.0f;
        }
        if (bend_ends) {
            bend_current = bend_target;
            bend_step = 0.0f;
        }
        // The pin turns static only when both ramps are over, stamped with the sample where the
        // last one ended.
        if ((glide_ends || bend_ends) && pitch_step == 0.0f && bend_step == 0.0f) {
            GetPlug(PN_PITCH)->SetState(clock + done, ST_STATIC);
            ResetSleepCountdown();
        }
    }
}

void ug_midi_to_cv::Process(int32_t start, int32_t count) {
    bool may_sleep = true;
    // Moves glide_position a block at a time. It is not what is heard (pitch_current is); it
    // records where the next legato note starts.
    if (glide_step != 0.0f) {
        const float r = (glide_target - glide_position) / glide_step;
        if (r > static_cast<float>(count)) {
            glide_position += glide_step * static_cast<float>(count);
            may_sleep = false;
        } else {
            glide_position = glide_target;
            glide_step = 0.0f;
        }
    }
    if (sleep_countdown > 0) {
        if (pitch_step != 0.0f || bend_step != 0.0f) {
            may_sleep = false;
            WritePitchSegments(start, count);
        } else {
            const float v = bend_current + pitch_current;
            float* __restrict out = pitch_samples + start;
            for (int32_t i = 0; i < count; ++i) out[i] = v;
            // Counts down only while the pitch is steady, so after a ramp the final level is still
            // written for the whole countdown. At zero the buffer is left alone, which is why
            // whatever starts a ramp must reset the countdown.
            sleep_countdown -= count;
            if (sleep_countdown > 0) may_sleep = false;
        }
    }
    // The outputs receive may_sleep by pointer, so one that is still moving can keep the module
    // awake.
    gate_out.Process(start, count, &may_sleep);
    velocity_out.Process(start, count, &may_sleep);
    aftertouch_out.Process(start, count, &may_sleep);
    if (may_sleep) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
