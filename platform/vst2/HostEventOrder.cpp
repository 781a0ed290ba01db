#include "platform/vst2/HostEventOrder.h"

#include <algorithm>

// The room is written here (zeroed), so that the audio thread's first shuffled block meets no
// fresh page.
HostEventOrder::HostEventOrder(std::size_t capacity)
    : capacity_(capacity), keys_(capacity > 0 ? new uint64_t[capacity]() : nullptr) {}

bool HostEventOrder::InOrder(const VstEvents* events) {
    // Hosts almost always send a block in order: one look at each event says so.
    const int32_t count = events->numEvents;
    VstEvent* const* list = Slots(events);
    int32_t last = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (const VstEvent* e = list[i]) {
            if (DeltaOf(e) < last) return false;
            last = DeltaOf(e);
        }
    }
    return true;
}

std::size_t HostEventOrder::Order(const VstEvents* events, int32_t first, int32_t end) {
    // The delta above the index: sorting the keys orders by delta and keeps the host's order
    // among equal deltas, with no allocation (a stable sort could make a buffer).
    VstEvent* const* list = Slots(events);
    std::size_t n = 0;
    for (int32_t i = first; i < end; ++i)
        if (const VstEvent* e = list[i])
            keys_[n++] = KeyOf(e, i);
    std::sort(keys_.get(), keys_.get() + n);
    return n;
}

std::size_t HostEventOrder::SelectNext(const VstEvents* events, int32_t first, int32_t end, bool from_start,
                                       uint64_t floor) {
    // A max-heap of the smallest keys seen: a key enters while there is room, or in place of
    // the largest when it is smaller. Keys are distinct (the index is in them).
    VstEvent* const* list = Slots(events);
    uint64_t* const heap = keys_.get();
    std::size_t n = 0;
    for (int32_t i = first; i < end; ++i) {
        const VstEvent* e = list[i];
        if (e == nullptr) continue;
        const uint64_t key = KeyOf(e, i);
        if (!from_start && key <= floor) continue;
        if (n < capacity_) {
            heap[n++] = key;
            std::push_heap(heap, heap + n);
        } else if (key < heap[0]) {
            std::pop_heap(heap, heap + n);
            heap[n - 1] = key;
            std::push_heap(heap, heap + n);
        }
    }
    std::sort_heap(heap, heap + n);
    return n;
}
