/*
 * Plays one SoundFont sample at a time, started when the gate goes above zero, with the pitch and
 * velocity of that moment selecting the zone. StartNote turns the zone's tuning into a pitch
 * mapping, ChooseRoutine picks the matching block routine, and Play steps through the sample until
 * it ends or another event stops it. While the gate streams, ProcessGate cuts each block at the
 * gate edges and runs play_routine_ on the pieces. A falling gate does not stop the note; it only
 * ends the looping of mode 3.
 */
#include "modules/signal/ug_osc_sf.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_osc_sf::ug_osc_sf() {
    // Both routine pointers start at silence, so a block routine is in place before Open chooses
    // one.
    SetProcessRoutine(&ug_osc_sf::ProcessSilence);
    play_routine_ = static_cast<process_routine>(&ug_osc_sf::ProcessSilence);
}

ug_osc_sf::~ug_osc_sf() {
    soundfont_bank_holder::Release(bank);
}

ug_base* ug_osc_sf::CreateInstance() {
    return new (std::nothrow) ug_osc_sf();
}

void ug_osc_sf::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &unused_, u"Unused", DR_IN, DT_TEXT, u"", u"sf2", 0x112,
                       u"A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, *.wav)");
    module_pins::value(d, &bank_pin_, u"Bank", DR_IN, DT_ENUM, u"0", u"1,2,3", 0,
                       u"Provides external choice of bank. NOTE: Changing bank via external control only works "
                       u"while audio engine is running");
    module_pins::value(d, &patch_pin_, u"Patch", DR_IN, DT_ENUM, u"0", u"1,2,3", 0,
                       u"Provides external choice of patch. NOTE: Changing patch via external control only works "
                       u"while audio engine is running");
    module_pins::audio(d, &gate_, u"Gate", DR_IN, u"0", u"", 0x1, u"Triggers the sample when greater then 0 V ");
    module_pins::audio(d, &pitch_, u"Pitch", DR_IN, u"5", u"100, 0, 10, 0", 0x1, u"1 Volt per Octave, 5V = Middle A");
    module_pins::audio(d, &velocity_, u"Velocity", DR_IN, u"8", u"100, 0, 10, 0", 0x1,
                       u"Chooses between velocity-split samples in soundfont file (if any)");
    module_pins::audio(d, &left_, u"Left (mono)", DR_OUT, u"", u"", 0);
    module_pins::audio(d, &right_, u"Right", DR_OUT, u"", u"", 0);
    module_pins::value(d, &ignore_program_change_, u"Ignore Program Change", DR_IN, DT_BOOL, u"1", u"", 0x40100);
    module_pins::value(d, &file_name_placeholder_, u"File Name", DR_OUT, DT_TEXT, u"", u"sf2", 0x30512);
}

void ug_osc_sf::Open() {
    // A clone shares its master's bank holder; this has to precede TakeBank, which acquires
    // through it.
    if (clone_master != this) bank_holder_ = Master()->bank_holder_;
    ug_base::Open();
    interpolation_table = GetSincInterpolationTable();
    TakeBank();
    PublishToPanel(0);
    playing_ = false;
    ChooseRoutine();
    AddCallEvent(clock, static_cast<call_routine>(&ug_osc_sf::SettleOutputs));
}

void ug_osc_sf::TakeBank() {
    // The next bank is acquired before the old one is released. Without a holder the module ends
    // up with no bank, and StartNote then does nothing.
    CSoundFont* next = bank_holder_ != nullptr ? bank_holder_->Acquire() : nullptr;
    soundfont_bank_holder::Release(bank);
    bank = next;
    // A zone chosen from the previous bank must not outlive the hold on that bank.
    zone = nullptr;
    if (bank != nullptr) bank->SetChannelBank(9, 128);
}

void ug_osc_sf::PublishToPanel(int32_t request) {
    if (bank != nullptr && bank_holder_ != nullptr) bank_holder_->PublishPlaying(*bank, Master()->rom_flag, request);
}

void ug_osc_sf::SettleOutputs() {
    // With the gate closed at start-up both outputs are declared static, as they carry only
    // silence; StartNote sets them running again.
    if (GetPlug(PN_GATE)->GetCurrentSample() <= 0.0f) {
        GetPlug(PN_LEFT)->SetState(clock, ST_STATIC);
        GetPlug(PN_RIGHT)->SetState(clock, ST_STATIC);
    }
}

// Must be called after each change of playing_, of has_partner or of the state of the pitch or
// gate plug, since the chosen routine depends on all of them.
void ug_osc_sf::ChooseRoutine() {
    if (!playing_) {
        play_routine_ = static_cast<process_routine>(&ug_osc_sf::ProcessSilence);
    } else if (GetPlug(PN_PITCH)->state == ST_RUN) {
        play_routine_ = has_partner ? static_cast<process_routine>(&ug_osc_sf::ProcessStereoModulated)
                                    : static_cast<process_routine>(&ug_osc_sf::ProcessMonoModulated);
    } else {
        // A pitch that is not streaming needs one step for the whole stretch, so it is computed
        // here and not per sample.
        increment = ComputeIncrement(GetPlug(PN_PITCH)->GetCurrentSample());
        play_routine_ = has_partner ? static_cast<process_routine>(&ug_osc_sf::ProcessStereoFixed)
                                    : static_cast<process_routine>(&ug_osc_sf::ProcessMonoFixed);
    }
    // A streaming gate keeps ProcessGate in front, which calls play_routine_ itself; otherwise the
    // play routine is run directly.
    if (GetPlug(PN_GATE)->state == ST_RUN)
        SetProcessRoutine(&ug_osc_sf::ProcessGate);
    else
        process_function = play_routine_;
}

