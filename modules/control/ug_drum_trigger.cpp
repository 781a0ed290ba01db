/*
 * Routes each accepted MIDI note to one of fifteen trigger outputs through a folded key and a
 * key-to-trigger table. AssignVoices has to run before Open, because Open enters only drums that
 * have been given a voice into that table. OnMidiData then passes notes to the voice list, while
 * NoteOn and NoteOff produce the signal side and queue private events for the pulse edges.
 * HandleEvent sets the gate level at those edges, and Process writes gates, velocities and the
 * hi-hat decay until they have settled and the module can sleep.
 */
#include "modules/control/ug_drum_trigger.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/ConnectPlugs.h"
#include "engine/EventProcessor.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "platform/conversion.h"
#include "engine/ug_container.h"
#include "registry/pin_list_helpers.h"

namespace {

// Pin numbers follow the order in ListInterface. They step by two per drum except after the hi-hat
// at 9, whose decay output takes 11, and after 30, where the four user note inputs take 32 to 35.
// Keys 0 to 3 stand for the user notes.
struct drum {
    int32_t key;
    int32_t trig_pin;
};

// In trigger order; each drum's Vel pin follows its Trig pin.
constexpr drum kDrums[ug_drum_trigger::kTriggers] = {
    {35, 5},  {38, 7},  {42, 9},  {56, 12}, {45, 14}, {47, 16}, {50, 18}, {39, 20},
    {49, 22}, {54, 24}, {51, 26}, {0, 28},  {1, 30},  {2, 36},  {3, 38},
};

}  // namespace

ug_drum_trigger::ug_drum_trigger() {
    flags &= ~kPerVoice;
    flags |= kVoiceMuteFourthPin;
    for (drum_trigger_output& t : triggers_) t.velocity.Init(smart_output::kLinear, 4);
    // An entry of -1 means that the key has no trigger, and such notes are dropped.
    std::fill(std::begin(trigger_table_), std::end(trigger_table_), -1);
    SetProcessRoutine(&ug_drum_trigger::Process);
}

ug_base* ug_drum_trigger::CreateInstance() {
    return new (std::nothrow) ug_drum_trigger();
}

// No range test is made: t has to be 0 to 14.
int32_t ug_drum_trigger::TrigPin(int32_t t) {
    return kDrums[t].trig_pin;
}

void ug_drum_trigger::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    ug_notesource::ListInterface(d);
    audio(d, nullptr, u"Open HH Decay", DR_IN, u"5", u"", 1,
          u"Three different MIDI notes can trigger a hi-hat, but each one will vary the 'Hi Hat Decay' output, "
          u"which you can connect to an envelope generator");
    audio(d, nullptr, u"Pedal HH Decay", DR_IN, u"3.5", u"", 1);
    audio(d, nullptr, u"Close HH Decay", DR_IN, u"2.5", u"", 1);
    const char16_t* names[] = {u"Kick Trig",  u"Snare Trig", u"Hi Hat Trig", u"Cow Bell Trig", u"Tom1 Trig",
                               u"Tom2 Trig",  u"Tom3 Trig",  u"Clap Trig",   u"Crash Trig",    u"Tamb Trig",
                               u"Ride Trig",  u"User1 Trig", u"User2 Trig",  u"User3 Trig",    u"User4 Trig"};
    // Only thirteen pairs come before the user note inputs; User3 and User4 follow them. Joining
    // the two loops would move pins away from the numbers in kDrums and the pin enum.
    for (int32_t t = 0; t < 13; ++t) {
        audio(d, nullptr, names[t], DR_OUT, u"0", u"", 0);
        audio(d, nullptr, u"Vel", DR_OUT, u"0", u"", 0);
        if (t == 2) audio(d, nullptr, u"Hi Hat Decay", DR_OUT, u"0", u"", 0);
    }
    const char16_t* user_note_notes = u"Set this to the MIDI note number of the percussion you want to use";
    module_pins::value(d, &user_notes_[0], u"User1 Note #", DR_IN, DT_ENUM, u"62", u"range 0,127", 0x40000,
                       user_note_notes);
    module_pins::value(d, &user_notes_[1], u"User2 Note #", DR_IN, DT_ENUM, u"64", u"range 0,127", 0x40000);
    module_pins::value(d, &user_notes_[2], u"User3 Note #", DR_IN, DT_ENUM, u"70", u"range 0,127", 0x40000,
                       user_note_notes);
    module_pins::value(d, &user_notes_[3], u"User4 Note #", DR_IN, DT_ENUM, u"37", u"range 0,127", 0x40000);
    for (int32_t t = 13; t < kTriggers; ++t) {
        audio(d, nullptr, names[t], DR_OUT, u"0", u"", 0);
        audio(d, nullptr, u"Vel", DR_OUT, u"0", u"", 0);
    }
}

