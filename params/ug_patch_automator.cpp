/*
 * Translates MIDI bytes and the host's transport information into timed controller values for the
 * patch manager. OnMidiData decodes a message and passes control changes to on_controller, which
 * keeps the RPN/NRPN selection and data-entry state between messages. OnTimeInfo and
 * ProcessSongPosition share the song position and a countdown to the next sixteenth: the first
 * aligns them with the host, the second advances them while audio runs. Without a patch manager
 * the values are dropped.
 */
#include "params/ug_patch_automator.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "params/ControllerRoutines.h"
#include "params/dsp_patch_host.h"
#include "params/dsp_patch_manager.h"
#include "platform/vst2/VstTimeInfo.h"
#include "registry/pin_list_helpers.h"

namespace {

constexpr const char16_t* kChannelList = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
// One slot past the 15-bit keys 0..0x7FFF, for data entry that arrives while no parameter number
// is selected. The table therefore needs 0x8001 entries.
constexpr int32_t kDataEntryNeither = 0x8000;

// 14-bit halves of controller numbers ("none" is 0xFFFF, so the 16-bit pattern is kept).
uint16_t set_lsb(uint16_t value, int32_t v) {
    auto w = static_cast<int16_t>(value);
    SetLsbOf14Bit(w, static_cast<uint8_t>(v));
    return static_cast<uint16_t>(w);
}
uint16_t set_msb(uint16_t value, int32_t v) {
    auto w = static_cast<int16_t>(value);
    SetMsbOf14Bit(w, static_cast<uint8_t>(v));
    return static_cast<uint16_t>(w);
}

}  // namespace

ug_patch_automator::ug_patch_automator() : data_entries_(kDataEntryNeither + 1, 0) {
    flags |= kRaisedOrder;
}

ug_base* ug_patch_automator::CreateInstance() {
    return new (std::nothrow) ug_patch_automator();
}

void ug_patch_automator::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, nullptr, u"Channel", DR_IN, DT_ENUM, u"", kChannelList, 0x103);
    module_pins::value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0);
    module_pins::value(d, &midi_out, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0);
    module_pins::value(d, &hidden_out_, u"Hidden Output", DR_OUT, DT_MIDI, u"0", u"", 0x100);
    module_pins::value(d, &send_all_, u"Send All On Patch Change", DR_IN, DT_BOOL, u"0", u"", 0x40000);
}

void ug_patch_automator::BindPinVariable(int32_t pin_id, UPlug* plug) {
    if (plug == nullptr) return;
    switch (pin_id) {
        case PN_MIDI_IN:
            plug->value = &midi_in;
            break;
        case PN_MIDI_OUT:
            plug->value = &midi_out;
            break;
        case PN_HIDDEN_OUT:
            plug->value = &hidden_out_;
            break;
        case PN_SEND_ALL:
            // Bound only when the plug really carries a bool, since the plug will access send_all_
            // through this pointer as its own data type.
            if (plug->datatype == UPlug::DT_BOOL) plug->value = &send_all_;
            break;
        default:  // "Channel" is set by SetMidiChannel, not by the pin
            break;
    }
}

void ug_patch_automator::Open() {
    ug_midi_device::Open();
    // Runs after the base class has opened, and only when the pin asks for it.
    if (send_all_) {
        if (dsp_patch_manager* m = GetPatchManager()) m->SendAllToMidiOut();
    }
}

void ug_patch_automator::SetMidiChannel(int16_t c) {
    // Channels are stored from 0 to 15; anything outside -1..15 falls back to all channels.
    channel = c < -1 || c > 15 ? kAllChannels : c;
}

float ug_patch_automator::KeyPitch(int32_t key) const {
    // An octave spans 0.1 of the result. A key tuned to 69 semitones gives 5.75 - 0.75 = 5, hence
    // 0.5.
    return (GetPitchSemitones(key) * 0.083333336f - 0.75f) * 0.1f;
}

void ug_patch_automator::send(int32_t id, float value) {
    if (dsp_patch_manager* m = GetPatchManager()) m->OnController(clock, id, value);
}

void ug_patch_automator::set_host_value(int32_t id, float value) {
    if (dsp_patch_manager* m = GetPatchManager()) m->SetHostControlValue(clock, id, &value, 4);
}

// Returns a reference into the table so the caller can update one half in place. kNone is tested
// first because masking it would give 0x7FFF, the slot of a real key.
uint16_t& ug_patch_automator::data_entry(uint16_t key) {
    return data_entries_[key == kNone ? kDataEntryNeither : (key & 0x7FFF)];
}

