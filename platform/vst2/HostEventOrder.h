#pragma once
// HostEventOrder: a host's block of events in time order.
//
// A host may hand over a block's events in any order of their deltaFrames. Queued one by one
// in that order, each lands behind later ones in every module the MIDI input feeds, and each
// module pays a search per event. Put in order once where they enter, they are appended at
// the end of every module's list instead.
//
// The order is kept in room made at construction (GUI thread), so that ordering a block on
// the audio thread allocates nothing. A block with more events than that room is ordered a
// room-full at a time: its first room-full of slots in time order, then the next, and so on.
// The modules append the first and place each event of the later ones themselves (through
// their event trees, each room-full in order, so one after the other near the last), so the
// cost grows as n log n past the room, with no step at its edge.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/vst2/VstEvents.h"

class HostEventOrder {
public:
    static constexpr std::size_t kDefaultCapacity = 16384;

    explicit HostEventOrder(std::size_t capacity = kDefaultCapacity);

    // [audio] Calls `deliver(event, delta)` for every non-null event of `events` in ascending
    // deltaFrames, events of one delta in the host's order. A negative delta is given as 0.
    // The host's block is only read. A block of more slots than the room is handed on in
    // pieces of a room-full of slots (in the host's order of pieces), each in that order.
    template <class Receiver>
    void Deliver(const VstEvents* events, Receiver&& deliver);

    std::size_t Capacity() const { return capacity_; }

private:
    static int32_t DeltaOf(const VstEvent* e);
    // The block's event pointers, as many as its count says (the array is declared with two
    // entries and continues past them): reached through a pointer, not the declared array.
    static VstEvent* const* Slots(const VstEvents* events) { return events->events; }
    // Whether the block's events are in time order as the host sent them.
    static bool InOrder(const VstEvents* events);
    // Fills keys_ with (delta, index) for the events of slots [first, end) (at most the
    // room), sorted; their count.
    std::size_t Order(const VstEvents* events, int32_t first, int32_t end);

    std::size_t capacity_;
    std::unique_ptr<uint64_t[]> keys_;
};

inline int32_t HostEventOrder::DeltaOf(const VstEvent* e) {
    return e->deltaFrames < 0 ? 0 : e->deltaFrames;
}

template <class Receiver>
void HostEventOrder::Deliver(const VstEvents* events, Receiver&& deliver) {
    if (events == nullptr || events->numEvents <= 0) return;
    VstEvent* const* list = Slots(events);
    const int32_t count = events->numEvents;
    if (capacity_ == 0 || InOrder(events)) {
        for (int32_t i = 0; i < count; ++i)
            if (VstEvent* e = list[i]) deliver(e, DeltaOf(e));
        return;
    }
    const int32_t room = capacity_ < static_cast<std::size_t>(count) ? static_cast<int32_t>(capacity_) : count;
    for (int32_t first = 0; first < count; first += room) {
        const int32_t end = count - first > room ? first + room : count;
        const std::size_t ordered = Order(events, first, end);
        for (std::size_t k = 0; k < ordered; ++k) {
            VstEvent* e = list[static_cast<uint32_t>(keys_[k])];
            deliver(e, DeltaOf(e));
        }
    }
}
