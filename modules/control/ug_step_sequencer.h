#pragma once
// ug_step_sequencer: the audio side of "Step Sequencer" and "Drum Sequencer". It plays one
// bar at a time from its sequencer document's patterns on "MIDI Out", counting MIDI clock
// ticks (24 per quarter note) from its own clock, whose tempo the document sets, or from MIDI
// clock messages at "MIDI In". Every tick also goes out as a timing clock (0xF8). A note-on at
// "MIDI In" transposes the pattern notes by its distance from key 60; every note is released
// on the key it sounded on.
//
// Bars: the document publishes its patterns as ready-made bars in a pattern_snapshot; at each
// bar change the module copies the bar it needs into one of its two bar slots (made at
// construction, so nothing allocates on the audio thread). The two slots are double buffers:
// a bar whose last note-off falls after its end finishes on its own cursor while the next bar
// starts on the other cursor in the other slot.
//
// Threads: construction, ListInterface and the document hooks (SetPatternSource before the
// graph runs; SetTempo, RequestReload) on the GUI thread; ChainPosition and BeatIndicator may
// be read from any thread; everything else on the audio thread. The values that cross are
// single atomic words, read at the next tick or bar change.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/midi_output.h"
#include "modules/control/MidiBar.h"
#include "modules/control/ug_control.h"

class pattern_snapshot_holder;

class ug_step_sequencer : public ug_control {
public:
    enum pin : int32_t { PN_CHANNEL = 0, PN_MIDI_IN = 1, PN_IGNORE_PROGRAM_CHANGE = 2, PN_MIDI_OUT = 3,
                         PN_CLOCK_SYNC = 4 };
    static constexpr int32_t kChainLength = 100;
    static constexpr int32_t kNotSounding = 9999;
    static constexpr int16_t kClockInternal = 0;
    static constexpr int16_t kClockMidiIn = 1;

    ug_step_sequencer();
    ~ug_step_sequencer() override;
    static ug_base* Factory();
    ug_base* Create() override { return Factory(); }
    void HandleEvent(TessaLoomEvent* e) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    // ---- GUI thread (the sequencer document) ----
    // Where the bars come from; set before the graph runs. Without one every bar is empty.
    void SetPatternSource(pattern_snapshot_holder* holder) { patterns = holder; }
    // Beats per minute, clamped to 1..300 (not a number: 1). Takes effect at the next tick.
    void SetTempo(float bpm);
    // The next bar change refills its slot even when the pattern number is unchanged.
    void RequestReload() { reload.store(true, std::memory_order_release); }

    // ---- Any thread (panel, tests) ----
    int32_t ChainPosition() const { return chain_position.load(std::memory_order_relaxed); }
    int32_t BeatIndicator() const { return beat_indicator.load(std::memory_order_relaxed); }
    float Tempo() const { return tempo_bpm.load(std::memory_order_relaxed); }
    // Samples per tick at the tempo now set (audio thread: at the module's sample rate).
    float TickPeriod() const;

    // ---- Audio thread ----
    void OnMidiIn(int64_t time, uint32_t message);
    void Tick();
    void NextBar();
    void AllNotesOff();
    void RestartBar();
    void SendRealtime(uint8_t status);

private:
    struct play_cursor {
        const MidiBar* bar = nullptr;
        int32_t next = -1;  // index of the next event; -1: idle
        int32_t waited = 0;
        bool Idle() const { return next < 0; }
    };
    void PlayCursor(play_cursor& c, uint32_t channel_nibble);
    void SendPatternMessage(uint32_t message, uint32_t channel_nibble);
    void ScheduleNextTick();
    uint32_t ChannelNibble() const { return channel < 0 ? 0u : static_cast<uint32_t>(channel) & 0x0Fu; }

    int16_t clock_sync = kClockInternal;
    std::atomic<int32_t> chain_position{0};
    std::atomic<int32_t> beat_indicator{0};
    int32_t tick_count = 0;
    bool chain_finished = false;
    bool running = false;
    MidiBar* current_slot = nullptr;
    MidiBar slots[2];
    play_cursor cursors[2];
    std::atomic<bool> reload{false};
    std::atomic<float> tempo_bpm{120.0f};
    float sample_rate = 44100.0f;
    float tick_fraction = 0.0f;
    int32_t transpose = 0;
    std::array<int32_t, 128> note_table{};
    play_cursor* current_cursor = nullptr;
    midi_output midi_out;
    int16_t channel = -1;
    pattern_snapshot_holder* patterns = nullptr;
    // The snapshot each slot was filled from: a newer one refills a slot even for the same
    // pattern number (so voice clones, which the document does not tell, follow edits too).
    uint64_t slot_generation[2] = {0, 0};
    // Whose tempo the ticks follow: this module, or for a voice clone its clone master.
    const ug_step_sequencer* tempo_source = this;
};
