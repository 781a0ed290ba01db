#include "modules/control/ug_step_sequencer.h"

#include <algorithm>
#include <cmath>

#include "engine/EventProcessor.h"
#include "engine/UPlug.h"
#include "modules/control/pattern_snapshot.h"
#include "registry/pin_list_helpers.h"

namespace {

constexpr int32_t kTicksPerBeatIndicator = 48;  // two quarter notes
constexpr int32_t kBeatIndicatorOffTick = 12;

}  // namespace

ug_step_sequencer::ug_step_sequencer() {
    note_table.fill(kNotSounding);
    current_slot = &slots[0];
    current_cursor = &cursors[0];
}

ug_step_sequencer::~ug_step_sequencer() = default;

ug_base* ug_step_sequencer::Factory() {
    return new ug_step_sequencer();
}

void ug_step_sequencer::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &channel, u"Channel", DR_IN, DT_ENUM, u"-1",
                       u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x3, u"MIDI Channel");
    module_pins::value(d, ignored.midi, u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0,
                       u"Used to Sync tempo to an external MIDI clock source.");
    module_pins::value(d, &ignore_program_change, u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0x40000,
                       u"Prevents this responding to patch changes from 'Patch Select' module");
    module_pins::value(d, &midi_out, u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0,
                       u"Connect this to a Synth.  Also outputs MIDI time sync info.");
    module_pins::value(d, &clock_sync, u"Clock Sync", DR_IN, DT_ENUM, u"0", u"Internal,MIDI In", 0x40000,
                       u"Synchronise Timing to MIDI Input, or Self-Generate Timing");
}

void ug_step_sequencer::SetTempo(float bpm) {
    // Not greater than 1 (NaN included) is 1; not less than 300 is 300.
    if (!(bpm > 1.0f)) bpm = 1.0f;
    if (!(bpm < 300.0f)) bpm = 300.0f;
    tempo_bpm.store(bpm, std::memory_order_relaxed);
}

float ug_step_sequencer::TickPeriod() const {
    const float ticks_per_second = static_cast<float>(tempo_source->Tempo() / 60.0 * 24.0);
    return static_cast<float>(sample_rate / ticks_per_second);
}

void ug_step_sequencer::Open() {
    ug_base::Open();
    // Voice clones read the patterns and follow the tempo that the document gives the master.
    auto* master_sequencer = static_cast<ug_step_sequencer*>(GetCloneMaster());
    if (master_sequencer != this) {
        patterns = master_sequencer->patterns;
        tempo_source = master_sequencer;
    }
    const float rate = GetSampleRate();
    sample_rate = rate > 0.0f ? rate : 44100.0f;
    // A reopened module starts from empty slots and idle cursors.
    for (MidiBar& slot : slots) {
        slot.RemoveAll();
        slot.pattern_number = MidiBar::kNoPattern;
    }
    for (play_cursor& c : cursors) c = {};
    current_slot = &slots[0];
    chain_position.store(0, std::memory_order_relaxed);
    chain_finished = false;
    running = false;
    tick_count = 0;
    tick_fraction = 0.0f;
    NextBar();
    if (clock_sync == kClockInternal) {
        AddCallEvent(clock, static_cast<call_routine>(&ug_step_sequencer::Tick));
        SendRealtime(0xFA);
    }
    SetProcessRoutine(&ug_base::ProcessNothing);
}

void ug_step_sequencer::HandleEvent(TessaLoomEvent* e) {
    if (e->type != UET_EVENT_MIDI) {
        ug_base::HandleEvent(e);
        return;
    }
    const int32_t size = e->parm2;
    if (size <= 0 || size > 4 || e->Data() == nullptr) return;  // long messages are ignored
    const auto* bytes = static_cast<const uint8_t*>(e->Data());
    uint32_t message = 0;
    for (int32_t i = 0; i < size; ++i) message |= uint32_t{bytes[i]} << (8 * i);
    OnMidiIn(e->time, message);
}

void ug_step_sequencer::OnMidiIn(int64_t, uint32_t message) {
    const uint32_t status = message & 0xFFu;
    if (status >= 0xF0) {
        if (clock_sync != kClockMidiIn) return;
        switch (status) {
            case 0xF8:
                if (running) Tick();
                break;
            case 0xFA:
                running = true;
                RestartBar();
                SendRealtime(0xFA);
                break;
            case 0xFB:
                running = true;
                SendRealtime(0xFB);
                break;
            case 0xFC:
                running = false;
                SendRealtime(0xFC);
                AllNotesOff();
                break;
            default:
                break;
        }
        return;
    }
    // A note-on on any channel, with any velocity, sets the transpose for later notes.
    if ((status & 0xF0u) == 0x90u) transpose = static_cast<int32_t>((message >> 8) & 0x7Fu) - 60;
}

void ug_step_sequencer::SendRealtime(uint8_t status) {
    midi_out.SendShortMessage(clock, status);
}

void ug_step_sequencer::SendPatternMessage(uint32_t message, uint32_t channel_nibble) {
    if ((message & 0xF0u) == 0xF0u) {
        midi_out.SendShortMessage(clock, message);
        return;
    }
    uint32_t m = message | channel_nibble;
    const uint32_t kind = m & 0xF0u;
    const uint32_t key = (m >> 8) & 0x7Fu;  // the note table has 128 entries
    auto with_key = [&](int32_t k) {
        return (m & ~0xFF00u) | (static_cast<uint32_t>(std::clamp(k, 0, 127)) << 8);
    };
    if (kind == 0x90u) {
        note_table[key] = transpose;
        m = with_key(static_cast<int32_t>(key) + transpose);
    } else if (kind == 0x80u) {
        // A note that is not sounding has nothing to release.
        if (note_table[key] == kNotSounding) return;
        m = with_key(static_cast<int32_t>(key) + note_table[key]);
        note_table[key] = kNotSounding;
    }
    midi_out.SendShortMessage(clock, m);
}