// Data bytes of 0x80 and above (a corrupt stream) are taken modulo 128, so they never index
// past a 128-entry table.
void ug_patch_automator::OnMidiData(int32_t size, const uint8_t* b) {
    if (size <= 0 || b == nullptr) return;
    const uint8_t status = b[0];
    // A missing byte becomes -1, which keeps it distinct from a real 0. The cases below test for
    // it before using the value, so a truncated message sends nothing.
    const int32_t d1 = size > 1 ? (b[1] & 0x7F) : -1;
    const int32_t d2 = size > 2 ? (b[2] & 0x7F) : -1;
    switch (status & 0xF0) {
        case 0x90:
            if (d2 > 0) {
                send(kIdGate + d1, 1.0f);
                send(kIdPitch + d1, KeyPitch(d1));
                send(kIdVelocityKeyOn + d1, static_cast<float>(d2) / 127.0f);
                break;
            }
            [[fallthrough]];  // velocity 0 is a note-off
        case 0x80:
            if (d2 < 0) return;
            // The release velocity goes out ahead of the gate's fall, both at the same clock.
            send(kIdVelocityKeyOff + d1, static_cast<float>(d2) / 127.0f);
            send(kIdGate + d1, 0.0f);
            break;
        case 0xA0:
            if (d2 < 0) return;
            send(kIdAftertouch + d1, static_cast<float>(d2) / 127.0f);
            break;
        case 0xB0:
            if (d2 < 0) return;
            on_controller(d1, d2);
            break;
        case 0xC0: {
            if (d1 < 0) return;
            dsp_patch_manager* m = GetPatchManager();
            if (m == nullptr || m->GetHost() == nullptr) return;
            // A program number beyond what the plug-in offers its host is ignored.
            if (d1 < m->GetHost()->GetPluginProgramCount()) m->OnMidiProgramChange(d1, clock);
            break;
        }
        case 0xD0:
            if (d1 < 0) return;
            send(kIdChannelPressure, static_cast<float>(d1) / 127.0f);
            break;
        case 0xE0:
            if (d2 < 0) return;
            // The low byte comes first. The centre, 64 * 128 + 0 = 8192, gives about 0.50003, and
            // the maximum 16383 gives exactly 1.
            send(kIdBender, static_cast<float>(d2 * 128 + d1) / 16383.0f);
            break;
        case 0xF0: {
            if (status != 0xF0 || size < 2) return;
            int32_t manufacturer = b[1];
            // A first id byte of 0 announces a longer id held in the next two bytes; if they are
            // absent, -1 matches neither branch below.
            if (manufacturer == 0) manufacturer = size >= 4 ? b[2] * 256 + b[3] : -1;
            if (manufacturer == 0x41) {
                // The last data byte before the checksum and the closing F7.
                if (size >= 4) send(kIdSysex, static_cast<float>(b[size - 3]) / 255.0f);
            } else if (manufacturer == 0x7F && size > 3) {
                if (b[3] == 0x0A && size > 7 && b[7] == 0x78) {
                    // System exclusive bytes are read raw, without the 7-bit mask applied to d1
                    // and d2, so the key needs its own range check.
                    if (b[6] < kKeys) {
                        dsp_patch_manager* m = GetPatchManager();
                        if (m != nullptr && m->GetHost() != nullptr)
                            m->GetHost()->ReleaseVoicesOfNote(clock, b[6]);
                    }
                } else if (b[3] == 0x08) {
                    ApplyTuningSysex(clock, b, size);
                }
            }
            break;
        }
        default:
            break;
    }
}

void ug_patch_automator::on_controller(int32_t c, int32_t v) {
    int32_t id = kIdController + c;
    float value = 0.0f;
    switch (c) {
        case 98:
            // Selecting a number sends nothing; it only directs later data entry. Each kind of
            // selection clears the other, so at most one of nrpn_ and rpn_ is set.
            nrpn_ = set_lsb(nrpn_, v);
            rpn_ = kNone;
            return;
        case 99:
            nrpn_ = set_msb(nrpn_, v);
            rpn_ = kNone;
            return;
        case 100:
            rpn_ = set_lsb(rpn_, v);
            nrpn_ = kNone;
            return;
        case 101:
            rpn_ = set_msb(rpn_, v);
            nrpn_ = kNone;
            return;
        case 6:
        case 38: {
            // Bit 0x4000 keeps RPN keys apart from NRPN keys of the same number. With neither
            // selected, rpn_ is 0xFFFF, the OR changes nothing and data_entry picks the extra
            // slot.
            const uint16_t key = nrpn_ != kNone ? nrpn_ : static_cast<uint16_t>(rpn_ | 0x4000);
            uint16_t& entry = data_entry(key);
            // Only one half is replaced, so coarse and fine bytes may come in either order. From
            // 0, controller 6 with value 64 makes 8192, sent as about 0.50003.
            entry = c == 6 ? set_msb(entry, v) : set_lsb(entry, v);
            data_entry_value_ = entry;
            value = static_cast<float>(entry) / 16383.0f;
            if (rpn_ != kNone) {
                id = kIdRpn + rpn_;
            } else if (nrpn_ != kNone) {
                id = kIdNrpn + nrpn_;
            } else {
                id = kIdController + 6;
            }
            break;
        }
        default:
            // The 7-bit value is raised to the 14-bit scale first: 127 becomes 16256. The result
            // is capped at 1.
            value = std::min(ControllerValueToFloat(static_cast<int16_t>(v * 128)), 1.0f);
            break;
    }
    send(id, value);
    // After the controller itself, these two release every key, whether or not it is sounding,
    // with a middling release velocity of 64.
    if (c == 120 || c == 123) {
        for (int32_t key = 0; key < kKeys; ++key) {
            send(kIdVelocityKeyOff + key, 64.0f / 127.0f);
            send(kIdGate + key, 0.0f);
        }
    }
}

