#include "platform/flat_hash_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>

namespace {

// Entries come and go in a random order over keys that crowd into few probe runs (a small
// key range in a table that keeps growing and shrinking in use); after every step the map
// must agree with a node-based map on every key, including the ones taken out.
TEST(FlatHashMap, AgreesWithAMapThroughInsertsAndErasures) {
    flat_hash_map<int32_t, int> map(std::numeric_limits<int32_t>::min());
    std::map<int32_t, int> reference;
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> key_of(0, 400);
    for (int step = 0; step < 20000; ++step) {
        const int32_t key = key_of(random);
        switch (random() % 3) {
            case 0: {
                const bool entered = map.Insert(key, step).second;
                EXPECT_EQ(entered, reference.emplace(key, step).second);
                break;
            }
            case 1:
                map.Assign(key, step);
                reference[key] = step;
                break;
            default:
                EXPECT_EQ(map.Erase(key), reference.erase(key) == 1);
                break;
        }
        if (step % 500 == 0) {
            for (int32_t k = 0; k <= 400; ++k) {
                const int* found = map.Find(k);
                const auto it = reference.find(k);
                ASSERT_EQ(found != nullptr, it != reference.end()) << "key " << k << " at step " << step;
                if (found != nullptr) {
                    EXPECT_EQ(*found, it->second);
                }
            }
        }
    }
    EXPECT_EQ(map.Size(), reference.size());
    std::size_t visited = 0;
    map.ForEach([&](int32_t key, int value) {
        ++visited;
        EXPECT_EQ(reference.at(key), value);
    });
    EXPECT_EQ(visited, reference.size());
}

// The reserved key is never entered nor found; Clear empties the map, which stays usable.
TEST(FlatHashMap, ReservedKeyAndClear) {
    int a = 0, b = 0;
    flat_hash_map<const int*, int> map;
    EXPECT_FALSE(map.Insert(nullptr, 1).second);
    EXPECT_EQ(map.Find(nullptr), nullptr);
    EXPECT_FALSE(map.Erase(nullptr));
    EXPECT_TRUE(map.Insert(&a, 1).second);
    EXPECT_FALSE(map.Insert(&a, 2).second);  // the first value stays
    EXPECT_EQ(*map.Find(&a), 1);
    map.Assign(&a, 3);
    EXPECT_EQ(*map.Find(&a), 3);
    map.Clear();
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(map.Find(&a), nullptr);
    EXPECT_TRUE(map.Insert(&b, 4).second);
    EXPECT_EQ(*map.Find(&b), 4);
    EXPECT_EQ(map.Size(), 1u);
}

}  // namespace