// The step is the playback ratio times 2^24: at p equal to pitch_origin_ and with equal sample
// rates it is 16777216. A NaN fails the comparison with zero and gives a step of 0.
uint32_t ug_osc_sf::ComputeIncrement(float p) const {
    float r = std::exp2f((p - pitch_origin_) * pitch_scale_);
    r = r * static_cast<float>(sample.sample_rate);
    r = r / GetSampleRate();
    r = r * 16777216.0f;
    // Clamped before the conversion: a pitch far out of range must not overflow the step.
    if (!(r > 0.0f)) return 0;
    return r >= static_cast<float>(kMaxIncrement) ? kMaxIncrement : static_cast<uint32_t>(r);
}

void ug_osc_sf::StartNote(float p, float v) {
    if (bank == nullptr) return;
    // 0.1 in p is one octave, and the extra half rounds to the nearest key: p = 0.5 gives 69.5 and
    // key 69, p = 0.6 gives 81.5 and key 81. Clamping comes before the integer conversion, and a
    // non-finite pitch gives key 0.
    const float key_arg = (p - 0.5f) * 120.0f + 69.5f;
    const int32_t key = std::isfinite(key_arg) ? static_cast<int32_t>(std::clamp(std::floor(key_arg), 0.0f, 127.0f)) : 0;
    const float vel_arg = v * 127.0f;
    const int32_t vel = std::isfinite(vel_arg) ? static_cast<int32_t>(std::clamp(vel_arg, 0.0f, 127.0f)) : 0;
    const bool playable = SelectZone(0, key, vel);
    // A ROM sample raises the master's flag for the panel. If the note cannot be played the flag
    // stays up until a playable note, or a bank or patch change, lowers it.
    if (zone != nullptr && sample.rom) {
        Master()->rom_flag = 1;
        PublishToPanel(0);
        SendRefresh();
    }
    if (!playable) {
        zone = nullptr;
        playing_ = false;
        ChooseRoutine();
        return;
    }
    if (Master()->rom_flag != 0) {
        Master()->rom_flag = 0;
        PublishToPanel(0);
        SendRefresh();
    }
    playing_ = true;
    GetPlug(PN_LEFT)->SetState(clock, ST_RUN);
    GetPlug(PN_RIGHT)->SetState(clock, ST_RUN);
    // A scale tuning of 100 gives 10 octaves per unit of p, which is one octave per 0.1.
    pitch_scale_ = static_cast<float>(scale_tuning) * 0.1f;
    const float u = static_cast<float>(key - 69) / 120.0f + 0.5f;
    const float t = static_cast<float>(fine_tune + sample.pitch_correction) / 100.0f + static_cast<float>(coarse_tune);
    const int32_t root = root_key_override >= 0 ? root_key_override : sample.recorded_key;
    const float w = (t + static_cast<float>(key - root)) / 120.0f;
    // The origin is the p at which the sample plays at its recorded speed. Key 69 with root 60 and
    // no other tuning gives 0.5 - 0.075 = 0.425; p = 0.5 then lies 0.075 * 10 = 0.75 octave above
    // it, nine semitones.
    pitch_origin_ = u - w;
    // Needs pitch_scale_ and pitch_origin_ already set, because it may compute the increment. That
    // value comes from the plug's current sample, so the next line replaces it with the p of this
    // note.
    ChooseRoutine();
    increment = ComputeIncrement(p);
    // Unsigned wrap-around is intended: adding the same step once brings the fraction back to
    // zero, and Play advances before it interpolates the first sample.
    fraction = 0u - increment;
}

void ug_osc_sf::StopNote() {
    GetPlug(PN_LEFT)->SetState(clock, ST_STOP);
    GetPlug(PN_RIGHT)->SetState(clock, ST_STOP);
    playing_ = false;
    ChooseRoutine();
    zone = nullptr;
}

void ug_osc_sf::Retrigger() {
    // Only a sounding note is restarted, so a bank or patch change while silent waits for the next
    // gate.
    if (!playing_) return;
    StopNote();
    StartNote(GetPlug(PN_PITCH)->GetCurrentSample(), GetPlug(PN_VELOCITY)->GetCurrentSample());
}