void ug_patch_automator::OnTuningChanged(int64_t time, int32_t key, int32_t) {
    // Uses the time of the tuning change rather than clock, and the same id a note-on uses for
    // pitch.
    if (dsp_patch_manager* m = GetPatchManager()) m->OnController(time, kIdPitch + key, KeyPitch(key));
}

void ug_patch_automator::SubscribeTimeInfo() {
    // Repeated calls return here, so the host gets this object as a consumer no more than once.
    if (subscribed_) return;
    subscribed_ = true;
    dsp_patch_manager* m = GetPatchManager();
    if (m != nullptr && m->GetHost() != nullptr) m->GetHost()->AddTimeInfoConsumer(this);
}

void ug_patch_automator::OnTimeInfo(const VstTimeInfo* info) {
    // Written as a negated comparison so that NaN is refused along with zero and negative tempos;
    // the tempo is a divisor below.
    if (info == nullptr || !(info->tempo > 0.0)) return;
    ScheduleIfPending();
    const float t = static_cast<float>(info->tempo);
    if (t != tempo_) {
        // A negative tempo_ means no tempo has been taken yet. Storing the opposite of the real
        // state makes the comparison below see a change, so the initial transport state is
        // reported too.
        if (tempo_ < 0.0f) playing_ = (info->flags & kVstTransportPlaying) == 0;  // first call: step 3 fires
        tempo_ = t;
        set_host_value(kIdTempo, t);
        // A sixteenth lasts 15 / tempo seconds: at 48000 Hz and 120 beats per minute that is 6000
        // samples.
        samples_per_sixteenth_ = GetSampleRate() * 15.0f / t;
    }
    const bool playing = (info->flags & kVstTransportPlaying) != 0;
    if (playing != playing_) {
        playing_ = playing;
        send(kIdTransportPlaying, playing ? 1.0f : 0.0f);
        if (!playing) {
            set_host_value(kIdSongPosition, song_position_ * 0.25f);
            SetProcessRoutine(&ug_base::SleepWhenIdle);
        } else {
            SetProcessRoutine(&ug_patch_automator::ProcessSongPosition);
        }
    }
    const float q = static_cast<float>(info->ppqPos * 4.0);
    song_position_ = std::floor(q);
    // ppqPos counts quarter notes. At 2.3125, q is 9.25, so the position is 9 and, with 6000
    // samples per sixteenth, 4500 remain. A countdown standing at 4400 gives d = -100 and is
    // corrected to 4500.
    const float expected = samples_per_sixteenth_ * (1.0f - (q - std::floor(q)));
    float d = samples_to_next_ - expected;
    const float half = samples_per_sixteenth_ * 0.5f;
    // The countdown repeats every sixteenth, so an error of more than half of one is taken as the
    // shorter distance the other way: 5980 of 6000 becomes -20.
    if (d > half) {
        d -= samples_per_sixteenth_;
    } else if (d < -half) {
        d += samples_per_sixteenth_;
    }
    samples_to_next_ -= d;
    if (std::fabs(d) > 0.001f) set_host_value(kIdSongPosition, song_position_ * 0.25f);
}

// `clock` is the absolute time of sample `start`, so a step r samples before the end of this
// run lands at clock + count - r.
void ug_patch_automator::ProcessSongPosition(int32_t, int32_t count) {
    // Until a tempo has set the step length there is nothing to count, and the loop below relies
    // on a positive step to advance.
    if (!(samples_per_sixteenth_ > 0.0f)) return;
    float r = static_cast<float>(count);
    while (samples_to_next_ <= r) {
        // Whole samples are consumed and the fraction stays in the countdown, so rounding does not
        // build up. With count 512, a countdown of 100.5 and steps of 6000, f is 100 and r 412:
        // the step is sent at clock + 100, the countdown becomes 6000.5, and 5588.5 remains after
        // the run.
        float f = std::floor(samples_to_next_);
        // A countdown that has fallen below zero is overdue; it is taken one sample on, so time
        // never runs backwards.
        if (f < 0.0f) f = 1.0f;
        r -= f;
        song_position_ += 1.0f;
        samples_to_next_ = samples_to_next_ - f + samples_per_sixteenth_;
        const float position = song_position_ * 0.25f;
        if (dsp_patch_manager* m = GetPatchManager())
            m->SetHostControlValue(clock + count - std::lround(r), kIdSongPosition, &position, 4);
        if (r <= 0.0f) break;
    }
    samples_to_next_ -= r;
}
