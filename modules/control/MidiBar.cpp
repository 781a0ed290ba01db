/*
 * Keeps a bar's events in one fixed array and turns absolute ticks into waits between events.
 */
#include "modules/control/MidiBar.h"

MidiBar::MidiBar() : events_(std::make_unique_for_overwrite<MidiEvent[]>(kCapacity)) {}

bool MidiBar::AddTail(const MidiEvent& e) {
    if (count_ >= kCapacity) return false;
    events_[static_cast<std::size_t>(count_++)] = e;
    return true;
}

bool MidiBar::AddAt(int32_t time, uint32_t message) {
    if (count_ == 0) last_time_ = 0;
    const int32_t delta = time > last_time_ ? time - last_time_ : 0;
    if (!AddTail({delta, 0, message})) return false;
    // Ticks 24, 20, 30 store waits of 24, 0, 6.
    last_time_ += delta;
    return true;
}
