/*
 * Plays one SoundFont note per voice clone. NoteOn picks a zone, sets up pitch and envelope, and
 * installs the mono or stereo routine; Play then runs the sample cursor and envelope together
 * until the release or the sample ends, after which ProcessEnding and ProcessSilent lead the
 * module to sleep. NextSegment is the envelope's state machine and works from `clock`, so the
 * clock must stand at the segment boundary when it is called. Clones share the bank holder and the
 * ROM flag through the clone master, while each attaches its own bank in Open or on kNewBank.
 */
#include "modules/signal/ug_sample_player2.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/EventProcessor.h"
#include "engine/UPlug.h"
#include "engine/VoiceList.h"
#include "registry/pin_list_helpers.h"

ug_sample_player2::ug_sample_player2() {
    flags |= kClonableVoiceController;
    channel = kAllChannels;
    SetProcessRoutine(&ug_sample_player2::ProcessSilent);
}

ug_sample_player2::~ug_sample_player2() {
    ReleaseBank();
}

ug_base* ug_sample_player2::CreateInstance() {
    return new (std::nothrow) ug_sample_player2();
}

void ug_sample_player2::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &midi_in, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0);
    module_pins::audio(d, &left_, u"Left Out", DR_OUT, u"", u"", 0);
    module_pins::audio(d, &right_, u"Right Out", DR_OUT, u"", u"", 0);
    module_pins::value(d, &bank_pin_, u"Bank", DR_IN, DT_ENUM, u"0", u"1,2,3", 0,
                       u"Provides external choice of bank. NOTE: Changing bank via external control only works "
                       u"while audio engine is running");
    module_pins::value(d, &patch_pin_, u"Patch", DR_IN, DT_ENUM, u"0", u"1,2,3", 0,
                       u"Provides external choice of patch. NOTE: Changing patch via external control only works "
                       u"while audio engine is running");
    // The document side reads these from their value texts; the module never does.
    module_pins::value(d, &polyphony_placeholder_, u"Polyphony", DR_IN, DT_INT, u"6", u"", 0x2000);
    module_pins::value(d, &polyphony_placeholder_, u"Polyphony Reserve", DR_IN, DT_INT, u"3", u"", 0x2000);
    module_pins::value(d, &file_name_placeholder_, u"File Name", DR_OUT, DT_TEXT, u"", u"sf2", 0x30512);
}

void ug_sample_player2::Open() {
    // Clones have no holder of their own, so it must be copied before AttachBank below uses it.
    if (!IsCloneMaster()) bank_holder_ = Master()->bank_holder_;
    ug_notesource::Open();
    bend_ = Master()->bend_;
    env_state_ = kIdle;
    level_ = 0.0f;
    level_step_ = 0.0f;
    interpolation_table = GetSincInterpolationTable();
    AttachBank();
    PublishToPanel(0);
    SetProcessRoutine(&ug_sample_player2::ProcessSilent);
    ResetSleepCountdown();
    GetPlug(PN_LEFT)->SetState(clock, ST_STATIC);
    GetPlug(PN_RIGHT)->SetState(clock, ST_STATIC);
}

// Releasing first keeps one reference per voice however often this runs. With no holder the bank
// stays null, and the users of `bank` in this module test for that. Channel index 9 is put on bank
// 128, where SoundFont 2 keeps percussion.
void ug_sample_player2::AttachBank() {
    ReleaseBank();
    bank = bank_holder_ != nullptr ? bank_holder_->Acquire() : nullptr;
    if (bank != nullptr) bank->SetChannelBank(9, 128);
}

void ug_sample_player2::PublishToPanel(int32_t request) {
    if (bank != nullptr && bank_holder_ != nullptr) bank_holder_->PublishPlaying(*bank, Master()->rom_flag, request);
}

// The zone points into the bank, so it is cleared before the reference is dropped. Calling this
// with no bank attached is normal: Open does so through AttachBank.
void ug_sample_player2::ReleaseBank() {
    zone = nullptr;
    soundfont_bank_holder::Release(bank);
    bank = nullptr;
}