// User notes are tested first, so one set to 36 takes that note away from the kick. With the
// default settings 62 gives 0, 36 gives 35 and 57 gives 49. A note such as 52 passes through
// unchanged and is dropped later, as its table entry stays -1.
int16_t ug_drum_trigger::MapNote(int16_t n) const {
    for (int16_t u = 0; u < 4; ++u)
        if (n == user_notes_[u]) return u;
    switch (n) {
        case 36:
            return 35;
        case 40:
            return 38;
        case 41:
        case 43:
            return 45;
        case 44:
        case 46:
            return 42;
        case 48:
            return 47;
        case 57:
            return 49;
        default:
            break;
    }
    return n >= 0 && n < kDrumKeys ? n : static_cast<int16_t>(-1);
}

void ug_drum_trigger::SetVoiceIdDownstream(int32_t) {
    if (voice_id == 0 && !voices_assigned_) AssignVoices();
}

void ug_drum_trigger::AssignVoices() {
    // Set before the connections are walked, so a call that comes back to this module during the
    // walk does not start over.
    voices_assigned_ = true;
    // Numbers go only to drums with a connection, without gaps: with just Kick and Hi Hat
    // connected they get voices 1 and 2, and the others keep -1.
    int32_t next = 1;
    for (int32_t t = 0; t < kTriggers; ++t) {
        const int32_t first = kDrums[t].trig_pin;
        const int32_t last = t == 2 ? first + 2 : first + 1;  // the hi-hat's group has its decay
        bool any_line = false;
        bool holder = false;
        for (int32_t p = first; p <= last && p < PlugCount(); ++p) {
            for (UConnection* c : GetPlug(p)->connections) {
                ug_base* m = c->to != nullptr ? c->to->owner : nullptr;
                if (m == nullptr) continue;
                any_line = true;
                // Only modules in the same container take the voice number, although a line into
                // another container still counts as a connection.
                if (m->container == container) m->SetVoiceIdDownstream(next);
                if (!(m->flags & kPolyphonyBarrier)) holder = true;
            }
        }
        if (!any_line) continue;
        triggers_[t].voice_number = next;
        if (!holder && container != nullptr) {
            // Only voice-combining modules listen: an Inverter holds the drum's voice.
            if (ug_base* inv = container->CreateServiceModule(u"Inverter")) {
                // Plugs are made only if the module came without them, since the connection below
                // needs its plug 0.
                if (inv->PlugCount() == 0) {
                    inv->CreatePlugsFromDescriptions();
                    inv->SetupAudioBuffers();
                }
                inv->SetPerVoice(true);
                if (inv->PlugCount() > 0 && first < PlugCount()) ConnectPlugs(GetPlug(first), inv->GetPlug(0));
                inv->SetVoiceIdDownstream(next);
            }
        }
        ++next;
    }
}

