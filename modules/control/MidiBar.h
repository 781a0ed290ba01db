#pragma once
// MidiEvent and MidiBar: one bar of a pattern sequencer as timed MIDI messages, in ticks of
// the MIDI clock (24 per quarter note).
//
// A bar holds its events in playing order, each with the ticks to wait after the previous
// event (after the bar start for the first). Its storage is made once, at construction, for
// the largest bar a pattern can give (32 steps of 31 drum rows, each a note-on and a
// note-off), so that the audio thread refills a bar without allocating; an event beyond the
// capacity is refused.
//
// Threads: constructed on the GUI thread; filled and read by whoever owns it.

#include <cstdint>
#include <memory>
#include <type_traits>

// Plain data with no initialisers, so that a bar's storage is not written until it is filled
// (`MidiEvent{}` is all zeros).
struct MidiEvent {
    int32_t delta;     // ticks after the previous event of the bar
    int32_t reserved;  // always 0
    // MIDI bytes, first byte lowest: status | data1 << 8 | data2 << 16. Channel messages
    // carry channel 0; the sequencer ORs its channel in.
    uint32_t message;
};
static_assert(std::is_trivially_default_constructible_v<MidiEvent>);

class MidiBar {
public:
    static constexpr int32_t kCapacity = 2048;
    static constexpr int32_t kNoPattern = -99;

    MidiBar();
    MidiBar(const MidiBar&) = delete;
    MidiBar& operator=(const MidiBar&) = delete;

    void RemoveAll() { count_ = 0; }
    // Appends in playing order; false (and nothing stored) when the bar is full.
    bool AddTail(const MidiEvent& e);
    // Appends `message` at absolute tick `time` of the bar, after the events before it
    // (a time before the previous event's counts as the same tick).
    bool AddAt(int32_t time, uint32_t message);
    int32_t GetCount() const { return count_; }
    const MidiEvent& GetAt(int32_t index) const { return events_[static_cast<std::size_t>(index)]; }
    const MidiEvent* begin() const { return events_.get(); }
    const MidiEvent* end() const { return events_.get() + count_; }

    int32_t length = 0;  // ticks
    int32_t pattern_number = kNoPattern;

private:
    std::unique_ptr<MidiEvent[]> events_;
    int32_t count_ = 0;
    int32_t last_time_ = 0;  // absolute tick of the last event added with AddAt
};
