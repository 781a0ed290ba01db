#include "modules/control/ug_midi_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "modules/signal/source_values.h"
#include "platform/PluginFolders.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_midi_player::CreateInstance() {
    return new (std::nothrow) ug_midi_player();
}

void ug_midi_player::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &file_name, u"File Name", DR_IN, DT_TEXT, u"popcorn", u"mid", 0x10,
                       u"A MIDI filename(*.mid)");
    module_pins::audio(d, &tempo, u"Tempo", DR_IN, u"12", u"16,5,16,5", 0x200, u"10V = 100 bpm");
    module_pins::value(d, &midi_out, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0);
    module_pins::value(d, &ignore_tempo, u"Ignore MIDI tempo Changes", DR_IN, DT_BOOL, u"0", u"", 0x40000,
                       u"Tempo is usually set by the MIDI file, this setting overrides it.");
    module_pins::value(d, &loop, u"Loop Mode", DR_IN, DT_BOOL, u"0", u"", 0x40000,
                       u"Entire sequence loops from end, back to beginning");
}

namespace {

// The file layer the loader reads through: the application's data files (disk first, then
// the project's embedded files), or the disk alone when the module runs without one.
midi_file_loader::opener MidiPlayerOpener(TlAudioMaster* master) {
    audio_master_host* host = master != nullptr ? master->Host() : nullptr;
    return [host](std::u16string_view name) -> std::unique_ptr<platform::File> {
        if (host != nullptr) return host->OpenModuleDataFile(name, u"mid");
        return OpenDataFileOnDisk(name, u"mid");
    };
}

// Nanoseconds per quarter note at the ends of the tempo range, 300 and 10 bpm.
constexpr uint64_t kFastestTempoNs = 200000000;
constexpr uint64_t kSlowestTempoNs = 6000000000;
// Moments (a clock, events, a loop point) played in one call before the next is queued: a
// loop shorter than a sample has many on one sample.
constexpr int kMomentsPerCall = 64;

}  // namespace

ug_midi_player::~ug_midi_player() {
    loader_.Stop();
    delete song_;
    delete open_load_;
}

void ug_midi_player::Open() {
    ug_base::Open();
    TakeValuesFromSources(*this);
    playable_ = false;
    running_ = false;
    pending_ = 0;
    transport_ = -1;
    transport_block_ = -1;
    for (auto& channel : held_) std::fill(std::begin(channel), std::end(channel), uint16_t{0});
    loader_.SetOpener(custom_opener_ ? custom_opener_ : MidiPlayerOpener(master));
    // The messages are made with the module's name where a file is read, so that the audio
    // thread posts them as they are.
    const std::u16string prefix = GetDisplayName() + u" : ";
    loader_.SetMessagePrefix(prefix);
    static_assert(midi_file_loader::kMaxName == 1024);
    long_name_message_ = prefix +
                         u"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: a file "
                         u"name longer than 1024 characters";
    // The name the project gives arrives as the pin's first value; its file is read now, while
    // audio is stopped, and that value then finds it read.
    delete open_load_;
    open_load_ = nullptr;
    if (file_name.size() <= midi_file_loader::kMaxName) open_load_ = loader_.LoadNow(file_name).release();
    // Room for any name the loader takes, so that the audio thread's copies never allocate.
    loaded_name_.reserve(midi_file_loader::kMaxName);
    loaded_name_ = file_name;
    loader_.Start();
    SetProcessRoutine(static_cast<process_routine>(&ug_midi_player::Process));
}

void ug_midi_player::Close() {
    loader_.Stop();
    delete song_;
    song_ = nullptr;
    delete open_load_;
    open_load_ = nullptr;
    pending_ = 0;
    running_ = false;
    playable_ = false;
    ug_base::Close();
}

void ug_midi_player::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    switch (plug->index) {
        case PN_TEMPO:
            if (clock > 10 && running_) SetTempoFromPin();
            break;
        case PN_FILE_NAME:
            if (open_load_ != nullptr && file_name == loaded_name_) {
                midi_load* load = open_load_;
                open_load_ = nullptr;
                Install(load);
                break;
            }
            if (file_name == loaded_name_ && (song_ != nullptr || pending_ != 0)) break;
            RequestFile();
            break;
        default:
            break;
    }
}

