#pragma once
// "Soundfont Player": plays a SoundFont 2 bank polyphonically. It is the note source of its
// container, cloned into every voice; each voice plays one note: it selects the zone of the
// note on the bank's channel entry 0 (the player is single-timbral), plays the zone's sample
// or stereo pair through the 8-tap kernel at the pitch of the zone's tuning and root key,
// loops it by sampleModes and shapes it with a linear attack-decay-sustain-release envelope
// from the zone's volume-envelope generators.
//
// The bank is loaded on the document side and handed over through a soundfont_bank_holder;
// every voice takes its own reference when it opens and again when told a new bank was
// published (kNewBank), and drops it when it lets go. Program and bank changes (MIDI, the
// "Bank" and "Patch" pins) rebuild the bank's zones on the audio thread without allocating.
//
// Units: sample value 1.0 = 10 V; a full-scale sample at full level gives 0.25.
// Threads: construction and ListInterface on the GUI thread; the rest on the audio thread.

#include <cstdint>
#include <string>
#include <vector>

#include "modules/control/ug_notesource.h"
#include "modules/signal/soundfont_bank_holder.h"
#include "modules/signal/ug_soundfont_user.h"

class ug_sample_player2 : public ug_notesource, public ug_soundfont_user {
public:
    enum pin : int32_t {
        PN_LEFT = 1,
        PN_RIGHT = 2,
        PN_BANK = 3,
        PN_PATCH = 4,
        PN_POLYPHONY = 5,
        PN_RESERVE = 6,
        PN_FILE_NAME = 7,
    };
    // UI notifications from the document side.
    static constexpr int32_t kChannelPresetsChanged = 1;
    static constexpr int32_t kNewBank = 9;
    enum envelope_state : int32_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3, kIdle = 4 };

    ug_sample_player2();
    ~ug_sample_player2() override;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnUiNotify(int32_t type, int32_t argument) override;
    void HandleEvent(TessaLoomEvent* e) override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void SelectChannelPreset(int32_t channel_index, int32_t program) override;
    void OnChannelChanged() override;
    void BankSelect(int32_t channel_index, int32_t bank_number) override;
    void NoteOff(int16_t key, int16_t velocity) override;
    void NoteOn(int16_t key, int16_t velocity, int32_t tuning) override;
    void OnMidiData(int32_t size, const uint8_t* bytes) override;
    void PitchBend(float bend) override;

    // The document object's bank holder (GUI thread, before Open). Voice clones use their
    // clone master's.
    void SetBankHolder(soundfont_bank_holder* holder) { bank_holder_ = holder; }
    // 8.24 increment of the current note (public for tests).
    uint32_t ComputeIncrement() const;
    envelope_state EnvelopeState() const { return env_state_; }
    float Level() const { return level_; }

    void ProcessMono(int32_t start, int32_t count);
    void ProcessStereo(int32_t start, int32_t count);
    void ProcessEnding(int32_t start, int32_t count);
    void ProcessSilent(int32_t start, int32_t count);

private:
    static constexpr int64_t kNoSegment = INT64_MAX;

    template <bool kStereo>
    void Play(int32_t start, int32_t count);
    void AttachBank();
    // Tells the panel what plays (soundfont_bank_holder::PublishPlaying); `request` is the
    // number of the panel's request just applied, 0 for none. Audio thread, no allocation.
    void PublishToPanel(int32_t request);
    void ReleaseBank();
    void NextSegment();
    void EndNote();
    void StartSegment(float seconds_voltage, float target);
    ug_sample_player2* Master() const { return static_cast<ug_sample_player2*>(clone_master); }

    int64_t segment_end_ = kNoSegment;
    float* left_ = nullptr;
    float* right_ = nullptr;
    float level_ = 0.0f;
    float level_step_ = 0.0f;
    float bend_ = 0.0f;
    float attack_ = 0.0f;
    float decay_ = 0.4f;
    float sustain_ = 0.8f;
    float release_ = 0.3f;
    envelope_state env_state_ = kIdle;
    int16_t bank_pin_ = 0;
    int16_t patch_pin_ = 0;
    int32_t polyphony_placeholder_ = 0;
    std::u16string file_name_placeholder_;
    soundfont_bank_holder* bank_holder_ = nullptr;
};
