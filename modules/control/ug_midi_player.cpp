#include "modules/control/ug_midi_player.h"

#include <algorithm>
#include <cmath>
#include <new>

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

void ug_midi_player::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_base::ProcessNothing);
    TakeValuesFromSources(*this);
    playable_ = false;
    transport_ = -1;
    transport_block_ = -1;
    for (auto& channel : held_) std::fill(std::begin(channel), std::end(channel), uint16_t{0});
    Load();
}

// Reads and checks the file the project names. Runs where the graph opens, so the audio
// thread only ever sees a finished event list.
void ug_midi_player::Load() {
    running_ = false;
    file_ = midi_file{};
    loaded_name_ = file_name;
    std::unique_ptr<platform::File> f;
    if (custom_opener_) {
        f = custom_opener_(file_name);
    } else {
        audio_master_host* host = master != nullptr ? master->Host() : nullptr;
        f = host != nullptr ? host->OpenModuleDataFile(file_name, u"mid") : OpenDataFileOnDisk(file_name, u"mid");
    }
    if (!f) {
        status_ = load_status::not_found;
        return;
    }
    const int64_t length = f->length();
    if (length < 0 || length > kMaxFileBytes) {
        status_ = load_status::too_big;
        return;
    }
    // Memory running out while the file is read or its events are listed refuses this file
    // alone: the rest of the graph still starts.
    try {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        f->seek(0);
        const size_t got = f->read(bytes.data(), bytes.size());
        bytes.resize(got);
        refusal_ = midi_file::Parse(bytes.data(), bytes.size(), file_);
        status_ = refusal_ == midi_file::result::ok ? load_status::ok : load_status::refused;
    } catch (const std::bad_alloc&) {
        file_ = midi_file{};
        status_ = load_status::no_memory;
    }
}

void ug_midi_player::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    switch (plug->index) {
        case PN_TEMPO:
            if (clock > 10 && running_) SetTempoFromPin();
            break;
        case PN_FILE_NAME:
            if (file_name != loaded_name_) {
                // Files are read only where the graph opens, never on the audio thread.
                ShowMessage(u"For change to take effect, Restart sound");
                break;
            }
            switch (status_) {
                case load_status::ok:
                    if (file_.damage != midi_file::fault::none)
                        ShowMessage(u"The MIDI file " + file_name + u" is damaged: " + file_.DamageText());
                    playable_ = true;
                    transport_ = TransportState();
                    transport_block_ = master != nullptr ? master->BlockStart() : -1;
                    if (transport_ != 0) Start();
                    SetProcessRoutine(static_cast<process_routine>(&ug_midi_player::FollowTransport));
                    break;
                case load_status::not_found:
                    ShowMessage(u"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: " +
                                file_name + DataFileSearchText(file_name));
                    break;
                case load_status::too_big:
                    ShowMessage(u"This MIDI file is too large: " + file_name);
                    break;
                case load_status::no_memory:
                    ShowMessage(u"There was not enough memory to read this MIDI file: " + file_name);
                    break;
                case load_status::refused:
                    ShowMessage(refusal_ == midi_file::result::too_many_events
                                    ? midi_file::Message(refusal_) + u": " + file_name
                                    : midi_file::Message(refusal_));
                    if (refusal_ == midi_file::result::not_smf && master != nullptr) master->SetFaulted();
                    break;
                case load_status::none:
                    break;
            }
            break;
        default:
            break;
    }
}

void ug_midi_player::Start() {
    for (int32_t i = 0; i < file_.unknown_chunks && i < 8; ++i)
        ShowMessage(u"We've hit (and skipped over) an UNKNOWN CHUNK\n");
    // At least one tick between clocks, so that a division below 24 cannot stall the player.
    clock_interval_ = static_cast<uint32_t>(std::max(1, file_.division / 24));
    running_ = true;
    SetTempoFromPin();
    Rewind();
    expected_call_ = clock;
    // Start follows the clock and the events of tick 0; a sequence that ends at tick 0 sends
    // its Stop after the Start.
    starting_ = true;
    Schedule();
    starting_ = false;
    midi_out.SendShortMessage(clock, 0xFA);
    if (!running_) midi_out.SendShortMessage(clock, 0xFC);
}

