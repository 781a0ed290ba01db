#pragma once
// "TL Patch Automator": turns the MIDI of a container into controller values for its
// audio-side patch manager (notes become the per-key voice controls, controllers, RPN/NRPN
// data entry, pressure, bend and system exclusive become controller ids), keeps the
// container's MIDI tuning table, turns host time information into the host controls
// "Time/BPM", "Time/TransportPlaying" and "Time/SongPosition", and turns MIDI program changes
// into program changes of the container.
//
// Threads: audio thread (construction, pins and open on the GUI thread while the graph is
// built). Nothing here allocates after construction: the data-entry store is one table of
// every possible key, made by the constructor.

#include <cstdint>
#include <vector>

#include "modules/control/ug_midi_device.h"
#include "engine/hasMidiTuning.h"

struct VstTimeInfo;

class ug_patch_automator : public ug_midi_device, public hasMidiTuning {
public:
    enum pin : int32_t { PN_CHANNEL = 0, PN_MIDI_IN, PN_MIDI_OUT, PN_HIDDEN_OUT, PN_SEND_ALL };
    static constexpr uint16_t kNone = 0xFFFF;

    // Controller ids this module sends (kind in the top byte).
    static constexpr int32_t kIdController = 0x02000000;
    static constexpr int32_t kIdRpn = 0x03000000;
    static constexpr int32_t kIdNrpn = 0x04000000;
    static constexpr int32_t kIdSysex = 0x05000000;
    static constexpr int32_t kIdBender = 0x06000000;
    static constexpr int32_t kIdChannelPressure = 0x07000000;
    static constexpr int32_t kIdTempo = 0x08000000;
    static constexpr int32_t kIdTransportPlaying = 0x09000000;
    static constexpr int32_t kIdSongPosition = 0x0A000000;
    static constexpr int32_t kIdPitch = 0x13000000;
    static constexpr int32_t kIdGate = 0x14000000;
    static constexpr int32_t kIdVelocityKeyOn = 0x15000000;
    static constexpr int32_t kIdVelocityKeyOff = 0x16000000;
    static constexpr int32_t kIdAftertouch = 0x17000000;

    ug_patch_automator();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void BindPinVariable(int32_t pin_id, UPlug* plug) override;
    void Open() override;

    void SetMidiChannel(int16_t channel);
    void OnMidiData(int32_t size, const uint8_t* bytes) override;
    void OnTuningChanged(int64_t time, int32_t key, int32_t entry) override;
    void SubscribeTimeInfo();
    // Once per host block while subscribed (audio thread). A missing record, or one whose
    // tempo is not positive, changes nothing.
    void OnTimeInfo(const VstTimeInfo* info);
    // The process routine while the host transport plays.
    void ProcessSongPosition(int32_t start, int32_t count);

    // The pitch control value of a key: (semitones / 12 - 0.75) × 0.1 (1 V per octave / 10,
    // 5 V at key 69 in equal temperament).
    float KeyPitch(int32_t key) const;
    bool SendAllOnPatchChange() const { return send_all_; }
    int16_t MidiChannel() const { return channel; }
    uint16_t RpnNumber() const { return rpn_; }
    uint16_t NrpnNumber() const { return nrpn_; }
    float Tempo() const { return tempo_; }
    float SongPosition() const { return song_position_; }
    bool TransportPlaying() const { return playing_; }
    bool IsSubscribedToTimeInfo() const { return subscribed_; }

private:
    void on_controller(int32_t c, int32_t v);
    void send(int32_t id, float value);
    void set_host_value(int32_t id, float value);
    uint16_t& data_entry(uint16_t key);

    midi_output hidden_out_;
    bool send_all_ = false;
    uint16_t rpn_ = kNone;
    uint16_t nrpn_ = kNone;
    // The last 14-bit data-entry value per key: NRPN n at n, RPN n at n | 0x4000; index 0x8000
    // stands for "neither selected" (key 0xFFFF).
    std::vector<uint16_t> data_entries_;
    uint16_t data_entry_value_ = 0;
    bool subscribed_ = false;
    float tempo_ = -1.0f;
    float samples_per_sixteenth_ = 0.0f;
    float song_position_ = 0.0f;
    float samples_to_next_ = 0.0f;
    bool playing_ = false;
};
