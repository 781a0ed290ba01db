/*
 * Turns MIDI into calls on the container's voice allocator and turns the allocator's answers into
 * note calls. HandleEvent has two roles: on the clone master it filters raw MIDI by channel and
 * hands it to OnMidiData, and on each clone it unpacks note, bend, pressure and tuning events into
 * the virtual hooks. Note messages take the way through VoiceList, while bend and pressure are
 * posted to the whole clone chain. The channel table belongs to the master and its clones copy the
 * pointer in Open, so the master has to be opened first.
 */
#include "modules/control/ug_notesource.h"

#include <new>

#include "engine/EventProcessor.h"
#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "engine/midi_output.h"
#include "engine/ug_container.h"
#include "registry/pin_list_helpers.h"

namespace {

constexpr int32_t kRpnNone = -1;  // 0xFFFF as int16: a non-registered parameter is selected

// Data bytes a channel message needs after its status (0x80..0xEF).
int32_t DataBytesOf(uint8_t status) {
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
    // messages two.
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The 7-bit halves of a 14-bit value (registered parameter number, data entry). Only the data
// byte's 7 bits are used.
void SetLsbOf14Bit(int16_t& value, uint8_t data) {
    // Keeps the upper seven bits and replaces the lower ones: 256 with data 5 becomes 261.
    value = static_cast<int16_t>((value & 0x3F80) | (data & 0x7F));
}
void SetMsbOf14Bit(int16_t& value, uint8_t data) {
    value = static_cast<int16_t>((value & 0x7F) | ((data & 0x7F) << 7));
}

}  // namespace

ug_notesource::ug_notesource() {
    flags |= kPerVoice | kVoiceControllerFlag | kNeverSuspend | kRaisedOrder | kMidiInCloneMasterOnly;
    // Process is virtual, so a call through this member pointer reaches the override of a derived
    // module.
    SetProcessRoutine(&ug_notesource::Process);
}

ug_base* ug_notesource::CreateInstance() {
    // Gives null instead of throwing when memory runs out.
    return new (std::nothrow) ug_notesource();
}

void ug_notesource::ListInterface(std::vector<InterfaceObject*>& d) {
    // The pins are listed in the order of the pin enum, because OnPlugStateChange compares
    // plug->index with it.
    module_pins::value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0x0);
    module_pins::value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"-1",
                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x3, u"MIDI Channel");
}

VoiceList* ug_notesource::Voices() const {
    return container;
}

void ug_notesource::Open() {
    if (!IsCloneMaster()) {
        // Clones run after the master in each sub-block, so the note events the master posts
        // are handled in the sub-block they are due in.
        sort_order -= 1;
        // Copies the pointer, not the table, so bends stored by the master are seen here. It would
        // be null if the master had not been opened yet.
        channel_table = static_cast<ug_notesource*>(clone_master)->channel_table;
    }
    ug_base::Open();
    if (IsCloneMaster()) {
        // Each Open starts all channels at bend 0 and a range of 2 semitones, whatever an earlier
        // run left.
        for (ChannelBendEntry& e : own_table_) e = ChannelBendEntry{};
        channel_table = own_table_;
    }
}

void ug_notesource::Close() {
    // With a null table OnMidiData drops its input until the next Open.
    if (IsCloneMaster()) channel_table = nullptr;
    ug_base::Close();
}

void ug_notesource::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    // Notes held on the old channel are released here, since their note-offs would no longer pass
    // the filter. last_channel starts at -1 (All), so a first notice with the default value
    // releases nothing.
    if (IsCloneMaster() && plug->index == PN_CHANNEL && channel != last_channel) {
        if (VoiceList* v = Voices()) v->NoteOff(master != nullptr ? master->Clock() : clock, -1, 64);
        OnChannelChanged();
        last_channel = channel;
    }
    ug_base::OnPlugStateChange(time, plug, state);
}

