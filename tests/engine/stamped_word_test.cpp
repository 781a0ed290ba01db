// The newer-wins word and the widening of its kept 32-bit change numbers back to the ring's
// 64-bit ones, also where the low half wraps.

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/StampedWord.h"

namespace {

TEST(StampedWord, AnOlderChangeLandingLateLeavesTheNewerValue) {
    StampedWord word(7);
    EXPECT_TRUE(word.Store(1, 10));
    EXPECT_FALSE(word.Store(2, 9));
    EXPECT_TRUE(word.Store(3, 10));  // the same change again stores
    const StampedWord::held held = word.Load();
    EXPECT_EQ(held.bits, 3u);
    EXPECT_EQ(held.stamp, 10u);
    // Across the wrap of the kept low half, a later change is still the later one.
    for (uint64_t stamp = 0x40000000u; stamp < 0xFFFFFFF0u; stamp += 0x40000000u) EXPECT_TRUE(word.Store(0, stamp));
    EXPECT_TRUE(word.Store(4, 0xFFFFFFF0u));
    EXPECT_TRUE(word.Store(5, 0x1'00000002u));
    EXPECT_FALSE(word.Store(6, 0xFFFFFFF8u));
    EXPECT_EQ(word.Bits(), 5u);
}

TEST(StampedWord, WidenFindsTheFullNumberNearAGivenOne) {
    struct row {
        uint32_t low;
        uint64_t near;
        uint64_t full;
    } rows[] = {
        {5, 9, 5},
        {9, 5, 9},
        {0xFFFFFFF0u, 0x1'00000004u, 0xFFFFFFF0u},      // the low half wrapped since
        {0x00000004u, 0xFFFFFFF0u, 0x1'00000004u},      // and the other way
        {0x12345678u, 0x7'12345678u, 0x7'12345678u},
    };
    for (const row& r : rows) EXPECT_EQ(StampedWord::Widen(r.low, r.near), r.full) << r.low << " near " << r.near;
}

}  // namespace
