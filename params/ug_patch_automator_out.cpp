/*
 * Turns normalised parameter values into MIDI on the module's output pin. SendAutomation picks the
 * message from the top byte of the automation id: controllers, RPN and NRPN go through
 * SendParameterAsMidi to SendControllerPair, while system exclusive, bend and pressure are sent
 * directly. last_sent_ is shared by both routes, and SendParameterAsMidi uses it to refuse a time
 * earlier than the last one sent. Open has to run first, because it binds the output to its pin.
 */
#include "params/ug_patch_automator_out.h"

#include <new>

#include "engine/UPlug.h"
#include "params/ug_patch_automator.h"
#include "registry/pin_list_helpers.h"

namespace {

// Pins the module does not read: the channel comes from SetMidiChannel and "Send All On
// Patch Change" from the owning automator. Shared by every instance; nothing writes them
// except pin values the module ignores.
int16_t dummy_channel = 0;
bool dummy_send_all = false;
unsigned char dummy_midi_cell = 0;

// Upper case only: lower-case letters answer -1, which leaves v and m free as template letters. A
// template "f0" therefore gives just the nibble 0.
int32_t hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

ug_base* ug_patch_automator_out::CreateInstance() {
    return new (std::nothrow) ug_patch_automator_out();
}

// The order has to match the pin enum, because Open and SendParameterAsMidi find the output by
// PN_MIDI_OUT.
void ug_patch_automator_out::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &dummy_channel, u"Channel", DR_IN, DT_ENUM, u"0",
                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 3, u"MIDI Channel selection");
    module_pins::value(d, &dummy_midi_cell, u"Hidden Input", DR_IN, DT_MIDI, u"0", u"", 0);
    module_pins::value(d, &midi_out_, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0);
    module_pins::value(d, nullptr, u"Hidden Output", DR_OUT, DT_MIDI, u"0", u"", 0x100);
    module_pins::value(d, &dummy_send_all, u"Send All On Patch Change", DR_IN, DT_BOOL, u"0", u"", 0x40000);
}

void ug_patch_automator_out::Open() {
    midi_out_.plug = PN_MIDI_OUT < PlugCount() ? GetPlug(PN_MIDI_OUT) : nullptr;
    SetProcessRoutine(&ug_base::SleepWhenIdle);
    ug_base::Open();
}

// Each template character that counts gives one nibble, and its position decides whether hi or lo
// is used, so a full value byte takes its letter twice. With x = 0.5, L is 8192 and V is 64: "MM"
// gives 0x40, "LL" gives 0x00 and "vv" gives 0x40.
int32_t ug_patch_automator_out::BuildSysex(const std::u16string& t, float x, int32_t channel, uint8_t* out) {
    const int32_t L = static_cast<int32_t>(x * 16383.0f + 0.5f);
    const int32_t V = static_cast<int32_t>(x * 127.0f + 0.5f);
    int32_t count = 0;
    bool high = true;
    uint8_t current = 0;
    for (std::size_t i = 0; i < t.size() && count < kMaxSysexBytes; ++i) {
        const char16_t c = t[i];
        int32_t hi = -1, lo = -1;
        if (const int32_t h = hex_digit(c); h >= 0) {
            hi = lo = h;
        } else if (c == u'L') {
            hi = (L >> 4) & 7;
            lo = L & 0xF;
        } else if (c == u'M') {
            hi = (L >> 11) & 7;
            lo = (L >> 7) & 0xF;
        } else if (c == u'v') {
            hi = (V >> 4) & 7;
            lo = V & 0xF;
        } else if (c == u'm') {
            hi = lo = channel & 0xF;
        } else if (c == u'S') {
            // Checksum of bytes 5 up to the byte before the checksum.
            int32_t s = 0;
            if (count >= 6)
                for (int32_t k = 5; k < count; ++k) s = (s + out[k]) & 0xFF;
            // The negated sum in 7 bits: bytes 0x10 and 0x42 sum to 0x52 and give 0x2E. Both
            // characters of "SS" see the same sum, as count does not move until the byte is
            // complete.
            const int32_t cs = (-s) & 0x7F;
            hi = (cs >> 4) & 7;
            lo = cs & 0xF;
        } else {
            // The nibble position is left alone, so a blank may even stand inside a byte: "F 0" is
            // 0xF0.
            continue;  // no nibble: blanks and anything else
        }
        if (high) {
            current = static_cast<uint8_t>(hi << 4);
            high = false;
        } else {
            out[count++] = static_cast<uint8_t>(current | lo);
            high = true;
        }
    }
    return count;
}

