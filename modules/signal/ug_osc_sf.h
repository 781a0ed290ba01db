#pragma once
// "Soundfont Oscillator": plays one note at a time from a SoundFont 2 bank. A rising "Gate"
// starts the sample of the zone that "Pitch" (1 V per octave, 5 V = key 69) and "Velocity"
// select on MIDI channel 1; "Pitch" then sets the playback rate continuously. A falling gate
// does not stop the note: it only ends the sustain loop of loop mode 3.
//
// The bank comes from the document side through a soundfont_bank_holder, as for the player.
// Units: sample value 1.0 = 10 V; a full-scale sample gives 0.25.
// Threads: construction and ListInterface on the GUI thread; the rest on the audio thread.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ug_base.h"
#include "modules/signal/soundfont_bank_holder.h"
#include "modules/signal/ug_soundfont_user.h"

class ug_osc_sf : public ug_base, public ug_soundfont_user {
public:
    enum pin : int32_t {
        PN_UNUSED = 0,
        PN_BANK = 1,
        PN_PATCH = 2,
        PN_GATE = 3,
        PN_PITCH = 4,
        PN_VELOCITY = 5,
        PN_LEFT = 6,
        PN_RIGHT = 7,
        PN_IGNORE_PROGRAM_CHANGE = 8,
        PN_FILE_NAME = 9,
    };
    static constexpr int32_t kChannelPresetsChanged = 1;
    static constexpr int32_t kNewBank = 9;

    ug_osc_sf();
    ~ug_osc_sf() override;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void OnUiNotify(int32_t type, int32_t argument) override;
    void SelectChannelPreset(int32_t channel_index, int32_t program) override;

    void SetBankHolder(soundfont_bank_holder* holder) { bank_holder_ = holder; }
    // 8.24 increment for a pitch-input value (public for tests).
    uint32_t ComputeIncrement(float pitch) const;
    bool Playing() const { return playing_; }

    void ProcessSilence(int32_t start, int32_t count);
    void ProcessMonoFixed(int32_t start, int32_t count);
    void ProcessStereoFixed(int32_t start, int32_t count);
    void ProcessMonoModulated(int32_t start, int32_t count);
    void ProcessStereoModulated(int32_t start, int32_t count);
    void ProcessGate(int32_t start, int32_t count);

private:
    template <bool kStereo, bool kModulated>
    void Play(int32_t start, int32_t count);
    void TakeBank();
    // Tells the panel what plays (soundfont_bank_holder::PublishPlaying); `request` is the
    // number of the panel's request just applied, 0 for none. Audio thread, no allocation.
    void PublishToPanel(int32_t request);
    void StartNote(float pitch, float velocity);
    void StopNote();
    void Retrigger();
    void ChooseRoutine();
    void SettleOutputs();
    int32_t PanelChannel() const { return bank_holder_ != nullptr ? bank_holder_->CurrentChannel() : 0; }
    ug_osc_sf* Master() const { return static_cast<ug_osc_sf*>(clone_master); }

    bool gate_state_ = false;
    float* left_ = nullptr;
    float* right_ = nullptr;
    float* gate_ = nullptr;
    float* pitch_ = nullptr;
    float* velocity_ = nullptr;
    float pitch_origin_ = 0.5f;
    float pitch_scale_ = 10.0f;
    std::u16string unused_;
    int16_t bank_pin_ = 0;
    int16_t patch_pin_ = 0;
    bool ignore_program_change_ = true;
    std::u16string file_name_placeholder_;
    process_routine play_routine_ = nullptr;
    bool playing_ = false;
    soundfont_bank_holder* bank_holder_ = nullptr;
};
