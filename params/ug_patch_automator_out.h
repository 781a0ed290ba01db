#pragma once
// "MIDI Automator Output": sends patch parameter values that are mapped to MIDI controllers
// out as MIDI (controller, RPN, NRPN, system exclusive from a template, pitch bend, channel
// pressure, polyphonic aftertouch), and a program change when the container's program
// changes. Its "MIDI Out" is delivered through the container's patch automator.
//
// Threads: audio thread; it only reacts to calls (its process routine sleeps).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_base.h"

class ug_patch_automator;

class ug_patch_automator_out : public ug_base {
public:
    enum pin : int32_t { PN_CHANNEL = 0, PN_HIDDEN_IN, PN_MIDI_OUT, PN_HIDDEN_OUT, PN_SEND_ALL };
    static constexpr int32_t kMaxSysexBytes = 64;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    void SetOwner(ug_patch_automator* automator) { owner_ = automator; }
    ug_patch_automator* GetOwner() const { return owner_; }
    void SetMidiChannel(int16_t channel) { channel_ = channel; }
    int16_t MidiChannel() const { return channel_; }

    void SendAutomation(float x, int32_t automation_id, const std::u16string& sysex_template, bool resend);
    void SendParameterAsMidi(int64_t time, int32_t controller, int32_t number, float x);
    void SendControllerPair(int64_t time, int32_t controller, int32_t value14);
    void SendProgramChange(int32_t program);

    // The bytes a system-exclusive template gives for value x on `channel` (at most 64);
    // answers the count. An incomplete last byte is not counted.
    static int32_t BuildSysex(const std::u16string& sysex_template, float x, int32_t channel, uint8_t* out);

private:
    int32_t channel_nibble() const { return channel_ < 0 ? 0 : (channel_ & 0x0F); }

    ug_patch_automator* owner_ = nullptr;
    midi_output midi_out_;
    int64_t last_sent_ = 0;
    int16_t channel_ = -1;
};