int32_t ug_midi_player::TransportState() {
    const master_time_info* t = master != nullptr ? master->GetTimeInfo(0) : nullptr;
    if (t == nullptr) return -1;
    return (t->flags & 0x2) != 0 ? 1 : 0;  // the host's "transport playing" flag
}

void ug_midi_player::FollowTransport(int32_t, int32_t) {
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

void ug_midi_player::Halt() {
    const bool was_running = running_;
    running_ = false;
    expected_call_ = -1;  // a call already queued finds the song stopped
    for (uint32_t ch = 0; ch < 16; ++ch) {
        for (uint32_t word = 0; word < 8; ++word) {
            for (uint32_t bit = 0; held_[ch][word] != 0 && bit < 16; ++bit) {
                if ((held_[ch][word] & (1u << bit)) == 0) continue;
                held_[ch][word] = static_cast<uint16_t>(held_[ch][word] & ~(1u << bit));
                midi_out.SendShortMessage(clock, (0x80u | ch) | (word * 16 + bit) << 8);
            }
        }
    }
    if (was_running) midi_out.SendShortMessage(clock, 0xFC);
}

void ug_midi_player::Rewind() {
    next_event_ = 0;
    current_tick_ = 0;
    next_clock_tick_ = 0;
    sample_remainder_ = 0.0;
}

double ug_midi_player::SamplesPerTick(int32_t bpm) const {
    const double rate = GetSampleRate();
    if (file_.smpte) return rate / file_.ticks_per_second;
    return rate / (static_cast<double>(file_.division) * bpm / 60.0);
}

void ug_midi_player::SetTempo(int32_t bpm) {
    samples_per_tick_ = SamplesPerTick(bpm);
}

void ug_midi_player::SetTempoFromPin() {
    const float volts = GetPlug(PN_TEMPO)->GetCurrentSample();
    float bpm = volts * 100.0f;
    if (!(bpm >= 10.0f)) bpm = 10.0f;  // NaN too
    if (bpm > 300.0f) bpm = 300.0f;
    SetTempo(static_cast<int32_t>(bpm));
}

void ug_midi_player::Schedule() {
    if (!running_ || clock != expected_call_) return;  // a call of a sequence since restarted
    if (next_clock_tick_ == current_tick_) {
        midi_out.SendShortMessage(clock, 0xF8);
        next_clock_tick_ += clock_interval_;
    }
    const std::vector<midi_file_event>& events = file_.events;
    while (next_event_ < events.size() && events[next_event_].tick <= current_tick_) {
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
                midi_out.SendLongMessage(clock, file_.sysex_bytes.data() + e.sysex_offset,
                                         static_cast<int32_t>(e.sysex_size));
                break;
            case midi_file_event::tempo:
                if (!ignore_tempo) SetTempo(midi_file::TempoToBpm(e.tempo_us));
                break;
        }
    }
    uint32_t next_event_tick = next_event_ < events.size() ? events[next_event_].tick : file_.end_tick;
    if (next_event_ == events.size() && current_tick_ >= file_.end_tick) {
        // A sequence that ends at tick 0 would restart at the same sample for ever: it stops.
        if (!loop || file_.end_tick == 0) {
            if (!starting_) midi_out.SendShortMessage(clock, 0xFC);
            running_ = false;
            return;
        }
        Rewind();
        next_event_tick = 0;
    }
    const uint32_t next = std::min(next_clock_tick_, next_event_tick);
    const double x = static_cast<double>(next - current_tick_) * samples_per_tick_ + sample_remainder_;
    const double d = std::floor(static_cast<double>(static_cast<float>(x)));
    sample_remainder_ = x - d;
    expected_call_ = clock + static_cast<int64_t>(d);
    AddCallEvent(expected_call_, static_cast<call_routine>(&ug_midi_player::Schedule));
    current_tick_ = next;
}