void ug_osc_sf::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    switch (plug->index) {
        case PN_GATE:
            if (state == ST_RUN) {
                SetProcessRoutine(&ug_osc_sf::ProcessGate);
            } else {
                gate_state_ = plug->GetCurrentSample() > 0.0f;
                if (gate_state_)
                    StartNote(GetPlug(PN_PITCH)->GetCurrentSample(), GetPlug(PN_VELOCITY)->GetCurrentSample());
                // Takes ProcessGate out of the path now that the gate is steady, also when
                // StartNote returned early or was not called.
                ChooseRoutine();
            }
            return;
        case PN_PITCH:
            ChooseRoutine();
            return;
        case PN_BANK:
            Master()->rom_flag = 0;
            if (bank != nullptr) bank->SetChannelBank(PanelChannel(), bank_pin_);
            PublishToPanel(0);
            SendRefresh();
            Retrigger();
            return;
        case PN_PATCH:
            SelectChannelPreset(PanelChannel(), patch_pin_);
            Retrigger();
            return;
        default:
            ug_base::OnPlugStateChange(time, plug, state);
    }
}

void ug_osc_sf::SelectChannelPreset(int32_t channel_index, int32_t program) {
    Master()->rom_flag = 0;
    if (bank != nullptr) bank->SetChannelProgram(channel_index, program);
    PublishToPanel(0);
    SendRefresh();
}

void ug_osc_sf::OnUiNotify(int32_t type, int32_t argument) {
    switch (type) {
        case kChannelPresetsChanged:
            // Notifications carry a request number, and one the holder does not regard as new is
            // dropped before it can touch the channel.
            if (bank_holder_ != nullptr && !bank_holder_->IsNewRequest(soundfont_bank_holder::RequestNumber(argument)))
                return;
            if (bank != nullptr && bank_holder_ != nullptr) {
                bank->SetChannelBank(0, bank_holder_->ChannelBank(0));
                bank->SetChannelProgram(0, bank_holder_->ChannelProgram(0));
            }
            PublishToPanel(soundfont_bank_holder::RequestNumber(argument));
            SendRefresh();
            return;
        case kNewBank:
            // The note stops first, because its zone belongs to the bank that TakeBank is about to
            // release.
            StopNote();
            TakeBank();
            PublishToPanel(soundfont_bank_holder::RequestNumber(argument));
            SendRefresh();
            return;
        default:
            ug_base::OnUiNotify(type, argument);
    }
}

void ug_osc_sf::ProcessSilence(int32_t start, int32_t count) {
    std::fill(left_ + start, left_ + start + count, 0.0f);
    std::fill(right_ + start, right_ + start + count, 0.0f);
    clock += count;
}

// Both choices are template constants, so the four variants carry no per-sample test for them.
template <bool kStereo, bool kModulated>
void ug_osc_sf::Play(int32_t start, int32_t count) {
    float* left = left_ + start;
    float* right = right_ + start;
    const float* pitch = pitch_ + start;
    // One value serves the whole stretch, as ProcessGate never passes a stretch that spans a gate
    // edge. Mode 1 loops regardless of the gate, mode 3 only while it is open.
    const bool looping = sample_mode == 1 || (sample_mode == 3 && gate_state_);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t step = kModulated ? ComputeIncrement(pitch[i]) : increment;
        if (!Advance(step, looping)) {
            // The sample has ended at this sample: silence for the rest of the stretch.
            clock += i;
            // The clock already stands at the sample where the sound ended, so StopNote stamps the
            // output state change there; the remaining count - i is added afterwards.
            StopNote();
            std::fill(left + i, left + count, 0.0f);
            std::fill(right + i, right + count, 0.0f);
            clock += count - i;
            return;
        }
        const float r = Interpolate(position, fraction);
        right[i] = r;
        // The partner is read at a fixed offset with the same fraction, which keeps both channels
        // in step; a mono sample is copied to the left.
        left[i] = kStereo ? Interpolate(position + stereo_offset, fraction) : r;
    }
    clock += count;
}

void ug_osc_sf::ProcessMonoFixed(int32_t start, int32_t count) {
    Play<false, false>(start, count);
}
void ug_osc_sf::ProcessStereoFixed(int32_t start, int32_t count) {
    Play<true, false>(start, count);
}
void ug_osc_sf::ProcessMonoModulated(int32_t start, int32_t count) {
    Play<false, true>(start, count);
}
void ug_osc_sf::ProcessStereoModulated(int32_t start, int32_t count) {
    Play<true, true>(start, count);
}

// With gate_state_ false and a gate of 0, 0, 1, 1, two samples are played with the old routine,
// StartNote takes pitch and velocity from the third, and the last two run with the newly chosen
// routine.
void ug_osc_sf::ProcessGate(int32_t start, int32_t count) {
    const float* gate = gate_ + start;
    int32_t i = 0;
    while (i < count) {
        int32_t run = i;
        while (run < count && (gate[run] > 0.0f) == gate_state_) ++run;
        // The play routine also moves the clock up to the edge, so StartNote sets the output
        // states at the right time. An edge on the first sample leaves nothing to play here.
        if (run > i) (this->*play_routine_)(start + i, run - i);
        if (run == count) break;
        gate_state_ = gate[run] > 0.0f;
        if (gate_state_) StartNote(pitch_[start + run], velocity_[start + run]);
        // gate_state_ now matches the gate at run, so the next scan moves on by at least one
        // sample and the loop ends.
        i = run;
    }
}