void ug_midi_player::RequestFile() {
    // The song that plays ends here; the new one starts once it is read.
    if (running_) Halt();
    playable_ = false;
    loader_.Retire(open_load_);
    open_load_ = nullptr;
    uint32_t serial = 0;
    if (!loader_.Request(file_name, serial)) {
        pending_ = 0;
        loaded_name_.clear();
        if (master != nullptr) master->PostMessageBox(long_name_message_, 0);
        return;
    }
    loaded_name_ = file_name;  // within the room Open reserved
    pending_ = serial;
    // Outside real time nobody waits for this block but the render: the loader's answer is
    // awaited (bounded), so that the file plays from this sample as it would a few
    // milliseconds later in real time.
    if (HostRendersOffline()) {
        constexpr int kOfflineWaitMs = 5000;
        for (int waited = 0; waited < kOfflineWaitMs; ++waited) {
            if (midi_load* load = loader_.TakeResult(pending_)) {
                pending_ = 0;
                Install(load);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void ug_midi_player::Install(midi_load* load) {
    loader_.Retire(song_);
    song_ = load;
    Report(*load);
    if (load->state == midi_load::status::ok) BeginPlaying();
}

void ug_midi_player::Report(const midi_load& load) {
    // The words were made where the file was read; the chunk messages go once, when the file
    // is taken, not again at every start of the transport.
    if (master == nullptr) return;
    for (const std::u16string& message : load.messages) master->PostMessageBox(message, 0);
    if (load.state == midi_load::status::refused && load.refusal == midi_file::result::not_smf) master->SetFaulted();
}

void ug_midi_player::BeginPlaying() {
    playable_ = true;
    transport_ = TransportState();
    transport_block_ = master != nullptr ? master->BlockStart() : -1;
    if (transport_ != 0) Start();
}

void ug_midi_player::Start() {
    running_ = true;
    SetTimeBase();
    SetTempoFromPin();
    Rewind();
    expected_call_ = clock;
    // Start comes first, so that whatever follows the clock starts with the first one.
    midi_out.SendShortMessage(clock, 0xFA);
    Schedule();
}

int32_t ug_midi_player::TransportState() {
    const master_time_info* t = master != nullptr ? master->GetTimeInfo(0) : nullptr;
    if (t == nullptr) return -1;
    return (t->flags & 0x2) != 0 ? 1 : 0;  // the host's "transport playing" flag
}

void ug_midi_player::Process(int32_t, int32_t) {
    if (pending_ != 0) {
        if (midi_load* load = loader_.TakeResult(pending_)) {
            pending_ = 0;
            Install(load);
        }
    }
    FollowTransport();
}

void ug_midi_player::FollowTransport() {
    if (!playable_ || master == nullptr || master->BlockStart() == transport_block_) return;
    transport_block_ = master->BlockStart();
    const int32_t now = TransportState();
    if (now == transport_) return;
    const int32_t was = transport_;
    transport_ = now;
    if (now == 1) {
        if (running_) Halt();
        Start();
    } else if (now == 0 && was == 1) {
        Halt();
    }
}

void ug_midi_player::ReleaseHeld() {
    for (uint32_t ch = 0; ch < 16; ++ch) {
        for (uint32_t word = 0; word < 8; ++word) {
            for (uint32_t bit = 0; held_[ch][word] != 0 && bit < 16; ++bit) {
                if ((held_[ch][word] & (1u << bit)) == 0) continue;
                held_[ch][word] = static_cast<uint16_t>(held_[ch][word] & ~(1u << bit));
                midi_out.SendShortMessage(clock, (0x80u | ch) | (word * 16 + bit) << 8);
            }
        }
    }
}

void ug_midi_player::Halt() {
    const bool was_running = running_;
    running_ = false;
    expected_call_ = -1;  // a call already queued finds the song stopped
    ReleaseHeld();
    if (was_running) midi_out.SendShortMessage(clock, 0xFC);
}

void ug_midi_player::Rewind() {
    next_event_ = 0;
    current_pos_ = 0;
    next_clock_pos_ = 0;
    remainder_ = 0;
}

void ug_midi_player::SetTimeBase() {
    // Sample rates are whole numbers of hertz; the bound keeps every product below in range.
    const double rate = std::round(static_cast<double>(GetSampleRate()));
    rate_ = rate >= 1.0 ? static_cast<uint64_t>(std::min(rate, 1e7)) : 1;
    remainder_ = 0;
    if (song_ != nullptr && song_->file.smpte) {
        // Ticks a second times 1001 is a whole number (30000/1001 frames a second, 29.97, times
        // ticks a frame). The clock runs at 48 a second, 24 a quarter note at the 120 bpm a
        // time-code file is clocked at: one every (ticks a second x 1001) positions of
        // 1/(48 x 1001) tick, exactly, whatever the frame rate and ticks a frame.
        const auto per_1001 =
            static_cast<uint64_t>(std::clamp(std::round(song_->file.ticks_per_second * 1001.0), 1.0, 1e12));
        positions_per_tick_ = kTimeCodePositionsPerTick;
        clock_step_ = per_1001;
        step_den_ = per_1001 * kTimeCodePositionsPerTick;
        step_num_ = rate_ * 1001;
        return;
    }
    // 24 clocks a quarter note: one every division / 24 ticks, counted in 24ths of a tick.
    const uint64_t division = static_cast<uint64_t>(std::max(1, song_ != nullptr ? song_->file.division : 1));
    positions_per_tick_ = 24;
    clock_step_ = division;
    step_den_ = uint64_t{24000000000} * division;
    step_num_ = rate_ * 500000000;  // 120 bpm until a tempo is set
}

void ug_midi_player::SetTempoNs(uint64_t tempo_ns) {
    if (song_ == nullptr || song_->file.smpte) return;
    step_num_ = rate_ * std::clamp(tempo_ns, kFastestTempoNs, kSlowestTempoNs);
}

void ug_midi_player::SetTempoFromPin() {
    const float volts = GetPlug(PN_TEMPO)->GetCurrentSample();
    double bpm = static_cast<double>(volts) * 100.0;
    if (!(bpm >= 10.0)) bpm = 10.0;  // NaN too
    if (bpm > 300.0) bpm = 300.0;
    SetTempoNs(static_cast<uint64_t>(std::llround(60e9 / bpm)));
}

int64_t ug_midi_player::Advance(uint64_t positions) {
    // At most 2^32 ticks (in positions: under 2^48) times a numerator under 2^63: within 128
    // bits.
    const unsigned __int128 total = static_cast<unsigned __int128>(positions) * step_num_ + remainder_;
    remainder_ = static_cast<uint64_t>(total % step_den_);
    const unsigned __int128 samples = total / step_den_;
    constexpr int64_t kFar = int64_t{1} << 60;  // further than any session: never reached
    return samples >= static_cast<unsigned __int128>(kFar) ? kFar : static_cast<int64_t>(samples);
}

void ug_midi_player::Schedule() {
    if (!running_ || clock != expected_call_ || song_ == nullptr) return;  // a call of a sequence since restarted
    // Moments that fall on this same sample (a loop shorter than a sample, a loop point) are
    // played here one after another; the first one later than this sample is queued.
    for (int moment = 1;; ++moment) {
        if (!PlayMoment()) return;
        const uint64_t next = NextPosition();
        const int64_t samples = Advance(next - current_pos_);
        current_pos_ = next;
        if (samples > 0 || moment >= kMomentsPerCall) {
            expected_call_ = clock + samples;
            AddCallEvent(expected_call_, static_cast<call_routine>(&ug_midi_player::Schedule));
            return;
        }
    }
}

bool ug_midi_player::PlayMoment() {
    const midi_file& file = song_->file;
    if (next_clock_pos_ == current_pos_) {
        midi_out.SendShortMessage(clock, 0xF8);
        next_clock_pos_ += clock_step_;
    }
    const std::vector<midi_file_event>& events = file.events;
    while (next_event_ < events.size() && uint64_t{events[next_event_].tick} * positions_per_tick_ <= current_pos_) {
        const midi_file_event& e = events[next_event_++];
        switch (e.kind) {
            case midi_file_event::channel: {
                const uint8_t status = e.short_bytes[0], key = e.short_bytes[1] & 0x7F;
                const uint32_t kind = status & 0xF0u, ch = status & 0x0Fu;
                const auto bit = static_cast<uint16_t>(1u << (key % 16));
                if (kind == 0x90 && e.short_bytes[2] != 0)
                    held_[ch][key / 16] = static_cast<uint16_t>(held_[ch][key / 16] | bit);
                else if (kind == 0x80 || kind == 0x90)
                    held_[ch][key / 16] = static_cast<uint16_t>(held_[ch][key / 16] & ~bit);
                midi_out.SendShortMessage(clock, uint32_t{e.short_bytes[0]} | uint32_t{e.short_bytes[1]} << 8 |
                                                     uint32_t{e.short_bytes[2]} << 16);
                break;
            }
            case midi_file_event::sysex:
                midi_out.SendLongMessage(clock, file.sysex_bytes.data() + e.sysex_offset,
                                         static_cast<int32_t>(e.sysex_size));
                break;
            case midi_file_event::tempo:
                if (!ignore_tempo) SetTempoNs(uint64_t{e.tempo_us} * 1000);
                break;
        }
    }
    if (next_event_ == events.size() && current_pos_ >= uint64_t{file.end_tick} * positions_per_tick_) {
        // Notes the file leaves sounding (a track that ends early) end with the sequence.
        ReleaseHeld();
        // A sequence that ends at tick 0 would restart at the same sample for ever: it stops.
        if (!loop || file.end_tick == 0) {
            midi_out.SendShortMessage(clock, 0xFC);
            running_ = false;
            return false;
        }
        // The next pass starts at this sample, and the clock runs on through it: its next
        // clock stays as far ahead as it was (a song that ends on a clock has that clock as the
        // next pass's first, not two at once), and the remainder carried so far stays, so the
        // clock keeps its grid whatever the song's length.
        const uint64_t clock_ahead = next_clock_pos_ - current_pos_;
        const uint64_t remainder = remainder_;
        Rewind();
        remainder_ = remainder;
        next_clock_pos_ = clock_ahead;
    }
    return true;
}

uint64_t ug_midi_player::NextPosition() const {
    const midi_file& file = song_->file;
    const uint64_t next_event_pos =
        uint64_t{next_event_ < file.events.size() ? file.events[next_event_].tick : file.end_tick} *
        positions_per_tick_;
    return std::min(next_clock_pos_, next_event_pos);
}