void ug_step_sequencer::PlayCursor(play_cursor& c, uint32_t channel_nibble) {
    while (!c.Idle()) {
        const MidiEvent& e = c.bar->GetAt(c.next);
        if (e.delta != c.waited) {
            ++c.waited;
            return;
        }
        c.next = c.next + 1 < c.bar->GetCount() ? c.next + 1 : -1;
        c.waited = 0;
        if (e.message == 0) return;  // a rest: the events after it wait for the next tick
        SendPatternMessage(e.message, channel_nibble);
    }
}

void ug_step_sequencer::Tick() {
    SendRealtime(0xF8);
    const uint32_t n = ChannelNibble();
    // The older bar first: a note it releases on this tick may be struck again by the newer
    // bar on the same tick (a note tied over the bar line), and must not cut that one.
    play_cursor* newer = current_cursor != nullptr ? current_cursor : &cursors[0];
    PlayCursor(newer == &cursors[0] ? cursors[1] : cursors[0], n);
    PlayCursor(*newer, n);

    const int32_t beat = tick_count % kTicksPerBeatIndicator;
    if (beat == 0) {
        beat_indicator.store(100, std::memory_order_relaxed);
        SendRefresh();
    } else if (beat == kBeatIndicatorOffTick) {
        beat_indicator.store(0, std::memory_order_relaxed);
        SendRefresh();
    }
    // A bar of no ticks (a pattern without steps) ends after one tick rather than never.
    if (++tick_count >= current_slot->length) NextBar();

    if (clock_sync == kClockInternal) ScheduleNextTick();
}

void ug_step_sequencer::ScheduleNextTick() {
    const float t = static_cast<float>(TickPeriod() + tick_fraction);
    tick_fraction = static_cast<float>(t - std::floor(t));
    // At least one sample on: a tick may never fall due again at the same sample.
    const int64_t wait = std::max<int64_t>(1, static_cast<int64_t>(t));
    AddCallEvent(clock + wait, static_cast<call_routine>(&ug_step_sequencer::Tick));
}

void ug_step_sequencer::NextBar() {
    tick_count = 0;
    const pattern_snapshot* snapshot = patterns != nullptr ? patterns->Acquire() : nullptr;
    int32_t p = snapshot != nullptr ? snapshot->current_pattern : -1;
    if (snapshot != nullptr && snapshot->song_mode && !chain_finished) {
        // The position is checked against the chain's end before the chain is read; past the
        // last entry the chain is finished and the current pattern plays.
        const int32_t position = chain_position.load(std::memory_order_relaxed) + 1;
        if (position >= kChainLength) {
            chain_finished = true;
            reload.store(false, std::memory_order_relaxed);
        } else {
            chain_position.store(position, std::memory_order_relaxed);
            p = snapshot->song[static_cast<std::size_t>(position)];
            if (p < 0) {
                chain_finished = true;
                reload.store(false, std::memory_order_relaxed);
            }
        }
    }

    play_cursor* cursor = cursors[0].Idle() ? &cursors[0] : &cursors[1];
    play_cursor* other = cursor == &cursors[0] ? &cursors[1] : &cursors[0];
    const bool reload_now = reload.load(std::memory_order_acquire);
    const uint64_t generation = snapshot != nullptr ? snapshot->generation : 0;
    auto stale = [&](const MidiBar* slot) {
        return slot->pattern_number != p || reload_now || slot_generation[slot == &slots[0] ? 0 : 1] != generation;
    };
    if (stale(current_slot)) {
        current_slot = current_slot == &slots[0] ? &slots[1] : &slots[0];
        if (stale(current_slot)) {
            // A cursor still in the slot being refilled stops rather than read emptied events.
            if (other->bar == current_slot) other->next = -1;
            if (snapshot != nullptr) {
                snapshot->FillBar(p, *current_slot);
            } else {
                current_slot->RemoveAll();
                current_slot->length = pattern_snapshot::kEmptyBarTicks;
            }
            current_slot->pattern_number = p;
            slot_generation[current_slot == &slots[0] ? 0 : 1] = generation;
            reload.store(false, std::memory_order_release);
        }
    }
    if (patterns != nullptr) patterns->Release(snapshot);

    current_cursor = cursor;
    *current_cursor = {current_slot, current_slot->GetCount() > 0 ? 0 : -1, 0};
    tick_count = 0;
    SendRefresh();
}

void ug_step_sequencer::AllNotesOff() {
    const uint32_t n = ChannelNibble();
    for (int32_t key = 0; key < 128; ++key) {
        int32_t& applied = note_table[static_cast<std::size_t>(key)];
        if (applied >= kNotSounding) continue;
        const auto sounding = static_cast<uint32_t>(std::clamp(key + applied, 0, 127));
        midi_out.SendShortMessage(clock, (0x80u | n) | sounding << 8);
        applied = kNotSounding;
    }
}

void ug_step_sequencer::RestartBar() {
    AllNotesOff();
    current_cursor->bar = current_slot;
    current_cursor->next = current_slot->GetCount() > 0 ? 0 : -1;
    current_cursor->waited = 0;
    tick_count = 0;
}