void ug_sample_player2::OnUiNotify(int32_t type, int32_t argument) {
    switch (type) {
        case kChannelPresetsChanged: {
            if (bank == nullptr || bank_holder_ == nullptr) return;
            if (!bank_holder_->IsNewRequest(soundfont_bank_holder::RequestNumber(argument))) return;
            // Only the channel the panel changed (all for -1): a MIDI program change on
            // another channel since the panel last looked keeps playing.
            const int32_t only = soundfont_bank_holder::RequestChannel(argument);
            for (int32_t c = 0; c < CSoundFont::kChannels; ++c) {
                if (only >= 0 && c != only) continue;
                bank->SetChannelBank(c, bank_holder_->ChannelBank(c));
                bank->SetChannelProgram(c, bank_holder_->ChannelProgram(c));
                // An [OFF] channel's notes are not played (OnMidiData).
                bank->SetChannelEnabled(c, bank_holder_->ChannelOn(c));
            }
            // The request number goes back with the published state, so the panel can tell which
            // of its requests has been applied; other callers pass 0.
            PublishToPanel(soundfont_bank_holder::RequestNumber(argument));
            SendRefresh();
            return;
        }
        case kNewBank:
            // The sounding note ends at once; its zone belongs to the old bank.
            SetProcessRoutine(&ug_sample_player2::ProcessEnding);
            if (VoiceList* v = Voices()) v->ClearNoteOfController(this);
            // EndNote is not used here because AttachBank clears the zone itself. The idle state
            // makes a late NoteOff do nothing.
            env_state_ = kIdle;
            AttachBank();
            PublishToPanel(soundfont_bank_holder::RequestNumber(argument));
            SendRefresh();
            return;
        default:
            ug_notesource::OnUiNotify(type, argument);
    }
}

void ug_sample_player2::HandleEvent(TessaLoomEvent* e) {
    if (e->type == UET_RETRY_PENDING_NOTES) {
        if (VoiceList* v = Voices()) v->StartPendingNotes(e->time);
        return;
    }
    ug_notesource::HandleEvent(e);
}

void ug_sample_player2::OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) {
    // Pin changes act on the holder's current channel, or on channel 0 without a holder. Only the
    // clone master passes them on.
    const int32_t c = bank_holder_ != nullptr ? bank_holder_->CurrentChannel() : 0;
    switch (plug->index) {
        case PN_BANK:
            if (IsCloneMaster()) BankSelect(c, bank_pin_);
            return;
        case PN_PATCH:
            if (IsCloneMaster()) SelectChannelPreset(c, patch_pin_);
            return;
        default:
            ug_notesource::OnPlugStateChange(time, plug, state);
    }
}

// The panel reads what now plays when it handles the refresh (the clone master publishes it:
// the first of the calls the note source makes on every clone).
void ug_sample_player2::SelectChannelPreset(int32_t channel_index, int32_t program) {
    Master()->rom_flag = 0;
    if (bank != nullptr) bank->SetChannelProgram(channel_index, program);
    if (IsCloneMaster()) PublishToPanel(0);
    SendRefresh();
}

void ug_sample_player2::BankSelect(int32_t channel_index, int32_t bank_number) {
    Master()->rom_flag = 0;
    if (bank != nullptr) bank->SetChannelBank(channel_index, bank_number);
    if (IsCloneMaster()) PublishToPanel(0);
    SendRefresh();
}

void ug_sample_player2::OnChannelChanged() {
    SendRefresh();
}

void ug_sample_player2::OnMidiData(int32_t size, const uint8_t* bytes) {
    if (bank == nullptr || size <= 0) return;
    // Status bytes below 0xF0 carry the channel in their low four bits: 0x93 is tested against
    // channel 3. System messages, 0xF0 and up, have no channel and skip the test.
    if (bytes[0] < 0xF0 && bank->Channel(bytes[0] & 0x0F).enabled == 0) return;
    ug_notesource::OnMidiData(size, bytes);
}

void ug_sample_player2::PitchBend(float b) {
    // With no zone there is nothing to retune, and the bend is not stored either; NoteOn reads the
    // current bend from the channel table instead.
    if (zone == nullptr) return;
    bend_ = b;
    increment = ComputeIncrement();
}

uint32_t ug_sample_player2::ComputeIncrement() const {
    // A negative override means the zone sets no root key, so the sample's recorded key counts.
    // Key 72 on root 60 with scale tuning 100 and no other tuning gives 12 semitones, a ratio of
    // 2, and at equal sample rates the increment 0x02000000.
    const int32_t root = root_key_override >= 0 ? root_key_override : sample.recorded_key;
    const float bend_range = channel_table != nullptr ? channel_table[0].bend_range : 2.0f;
    const double semitones = coarse_tune + (fine_tune + sample.pitch_correction) * 0.01 +
                             (current_note - root) * scale_tuning * 0.01 + bend_range * bend_;
    const double rate = static_cast<double>(GetSampleRate());
    // Written as a negated comparison so that NaN also returns 0, here and for the step below.
    if (!(rate > 0.0)) return 0;
    // Clamped before the conversion: a hostile tuning must not overflow the 8.24 step.
    const double step = std::exp2(semitones / 12.0) * sample.sample_rate / rate * 16777216.0;
    if (!(step > 0.0)) return 0;
    return step >= static_cast<double>(kMaxIncrement) ? kMaxIncrement : static_cast<uint32_t>(step);
}