bool ug_notesource::PassesChannel(int16_t ch, int32_t size, uint8_t first) {
    if (size > 4) return true;
    // With channel 2, status 0x93 is refused (3 is not 2) and 0x92 passes. System messages (0xF0
    // and up) have no channel and pass.
    return ch == kAllChannels || (first & 0x0F) == ch || (first & 0xF0) == 0xF0;
}

bool ug_notesource::ChannelMessageIsWellFormed(int32_t size, const uint8_t* bytes) {
    return midi_output::IsWellFormedChannelMessage(bytes, size);
}

void ug_notesource::HandleEvent(TessaLoomEvent* e) {
    switch (e->type) {
        case UET_NOTE_ON:
            NoteOn(static_cast<int16_t>(e->parm2), static_cast<int16_t>(static_cast<int32_t>(e->parm3)), e->parm1);
            return;
        case UET_NOTE_OFF:
            NoteOff(static_cast<int16_t>(e->parm2), static_cast<int16_t>(static_cast<int32_t>(e->parm3)));
            return;
        case UET_PITCH_BEND:
            // Maps -8192..8191 to -1.0..just under +1.0.
            PitchBend(static_cast<float>(e->parm1) * (1.0f / 8192.0f));
            return;
        case UET_POLY_AFTERTOUCH:
            Aftertouch(static_cast<float>(e->parm1) / 127.0f);
            return;
        case UET_TUNING_CHANGE: {
            const double p = static_cast<double>(e->parm1);
            // The parameter counts 1/16384 semitones. Key 69 gives 0.5, and key 81, an octave
            // higher, gives 0.6.
            KeyPitch(static_cast<float>((p / 16384.0 - 69.0) / 120.0 + 0.5));
            return;
        }
        case UET_EVENT_MIDI: {
            // Only the master parses raw MIDI; otherwise one message would reach the allocator
            // once per clone.
            if (!IsCloneMaster()) return;
            const int32_t size = e->parm2;
            const auto* bytes = static_cast<const uint8_t*>(e->Data());
            if (size <= 0 || bytes == nullptr) return;
            if (!PassesChannel(channel, size, size > 4 ? 0 : bytes[0])) return;
            OnMidiData(size, bytes);
            return;
        }
        default:
            ug_base::HandleEvent(e);
    }
}

void ug_notesource::PostToEveryClone(int64_t time, int32_t type, int32_t parm1) {
    // The walk goes forward from this module, so it is started on the master, which receives the
    // event too.
    for (ug_base* m = this; m != nullptr; m = m->next_clone) m->AddEvent(time, type, parm1);
}

void ug_notesource::UpdateBendRange(int32_t k) {
    // The high data byte counts whole semitones and the low one 1/128 semitones: 2 and 64 make 320
    // / 128 = 2.5.
    channel_table[k].bend_range = static_cast<float>(rpn_data) / 128.0f;
}

