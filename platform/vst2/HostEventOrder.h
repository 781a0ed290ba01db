#pragma once
// HostEventOrder: a host's block of events in time order.
//
// A host may hand over a block's events in any order of their deltaFrames. Queued one by one
// in that order, each lands behind later ones in every module the MIDI input feeds, and each
// module pays a search per event. Put in order once where they enter, they are appended at
// the end of every module's list instead.
//
// The order is kept in room made at construction (GUI thread), so that ordering a block on
// the audio thread allocates nothing: a block with more events than that room is handed on
// in the host's order (the modules then place each event themselves).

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
    // The host's block is only read.
    template <class Receiver>
    void Deliver(const VstEvents* events, Receiver&& deliver);

    std::size_t Capacity() const { return capacity_; }

private:
    static int32_t DeltaOf(const VstEvent* e);
    // The block's event pointers, as many as its count says (the array is declared with two
    // entries and continues past them): reached through a pointer, not the declared array.
    static VstEvent* const* Slots(const VstEvents* events) { return events->events; }
    // Fills keys_ with (delta, index) for the block's events, sorted; their count, or -1 when
    // the block needs no ordering (in order already) or cannot be ordered here (too large).
    std::ptrdiff_t Order(const VstEvents* events);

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
    const std::ptrdiff_t ordered = Order(events);
    if (ordered < 0) {
        for (int32_t i = 0; i < events->numEvents; ++i)
            if (VstEvent* e = list[i]) deliver(e, DeltaOf(e));
        return;
    }
    for (std::ptrdiff_t k = 0; k < ordered; ++k) {
        VstEvent* e = list[static_cast<uint32_t>(keys_[static_cast<std::size_t>(k)])];
        deliver(e, DeltaOf(e));
    }
}