// Velocity takes part in choosing the zone only; it does not scale the level.
void ug_sample_player2::NoteOn(int16_t key, int16_t velocity, int32_t) {
    current_note = key;
    ScheduleIfPending();
    bend_ = channel_table != nullptr ? channel_table[0].bend : 0.0f;
    const bool playable = SelectZone(0, key, velocity);
    // For a ROM sample SelectZone returns false but leaves the zone set, which tells this case
    // from a note without a zone. The test must therefore come before the zone is cleared below.
    if (zone != nullptr && sample.rom) {
        Master()->rom_flag = 1;
        PublishToPanel(0);
        SendRefresh();
    }
    if (!playable) {
        zone = nullptr;
        SetProcessRoutine(&ug_sample_player2::ProcessSilent);
        ResetSleepCountdown();
        env_state_ = kIdle;
        return;
    }
    // The first playable note after a ROM hit clears the shared flag and tells the panel once;
    // later notes skip this.
    if (Master()->rom_flag != 0) {
        Master()->rom_flag = 0;
        PublishToPanel(0);
        SendRefresh();
    }
    if (has_partner)
        SetProcessRoutine(&ug_sample_player2::ProcessStereo);
    else
        SetProcessRoutine(&ug_sample_player2::ProcessMono);
    // Maps timecents to a voltage that StartSegment maps back: -1200 gives 6800 / 1200 = 5.667,
    // which returns to -1200 there and lasts 2^-1 = 0.5 seconds.
    const auto seconds_voltage = [this](int generator) {
        return static_cast<float>((zone->GetGenerator(generator) + 8000) * 10.0 / 12000.0);
    };
    attack_ = seconds_voltage(kAttackVolEnv);
    decay_ = seconds_voltage(kDecayVolEnv);
    release_ = seconds_voltage(kReleaseVolEnv);
    // Above 1000 cB the sustain would turn negative (an inverted level): it is silence.
    sustain_ = std::max(0.0f, 10.0f - static_cast<float>(zone->GetGenerator(kSustainVolEnv)) / 100.0f);
    GetPlug(PN_LEFT)->SetState(clock, ST_RUN);
    GetPlug(PN_RIGHT)->SetState(clock, ST_RUN);
    increment = ComputeIncrement();
    // Play advances before it reads, so the cursor starts one step early. The first addition wraps
    // to 0 in 32 bits, and the first output is exactly the zone's start position.
    fraction = 0u - increment;
    // Idle makes NextSegment begin a new attack from level 0, even if an earlier note was still
    // sounding.
    env_state_ = kIdle;
    NextSegment();
}

void ug_sample_player2::NoteOff(int16_t, int16_t) {
    ScheduleIfPending();
    if (env_state_ == kAttack || env_state_ == kDecay || env_state_ == kSustain) {
        // Release follows sustain in NextSegment, so a note let go during attack or decay jumps
        // there and fades from the level it has reached. In release or idle the note-off changes
        // nothing.
        env_state_ = kSustain;
        NextSegment();
    }
}

// A timed segment towards `target` lasting 2^(timecents / 1200) seconds, at least 1 sample.
void ug_sample_player2::StartSegment(float seconds_voltage, float target) {
    float length = static_cast<float>(std::exp2((seconds_voltage * 1200.0f - 8000.0f) / 1200.0f) * GetSampleRate());
    // The negated test also catches NaN. The upper bound keeps the conversion to a 64-bit sample
    // count in range.
    if (!(length > 1.0f)) length = 1.0f;
    if (length > 1e12f) length = 1e12f;
    level_step_ = (target - level_) / length;
    segment_end_ = clock + static_cast<int64_t>(length);
}