void ug_notesource::OnMidiData(int32_t size, const uint8_t* bytes) {
    VoiceList* voices = Voices();
    if (voices == nullptr || channel_table == nullptr || size <= 0) return;
    uint8_t s = bytes[0];
    // A message must start with a status byte; running status is not supported.
    if (s < 0x80) return;
    const int64_t t = clock;
    if (s >= 0xF0) {
        // Universal system exclusive (0x7F real time, 0x7E non-real time) with sub-ID 0x08 is the
        // MIDI tuning standard. The size test comes first because bytes 1 and 3 are read after it.
        if (s == 0xF0 && size >= 5 && (bytes[1] == 0x7F || bytes[1] == 0x7E) && bytes[3] == 0x08)
            tuning_.Apply(*voices, t, bytes, size);
        return;
    }
    if (!ChannelMessageIsWellFormed(size, bytes)) return;
    const int32_t k = s & 0x0F;
    const uint8_t d1 = bytes[1];
    // One-byte messages have no bytes[2] to read, so d2 is 0 for them.
    const uint8_t d2 = DataBytesOf(s) > 1 ? bytes[2] : 0;
    // MIDI defines a note-on with velocity 0 as a note-off. Rewriting the status sends it down the
    // KeyUp path with release velocity 0.
    if ((s & 0xF0) == 0x90 && d2 == 0) s = static_cast<uint8_t>(0x80 | k);
    switch (s & 0xF0) {
        case 0x80:
            voices->KeyUp(t, d1, static_cast<float>(d2) * (1.0f / 127.0f), mono_mode != 0, mono_priority);
            break;
        case 0x90: {
            const int32_t mode = mono_mode != 0 ? voice_mode::Mono(mono_priority) : poly_mode;
            voices->NoteOn(t, d1, d2, mode, -1);
            break;
        }
        case 0xB0:
            switch (d1) {
                case 0:
                    // Index 9 is MIDI channel 10, by custom the drum channel; its bank 0 is passed
                    // on as 128 to keep it apart from the melodic bank 0.
                    BankSelect(k, k == 9 && d2 == 0 ? 128 : d2);
                    break;
                case 6:
                    // Data entry counts only while registered parameter 0, the pitch bend range,
                    // is selected.
                    if (rpn_number != 0) break;
                    SetMsbOf14Bit(rpn_data, d2);
                    UpdateBendRange(k);
                    break;
                case 38:
                    if (rpn_number != 0) break;
                    SetLsbOf14Bit(rpn_data, d2);
                    UpdateBendRange(k);
                    break;
                case 64:
                case 69:
                    voices->SetHoldPedal(t, d2 >= 64);
                    break;
                case 98:
                case 99:
                    rpn_number = kRpnNone;
                    break;
                case 100:
                    // Both halves are needed to leave kRpnNone: from -1, a 0 here gives 0x3F80,
                    // and only a 0 from controller 101 then makes the number 0. The MIDI null
                    // parameter (127, 127) gives 0x3FFF, so data entry stays ignored.
                    SetLsbOf14Bit(rpn_number, d2);
                    break;
                case 101:
                    SetMsbOf14Bit(rpn_number, d2);
                    break;
                case 120:
                case 123:
                    voices->NoteOff(t, -1, 64);
                    break;
                default:
                    break;
            }
            break;
        case 0xC0:
            for (ug_base* m = this; m != nullptr; m = m->next_clone) m->SelectChannelPreset(k, d1);
            break;
        case 0xD0:
            PostToEveryClone(t, UET_POLY_AFTERTOUCH, d1);
            break;
        case 0xE0: {
            // Centre (64, 0) gives 0, the lowest position (0, 0) -8192 and the highest (127, 127)
            // 63 * 128 + 127 = 8191.
            const int32_t v = (d2 - 64) * 128 + d1;
            channel_table[k].bend = static_cast<float>(v) * (1.0f / 8192.0f);
            PostToEveryClone(t, UET_PITCH_BEND, v);
            break;
        }
        default:
            break;
    }
}

void ug_notesource::allocator_tuning::Apply(VoiceList& voices, int64_t time, const uint8_t* bytes, int32_t size) {
    voices_ = &voices;
    // Starts from the allocator's present tuning, so a message that changes a few keys is judged
    // against the entries in force.
    for (int32_t k = 0; k < kKeys; ++k) tuning_[k] = voices.GetNoteTuning(k);
    ApplyTuningSysex(time, bytes, size);
    // The pointer is held only during the call, while OnTuningChanged needs it to reach the
    // voices.
    voices_ = nullptr;
}

void ug_notesource::allocator_tuning::OnTuningChanged(int64_t time, int32_t key, int32_t entry) {
    if (voices_ != nullptr) voices_->SendTuningToVoices(time, key, entry);
}

void ug_notesource::Process(int32_t, int32_t) {}
void ug_notesource::OnChannelChanged() {}
void ug_notesource::BankSelect(int32_t, int32_t) {}
void ug_notesource::NoteOff(int16_t, int16_t) {}
void ug_notesource::NoteOn(int16_t key, int16_t, int32_t) {
    // Feeds CurrentNote(). An override that does not call this one has to store the key itself.
    current_note = key;
}
void ug_notesource::Aftertouch(float) {}
void ug_notesource::KeyPitch(float) {}
void ug_notesource::PitchBend(float) {}
