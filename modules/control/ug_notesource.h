#pragma once
// Base of the modules that play the notes of a polyphonic container ("Midi to CV", "Drum
// Trigger"). The container clones it once per voice; the clone master (which also plays voice
// 0) parses the MIDI of its "MIDI In" pin and drives the container's voice allocator, and the
// allocator answers with note events addressed to the clone of the chosen voice. Pitch bend
// and channel pressure go straight to every clone. Derived modules override the note calls.
//
// MIDI data bytes come from outside (host, files): a channel message whose data bytes are
// not all below 0x80, or that is shorter than its status needs, is dropped before it is read.
//
// Threads: construction and ListInterface on the GUI thread (graph build); everything else on
// the audio thread inside the master's block loop. The bend table lives inside the clone
// master and is shared by its clones (read and written on the audio thread only).

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "engine/hasMidiTuning.h"

class VoiceList;

class ug_notesource : public ug_base {
public:
    enum pin : int32_t { PN_MIDI_IN = 0, PN_CHANNEL = 1 };
    static constexpr int16_t kAllChannels = -1;
    static constexpr int32_t kChannels = 16;

    struct ChannelBendEntry {
        float bend = 0.0f;         // -1.0 .. +1.0
        float bend_range = 2.0f;   // semitones
    };

    ug_notesource();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Close() override;
    void HandleEvent(TessaLoomEvent* e) override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    // ---- Operations for the derived modules. ----
    virtual void Process(int32_t start, int32_t count);
    virtual void OnChannelChanged();
    virtual void BankSelect(int32_t channel_index, int32_t bank);
    virtual void NoteOff(int16_t key, int16_t velocity);
    virtual void NoteOn(int16_t key, int16_t velocity, int32_t tuning);
    virtual void OnMidiData(int32_t size, const uint8_t* bytes);
    virtual void Aftertouch(float pressure);
    virtual void KeyPitch(float pitch);
    virtual void PitchBend(float bend);

    // True when a message of `size` bytes is safe to read: a channel message needs its
    // status's data bytes, each below 0x80. System messages are not judged here.
    static bool ChannelMessageIsWellFormed(int32_t size, const uint8_t* bytes);
    // The "Channel" filter of the note source (messages above 4 bytes always pass).
    static bool PassesChannel(int16_t channel, int32_t size, uint8_t first);

    bool IsCloneMaster() const { return clone_master == this; }
    int16_t CurrentNote() const { return current_note; }
    const ChannelBendEntry* ChannelTable() const { return channel_table; }

protected:
    // The allocator of the container the module plays in; null outside a container.
    VoiceList* Voices() const;

    struct midi_input {
        uint8_t cell = 0;
    };

    midi_input midi_in;
    ChannelBendEntry* channel_table = nullptr;
    int16_t current_note = -1;
    int16_t channel = kAllChannels;
    int16_t mono_priority = 0;
    int16_t poly_mode = 1;
    int16_t mono_mode = 0;
    int16_t retrigger = 0;
    int16_t rpn_data = 0;
    int16_t rpn_number = 0;
    int32_t last_channel = -1;

private:
    // A tuning message applied to the allocator's table: the allocator's entries are copied
    // in, the message applied, and each changed key sent to the voices that play it.
    class allocator_tuning : public hasMidiTuning {
    public:
        void Apply(VoiceList& voices, int64_t time, const uint8_t* bytes, int32_t size);
        void OnTuningChanged(int64_t time, int32_t key, int32_t entry) override;

    private:
        VoiceList* voices_ = nullptr;
    };

    void UpdateBendRange(int32_t channel_index);
    void PostToEveryClone(int64_t time, int32_t type, int32_t parm1);

    allocator_tuning tuning_;
    ChannelBendEntry own_table_[kChannels];
};