void ug_drum_trigger::Open() {
    ug_notesource::Open();
    for (int32_t t = 0; t < kTriggers; ++t) {
        drum_trigger_output& d = triggers_[t];
        d.key = kDrums[t].key;
        // With a shorter pin list the trigger keeps a null plug, which NoteOn and HandleEvent test
        // before use.
        if (kDrums[t].trig_pin + 1 >= PlugCount()) continue;
        d.trig_plug = GetPlug(kDrums[t].trig_pin);
        d.trig_block = d.trig_plug->GetSamples();
        d.velocity.Attach(GetPlug(kDrums[t].trig_pin + 1));
    }
    // Only drums with a voice are entered, so notes for unconnected drums stop in OnMidiData.
    for (int32_t t = kTriggers - 1; t >= 0; --t)
        if (triggers_[t].voice_number > 0) trigger_table_[triggers_[t].key] = t;
    // The user note inputs lie among the outputs and are skipped; the other pins from the kick on
    // are outputs that start out static.
    for (int32_t p = PN_KICK_TRIG; p < PlugCount(); ++p)
        if (p < PN_USER1_NOTE || p > PN_USER1_NOTE + 3) GetPlug(p)->SetState(clock, ST_STATIC);
    decay_block_ = PN_HI_HAT_DECAY < PlugCount() ? GetPlug(PN_HI_HAT_DECAY)->GetSamples() : nullptr;
    // 20 ms is 882 samples at 44100 Hz.
    minimum_length_ = MillisecondsToSamples(20, static_cast<int32_t>(GetSampleRate()));
}

void ug_drum_trigger::Resume() {
    ug_base::Resume();
    for (drum_trigger_output& t : triggers_) t.velocity.RestartFill();
}

void ug_drum_trigger::OnMidiData(int32_t size, const uint8_t* bytes) {
    VoiceList* voices = Voices();
    if (voices == nullptr || !ChannelMessageIsWellFormed(size, bytes)) return;
    uint8_t status = bytes[0] & 0xF0;
    if (status != 0x80 && status != 0x90) return;
    const uint8_t note = bytes[1];
    const uint8_t velocity = bytes[2];
    // By MIDI convention a note-on with velocity 0 is a note-off.
    if (status == 0x90 && velocity == 0) status = 0x80;
    const int16_t key = MapNote(note);
    if (key < 0 || trigger_table_[key] < 0) return;
    if (status == 0x80) {
        voices->NoteOff(clock, key, velocity);
        return;
    }
    const int32_t t = trigger_table_[key];
    const int32_t v = triggers_[t].voice_number;
    if (v < 0) return;
    // The decay is chosen by the received note, because 42, 44 and 46 may already be folded onto
    // key 42 and could no longer be told apart. Other notes keep the last decay, so the hi-hat
    // output does not move when another drum plays.
    float x = decay_value_;
    if (note == 42) x = GetPlug(PN_CLOSE_HH_DECAY)->GetCurrentSample();
    if (note == 44) x = GetPlug(PN_PEDAL_HH_DECAY)->GetCurrentSample();
    if (note == 46) x = GetPlug(PN_OPEN_HH_DECAY)->GetCurrentSample();
    const bool decay_changed = !(x == decay_value_);
    if (decay_changed) {
        decay_value_ = x;
        // Has Process write the new decay for a full sub-block, so the whole buffer holds it
        // before the output rests.
        decay_fill_countdown_ = SubBlockSize();
    }
    voices->NoteOn(clock, key, velocity, -1, v);
    if (decay_changed && PN_HI_HAT_DECAY < PlugCount()) {
        SetProcessRoutine(&ug_drum_trigger::Process);
        GetPlug(PN_HI_HAT_DECAY)->SetState(clock, ST_STATIC);
    }
}

