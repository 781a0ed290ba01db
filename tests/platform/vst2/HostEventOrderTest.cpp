// A host's block of events handed on in time order: ties keep the host's order, a negative
// delta counts as 0, empty slots are skipped, the host's events are never written; a block
// larger than the room made for ordering still goes on in time order (a room-full at a
// time), and one larger than kOrderedRooms room-fulls goes on in pieces of that many
// room-fulls of slots, each in time order.

#include "platform/vst2/HostEventOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Block {
    std::vector<VstEvent> events;
    std::vector<VstEvent*> pointers;
    std::vector<unsigned char> storage;

    // `deltas[i]` is event i's delta; a delta of kEmpty leaves its slot null.
    static constexpr int32_t kEmpty = -1000;
    explicit Block(const std::vector<int32_t>& deltas) : events(deltas.size()) {
        for (std::size_t i = 0; i < deltas.size(); ++i) {
            events[i].deltaFrames = deltas[i];
            events[i].flags = static_cast<int32_t>(i);  // the event's place in the host's block
            pointers.push_back(deltas[i] == kEmpty ? nullptr : &events[i]);
        }
        storage.resize(sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*));
        auto* block = reinterpret_cast<VstEvents*>(storage.data());
        block->numEvents = static_cast<int32_t>(pointers.size());
        std::copy(pointers.begin(), pointers.end(), block->events);
    }
    const VstEvents* Get() const { return reinterpret_cast<const VstEvents*>(storage.data()); }
};

struct Delivered {
    int32_t place;
    int32_t delta;
    bool operator==(const Delivered&) const = default;
};

std::vector<Delivered> Deliver(HostEventOrder& order, const Block& block) {
    std::vector<Delivered> out;
    order.Deliver(block.Get(), [&](const VstEvent* e, int32_t delta) { out.push_back({e->flags, delta}); });
    return out;
}

TEST(HostEventOrder, HandsOnABlockInTimeOrder) {
    constexpr int32_t E = Block::kEmpty;
    const struct {
        const char* name;
        std::size_t capacity;
        std::vector<int32_t> deltas;
        std::vector<Delivered> expected;  // {place in the host's block, delta}
    } cases[] = {
        {"in order", 8, {0, 3, 3, 7}, {{0, 0}, {1, 3}, {2, 3}, {3, 7}}},
        {"reversed", 8, {9, 5, 1}, {{2, 1}, {1, 5}, {0, 9}}},
        {"ties keep the host's order", 8, {4, 2, 4, 2, 0}, {{4, 0}, {1, 2}, {3, 2}, {0, 4}, {2, 4}}},
        {"a negative delta is the block's start", 8, {6, -5, 0}, {{1, 0}, {2, 0}, {0, 6}}},
        {"empty slots are skipped", 8, {E, 8, E, 1}, {{3, 1}, {1, 8}}},
        {"beyond the room: still in time order", 2, {9, 5, 1}, {{2, 1}, {1, 5}, {0, 9}}},
        {"beyond the room, empty slots and ties", 3, {E, 7, 2, 7, 1, E, 0, 7, 2},
         {{6, 0}, {4, 1}, {2, 2}, {8, 2}, {1, 7}, {3, 7}, {7, 7}}},
        {"beyond the room, in order: the host's order", 2, {1, 5, 9}, {{0, 1}, {1, 5}, {2, 9}}},
        {"no room at all", 0, {3, 1}, {{0, 3}, {1, 1}}},
        {"no events", 8, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostEventOrder order(c.capacity);
        const Block block(c.deltas);
        EXPECT_EQ(Deliver(order, block), c.expected);
        for (std::size_t i = 0; i < c.deltas.size(); ++i)
            EXPECT_EQ(block.events[i].deltaFrames, c.deltas[i]) << "event " << i << " was written";
        // The same room serves the next block.
        EXPECT_EQ(Deliver(order, block), c.expected);
    }
    // Large shuffled blocks: up to kOrderedRooms room-fulls wholly in time order, beyond that
    // each piece of kOrderedRooms room-fulls of slots in time order; every event once.
    for (const int events : {1000, 1024, 1025, 1090, 3000}) {
        SCOPED_TRACE(events);
        constexpr std::size_t kRoom = 64;
        std::vector<int32_t> deltas;
        uint32_t random = 99;
        for (int i = 0; i < events; ++i) {
            random = random * 1664525u + 1013904223u;
            deltas.push_back(i % 97 == 5 ? E : static_cast<int32_t>(random >> 22));
        }
        const std::size_t piece = HostEventOrder::kOrderedRooms * kRoom;
        HostEventOrder order(kRoom);
        const Block block(deltas);
        std::vector<Delivered> expected;
        for (std::size_t first = 0; first < deltas.size(); first += piece) {
            std::vector<Delivered> part;
            for (std::size_t i = first; i < std::min(deltas.size(), first + piece); ++i)
                if (deltas[i] != E) part.push_back({static_cast<int32_t>(i), deltas[i]});
            std::stable_sort(part.begin(), part.end(),
                             [](const Delivered& a, const Delivered& b) { return a.delta < b.delta; });
            expected.insert(expected.end(), part.begin(), part.end());
        }
        EXPECT_EQ(Deliver(order, block), expected);
    }
    HostEventOrder order;
    int calls = 0;
    order.Deliver(nullptr, [&](const VstEvent*, int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
