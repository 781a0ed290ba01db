#pragma once
// HostEventOrder: a host's block of events in time order.
//
// A host may hand over a block's events in any order of their deltaFrames. Queued one by one
// in that order, each lands behind later ones in every module the MIDI input feeds, and each
// module pays a search per event. Put in order once where they enter, they are appended at
// the end of every module's list instead.
//
// The order is kept in room made at construction (GUI thread), so that ordering a block on
// the audio thread allocates nothing. A block with more events than that room is still put
// in time order, a room-full at a time: each pass over the block picks the room-full of
// events that come next (a bounded heap in the room), sorts and hands them on, so the
// modules append every event as before. A pass reads the whole block; so that this stays a
// small part of the cost, a block of more than kOrderedRooms room-fulls is cut into pieces of
// that many room-fulls of slots, each handed on in time order this way (the modules place
// the events of the later pieces through their event trees, log n each). The cost grows as
// n log n, with no step at the room's edge.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/vst2/VstEvents.h"

class HostEventOrder {
public:
    static constexpr std::size_t kDefaultCapacity = 16384;
    // Up to this many room-fulls, a block is handed on wholly in time order; a larger one in
    // pieces of that many room-fulls of slots.
    static constexpr std::size_t kOrderedRooms = 16;

    explicit HostEventOrder(std::size_t capacity = kDefaultCapacity);

    // [audio] Calls `deliver(event, delta)` for every non-null event of `events` in ascending
    // deltaFrames, events of one delta in the host's order. A negative delta is given as 0.
    // The host's block is only read. A block of more than kOrderedRooms room-fulls of slots
    // is handed on in pieces of kOrderedRooms room-fulls of slots (in the host's order of
    // pieces), each in that order.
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
    // Fills keys_ with the smallest room-full of keys of slots [first, end) above `floor` (all
    // keys when `from_start`), sorted; their count.
    std::size_t SelectNext(const VstEvents* events, int32_t first, int32_t end, bool from_start, uint64_t floor);
    static uint64_t KeyOf(const VstEvent* e, int32_t index) {
        return static_cast<uint64_t>(static_cast<uint32_t>(DeltaOf(e))) << 32 | static_cast<uint32_t>(index);
    }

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
    const auto hand_on = [&](std::size_t ordered) {
        for (std::size_t k = 0; k < ordered; ++k) {
            VstEvent* e = list[static_cast<uint32_t>(keys_[k])];
            deliver(e, DeltaOf(e));
        }
    };
    const std::size_t piece_slots = kOrderedRooms * capacity_;
    const int32_t piece = piece_slots < static_cast<std::size_t>(count) ? static_cast<int32_t>(piece_slots) : count;
    for (int32_t first = 0; first < count; first += piece) {
        const int32_t end = count - first > piece ? first + piece : count;
        if (static_cast<std::size_t>(end - first) <= capacity_) {
            hand_on(Order(events, first, end));
            continue;
        }
        // A room-full at a time, each the next in time order.
        std::size_t ordered = SelectNext(events, first, end, true, 0);
        while (ordered > 0) {
            hand_on(ordered);
            if (ordered < capacity_) break;  // that was the last of them
            ordered = SelectNext(events, first, end, false, keys_[ordered - 1]);
        }
    }
}