void ug_drum_trigger::NoteOn(int16_t key, int16_t velocity, int32_t) {
    current_note = key;
    SetProcessRoutine(&ug_drum_trigger::Process);
    if (key < 0 || key >= kDrumKeys) return;
    const int32_t t = trigger_table_[key];
    if (t < 0) return;
    drum_trigger_output& d = triggers_[t];
    if (d.trig_plug == nullptr) return;
    // The gate drops first and rises three samples later, so a drum struck again while its trigger
    // is still high gives a new rising edge.
    d.gate = 0.0f;
    d.trig_plug->SetState(clock, ST_STATIC);
    d.velocity.SetValue(clock, static_cast<float>(velocity) / 127.0f);
    // Keeps Process from skipping this drum while its buffers still need filling with the new
    // values.
    d.velocity.settle_countdown = SubBlockSize();
    // NoteOff and HandleEvent measure the minimum pulse length from here.
    d.on_time = clock;
    AddEvent(clock + 3, kTriggerEvent, t, 1);
}

void ug_drum_trigger::NoteOff(int16_t key, int16_t) {
    if (key < 0 || key >= kDrumKeys) return;
    const int32_t t = trigger_table_[key];
    if (t < 0) return;
    // The later of two times wins. With a minimum of 882 samples, a note on at 1000 and off at
    // 1100 falls at 1882; off at 5000 it falls at 5003.
    const int64_t fall = std::max(clock + 3, triggers_[t].on_time + minimum_length_);
    AddEvent(fall, kTriggerEvent, t, 0);
    // The allocator released the drum's voice at the note-off, but its trigger stays high
    // until `fall`: the voice counts as held until then, or its monitor would find a static
    // sustain and suspend it before the envelope hears the trigger fall.
    VoiceList* voices = Voices();
    Voice* v = voices != nullptr ? voices->VoiceAt(triggers_[t].voice_number) : nullptr;
    // The key has to match, so a voice that has moved on to another key is left alone. The release
    // time is only moved later, not earlier.
    if (v != nullptr && v->key == key && v->release_time != Voice::kHeld && v->release_time != 0 &&
        v->release_time < fall)
        v->release_time = fall;
}

void ug_drum_trigger::HandleEvent(TessaLoomEvent* e) {
    if (e->type != kTriggerEvent) {
        ug_notesource::HandleEvent(e);
        return;
    }
    SetProcessRoutine(&ug_drum_trigger::Process);
    if (e->parm1 < 0 || e->parm1 >= kTriggers) return;
    drum_trigger_output& d = triggers_[e->parm1];
    // With a minimum of 882, a fall queued for 1882 by a note at 1000 is ignored if the drum was
    // struck again at 1500, since only 382 samples have passed. The newer note queues its own fall
    // at its note-off. A fall at exactly the minimum length is accepted.
    if (e->parm2 == 0 && clock - d.on_time < minimum_length_) return;  // a newer note of this drum
    if (d.trig_plug == nullptr) return;
    d.gate = static_cast<float>(e->parm2);
    d.velocity.settle_countdown = SubBlockSize();
    d.trig_plug->SetState(clock, ST_STATIC);
}

void ug_drum_trigger::Process(int32_t start, int32_t count) {
    bool may_sleep = true;
    for (drum_trigger_output& d : triggers_) {
        // Drums at rest are skipped, as their buffers already hold the final values; trigger and
        // velocity are refilled together for the others.
        if (d.velocity.settle_countdown <= 0 && d.velocity.IsSettled()) continue;
        d.velocity.Process(start, count, &may_sleep);
        if (d.trig_block != nullptr) {
            float* __restrict out = d.trig_block + start;
            const float g = d.gate;
            for (int32_t i = 0; i < count; ++i) out[i] = g;
        }
    }
    // Counted in samples, so the fill may be spread over several shorter calls. Even the call that
    // finishes it returns early, which leaves the decision to sleep to the next call.
    if (decay_fill_countdown_ > 0) {
        if (decay_block_ != nullptr) {
            float* __restrict out = decay_block_ + start;
            const float v = decay_value_;
            for (int32_t i = 0; i < count; ++i) out[i] = v;
        }
        decay_fill_countdown_ -= count;
        return;
    }
    if (may_sleep) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