void ug_patch_automator_out::SendAutomation(float x, int32_t id, const std::u16string& sysex_template,
                                            bool resend) {
    // A resend goes out only when an owner is set and its SendAllOnPatchChange is true; ordinary
    // changes skip this test.
    if (resend && (owner_ == nullptr || !owner_->SendAllOnPatchChange())) return;
    const int32_t ch = channel_nibble();
    const int32_t kind = (static_cast<uint32_t>(id) >> 24) & 0xFF;
    switch (kind) {
        case 2:
            // These three kinds return at once because SendParameterAsMidi keeps last_sent_
            // itself; going on to the end would move it even for a message that was dropped.
            SendParameterAsMidi(clock, id & 0x7F, 0, x);
            return;
        case 3:
            SendParameterAsMidi(clock, 101, id & 0x3FFF, x);
            return;
        case 4:
            SendParameterAsMidi(clock, 99, id & 0x3FFF, x);
            return;
        case 5: {
            uint8_t bytes[kMaxSysexBytes];
            const int32_t n = BuildSysex(sysex_template, x, ch, bytes);
            if (n > 0) midi_out_.SendLongMessage(clock, bytes, n);
            break;
        }
        case 6: {
            // 14 bits, low 7 first: x = 0.5 gives 8192, sent as 0 and 64, the bend centre.
            const int32_t m = static_cast<int32_t>(x * 16383.0f + 0.5f);
            midi_out_.SendShortMessage(clock, (0xE0 | ch) | ((m & 0x7F) << 8) | (((m >> 7) & 0x7F) << 16));
            break;
        }
        case 7:
            midi_out_.SendShortMessage(clock,
                                       (0xD0 | ch) | ((static_cast<int32_t>(x * 127.0f + 0.5f) & 0x7F) << 8));
            break;
        case 0x17:
            midi_out_.SendShortMessage(clock, (0xA0 | ch) | ((id & 0x7F) << 8) |
                                                  ((static_cast<int32_t>(x * 127.0f + 0.5f) & 0xFF) << 16));
            break;
        default:
            return;
    }
    last_sent_ = clock;
}

void ug_patch_automator_out::SendParameterAsMidi(int64_t time, int32_t c, int32_t n, float x) {
    if (c < 0 || !(flags & kOpen) || PN_MIDI_OUT >= PlugCount() || !GetPlug(PN_MIDI_OUT)->IsConnected())
        return;
    ScheduleIfPending();
    // Keeps the output in time order: an earlier time is dropped, an equal one passes, so several
    // parameters can be sent at the same clock.
    if (time < last_sent_ || time < clock) return;
    last_sent_ = time;
    if (c == 99 || c == 101) {
        // The parameter number has to go out before data entry (controller 6), since the receiver
        // applies the data to the number selected last.
        SendControllerPair(time, c, n);
        SendControllerPair(time, 6, static_cast<int32_t>(x * 16383.0f + 0.5f));
    } else {
        // 16256 is 127 × 128, so after the shift by 7 in SendControllerPair x = 1 gives 127 and x
        // = 0.5 gives 63.
        SendControllerPair(time, c, static_cast<int32_t>(x * 16256.0f + 0.5f));
    }
}

// Controllers 99 and 101 carry the high 7 bits of w and are followed by 98 or 100 with the low 7:
// NRPN 300 goes out as 99 = 2, 98 = 44. Any other controller gets one message with the high 7
// bits.
void ug_patch_automator_out::SendControllerPair(int64_t time, int32_t c, int32_t w) {
    const uint32_t status = 0xB0u | static_cast<uint32_t>(channel_nibble());
    midi_out_.SendShortMessage(time, status | (uint32_t(c & 0x7F) << 8) | (uint32_t((w >> 7) & 0x7F) << 16));
    if (c == 99 || c == 101)
        midi_out_.SendShortMessage(time,
                                   status | (uint32_t((c - 1) & 0x7F) << 8) | (uint32_t(w & 0x7F) << 16));
}

// The program wraps at 128, so 130 is sent as 2. last_sent_ is neither tested nor moved here.
void ug_patch_automator_out::SendProgramChange(int32_t program) {
    ScheduleIfPending();
    // Always MIDI channel 1, whatever the module's channel.
    midi_out_.SendShortMessage(clock, 0xC0u | (uint32_t(program & 0x7F) << 8));
}