void ug_sample_player2::NextSegment() {
    // Sustain has no end of its own, so this value stays unless StartSegment sets a new end.
    segment_end_ = kNoSegment;
    switch (env_state_) {
        case kIdle:
            env_state_ = kAttack;
            level_ = 0.0f;
            StartSegment(attack_, 1.0f);
            break;
        case kAttack:
            env_state_ = kDecay;
            // sustain_ runs from 0 to 10 while levels run from 0 to 1: a generator value of 250
            // gives 7.5, hence level 0.75.
            StartSegment(decay_, sustain_ * 0.1f);
            break;
        case kDecay:
            env_state_ = kSustain;
            level_ = sustain_ * 0.1f;
            level_step_ = 0.0f;
            // A silent sustain would hold the voice until note-off, so the note ends here.
            if (sustain_ == 0.0f) EndNote();
            break;
        case kSustain:
            env_state_ = kRelease;
            StartSegment(release_, 0.0f);
            break;
        case kRelease:
            level_ = 0.0f;
            level_step_ = 0.0f;
            EndNote();
            break;
    }
}

// ProcessEnding takes over from the next process call; Play fills the rest of the current one with
// silence itself.
void ug_sample_player2::EndNote() {
    env_state_ = kIdle;
    SetProcessRoutine(&ug_sample_player2::ProcessEnding);
    if (VoiceList* v = Voices()) v->ClearNoteOfController(this);
    zone = nullptr;
}

void ug_sample_player2::ProcessMono(int32_t start, int32_t count) {
    Play<false>(start, count);
}

void ug_sample_player2::ProcessStereo(int32_t start, int32_t count) {
    Play<true>(start, count);
}

template <bool kStereo>
void ug_sample_player2::Play(int32_t start, int32_t count) {
    // `clock` stays at the start of the call while samples are produced. It is moved to the exact
    // sample around EndNote and NextSegment, which take their times from it, and then put back.
    const int64_t begin = clock;
    float* left = left_ + start;
    float* right = right_ + start;
    int32_t done = 0;
    while (done < count) {
        int32_t piece = count - done;
        if (segment_end_ != kNoSegment)
            piece = static_cast<int32_t>(std::min<int64_t>(piece, std::max<int64_t>(segment_end_ - (begin + done), 0)));
        // Mode 1 loops through the release too; mode 3 loops until the release begins and then
        // plays on to the sample end. The comparison relies on the order of envelope_state.
        const bool looping = sample_mode == 1 || (sample_mode == 3 && env_state_ < kRelease);
        // Kept in registers over the piece: the output stores could otherwise alias them.
        const uint32_t step = increment;
        const float level_step = level_step_;
        float level = level_;
        for (int32_t i = done; i < done + piece; ++i) {
            if (!Advance(step, looping)) {
                // The sample has ended: the rest of the call is silence.
                level_ = level;
                clock = begin + i;
                EndNote();
                std::fill(left + i, left + count, 0.0f);
                std::fill(right + i, right + count, 0.0f);
                clock = begin;
                return;
            }
            level += level_step;
            const float r = Interpolate(position, fraction) * level;
            right[i] = r;
            // The primary sample is the right side; its partner is read at a fixed distance with
            // the same fraction, so the two stay in phase.
            left[i] = kStereo ? Interpolate(position + stereo_offset, fraction) * level : r;
        }
        level_ = level;
        done += piece;
        // A segment end at or before this sample counts as reached: one the module was moved
        // past (piece 0 above) would otherwise stop the loop from advancing. Each next
        // segment ends at least one sample later or not at all, so the loop always ends.
        if (segment_end_ != kNoSegment && begin + done >= segment_end_) {
            clock = begin + done;
            NextSegment();
            clock = begin;
            // A decay into zero sustain also arrives here. EndNote has cleared the zone, so the
            // loop must not go on.
            if (env_state_ == kIdle) {
                // The release has ended: silence for the rest of the call.
                std::fill(left + done, left + count, 0.0f);
                std::fill(right + done, right + count, 0.0f);
                return;
            }
        }
    }
}

void ug_sample_player2::ProcessEnding(int32_t start, int32_t count) {
    // An empty call leaves this routine installed, so the stop is still announced after a block of
    // real silence.
    if (count <= 0) return;
    std::fill(left_ + start, left_ + start + count, 0.0f);
    std::fill(right_ + start, right_ + start + count, 0.0f);
    GetPlug(PN_LEFT)->SetState(clock + count, ST_STOP);
    GetPlug(PN_RIGHT)->SetState(clock + count, ST_STOP);
    SetProcessRoutine(&ug_sample_player2::ProcessSilent);
    ResetSleepCountdown();
}

void ug_sample_player2::ProcessSilent(int32_t start, int32_t count) {
    std::fill(left_ + start, left_ + start + count, 0.0f);
    std::fill(right_ + start, right_ + start + count, 0.0f);
    // Silence is written until the countdown falls below 0, and only then does the module go to
    // sleep.
    sleep_countdown -= count;
    if (sleep_countdown < 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
