// The two byte queues under the inter-thread queue: the lock-free ring and the block queue.

#include <gtest/gtest.h>

#include <vector>

#include "engine/MyLinkedBlockQue.h"
#include "engine/lock_free_fifo.h"
#include "queue_test_helpers.h"
#include "support/PageFaults.h"

using queue_test::Pattern;

// Drives the two byte queues from a single thread, writing patterned bytes, reading them back and
// comparing content and order. The lock-free ring has a fixed size and shows written bytes to the
// reader only after a commit, so its tests follow a write, commit, read order. The block queue
// stores bytes in 1024-byte blocks and either grows or, with a fixed pool, refuses a write that
// does not fit. Both can take back recent writes through a position saved beforehand.
TEST(QueueFifo, RingOfSixteenHoldsFifteenAndHidesUncommittedBytes) {
    lock_free_fifo ring(16);
    EXPECT_EQ(ring.capacity(), 15);
    EXPECT_EQ(ring.free_space(), 15);
    const auto bytes = Pattern(1, 15);
    ring.write(15, bytes.data());
    // Written bytes use up free space at once, although the reader cannot see them until the
    // commit.
    EXPECT_EQ(ring.free_space(), 0);
    EXPECT_TRUE(ring.is_empty()) << "not committed yet";
    EXPECT_EQ(ring.readable_bytes(), 0);
    ring.commit();
    EXPECT_EQ(ring.readable_bytes(), 15);
    std::vector<uint8_t> out(15);
    ring.read(15, out.data());
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(ring.is_empty());
    EXPECT_EQ(ring.free_space(), 15);
}

TEST(QueueFifo, WrapsAroundWithoutLosingBytes) {
    // Odd sizes walk the indices over every position of the buffer end.
    lock_free_fifo ring(16);
    for (int32_t round = 0; round < 50; ++round) {
        // Sizes run from 1 to 15 and repeat, so the largest write fills the ring completely.
        const int32_t n = 1 + round % 15;
        const auto bytes = Pattern(round, n);
        ASSERT_GE(ring.free_space(), n);
        ring.write(n, bytes.data());
        ring.commit();
        ASSERT_EQ(ring.readable_bytes(), n);
        // A message that crosses the buffer end is readable in two runs, so the first run may be
        // shorter than n, but it is never empty while bytes are waiting.
        const int32_t run = ring.contiguous_readable();
        EXPECT_GE(run, 1);
        EXPECT_LE(run, n);
        std::vector<uint8_t> out(static_cast<size_t>(n));
        ring.read(n, out.data());
        ASSERT_EQ(out, bytes) << "round " << round;
    }
    ring.reset();
    EXPECT_TRUE(ring.is_empty());
    EXPECT_EQ(ring.free_space(), 15);
}

TEST(QueueFifo, RewindTakesBackUncommittedBytes) {
    lock_free_fifo ring(32);
    const auto kept = Pattern(2, 10);
    ring.write(10, kept.data());
    ring.commit();
    // The mark must be taken after the first ten bytes and before the next eight, because
    // rewinding discards what was written after it.
    const int32_t mark = ring.write_position();
    const auto dropped = Pattern(3, 8);
    ring.write(8, dropped.data());
    ring.rewind_write(mark);
    // Capacity is 31. The 18 written bytes leave 13 free, and giving back 8 leaves 31 - 10 = 21.
    EXPECT_EQ(ring.free_space(), 21);
    std::vector<uint8_t> out(10);
    ring.read(10, out.data());
    EXPECT_EQ(out, kept);
    EXPECT_TRUE(ring.is_empty());
}

TEST(QueueFifo, TheWriterTakesNoPageFaultInAFreshRing) {
    if (!tl_test::WriteFaultsAreOurs()) GTEST_SKIP() << "the thread sanitizer's shadow memory faults too";
    // Larger than any block the C heap recycles: the buffer comes fresh from the system, and
    // a write that met an untouched page would fault on it (the audio thread writes this ring).
    constexpr int32_t kSize = 34 << 20;
    constexpr long kPages = kSize / 4096;
    lock_free_fifo ring(kSize);
    const std::vector<uint8_t> chunk = Pattern(3, 1 << 16);
    // Counting starts after the ring and the chunk exist, so page faults from building them are
    // left out.
    const long before = tl_test::ThreadMinorFaults();
    // 543 chunks of 65536 bytes fit. A 544th would need 35651584 bytes, one more than the
    // capacity.
    while (ring.free_space() >= static_cast<int32_t>(chunk.size()))
        ring.write(static_cast<int32_t>(chunk.size()), chunk.data());
    ring.commit();
    const long faults = tl_test::ThreadMinorFaults() - before;
    // The limit is 8704 / 16 = 544 faults, far below the one per page that an untouched buffer
    // would cost.
    EXPECT_LT(faults, kPages / 16) << "of " << kPages << " pages";
    std::vector<uint8_t> out(chunk.size());
    ring.read(static_cast<int32_t>(out.size()), out.data());
    EXPECT_EQ(out, chunk);
}

TEST(QueueBlocks, GrowsWhenTheWriterCatchesUpAndKeepsOrder) {
    MyLinkedBlockQue q;
    EXPECT_EQ(q.block_count(), 2);
    const auto bytes = Pattern(4, 5000);
    q.write(5000, bytes.data());
    EXPECT_EQ(q.readable_bytes(), 5000);
    EXPECT_EQ(q.block_count(), 5);  // ceil(5000 / 1024)
    std::vector<uint8_t> out;
    // Read in uneven chunks across block ends.
    for (int32_t chunk : {1, 1023, 1, 1024, 999, 2000}) {
        std::vector<uint8_t> part(static_cast<size_t>(chunk));
        const int32_t got = q.read_some(chunk, part.data());
        out.insert(out.end(), part.begin(), part.begin() + got);
    }
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(q.is_empty());
    EXPECT_EQ(q.read_some(10, out.data()), 0) << "reading an empty queue copies nothing";
}

TEST(QueueBlocks, InterleavedUseReusesBlocksInsteadOfGrowing) {
    MyLinkedBlockQue q;
    int32_t seed = 0;
    for (int32_t round = 0; round < 200; ++round) {
        const auto bytes = Pattern(seed++, 700);
        q.write(700, bytes.data());
        std::vector<uint8_t> out(700);
        ASSERT_EQ(q.read_some(700, out.data()), 700);
        ASSERT_EQ(out, bytes);
    }
    // The rounds pass 140000 bytes through the queue, about 137 blocks' worth, so a count this low
    // shows that emptied blocks are used again.
    EXPECT_LE(q.block_count(), 3);
    q.reset();
    EXPECT_TRUE(q.is_empty());
}

TEST(QueueBlocks, FixedPoolRefusesWholeWritesAndRollsBack) {
    MyLinkedBlockQue q(3, /*growable=*/false);
    EXPECT_EQ(q.free_without_growth(), 3 * 1024);
    const auto first = Pattern(5, 2000);
    ASSERT_TRUE(q.try_write(2000, first.data()));
    // Saved between the two writes, so the rollback drops the second and keeps the first.
    const auto mark = q.write_mark();
    const auto second = Pattern(6, 1000);
    ASSERT_TRUE(q.try_write(1000, second.data()));
    const auto too_big = Pattern(7, 200);
    // 3072 - 2000 - 1000 leaves 72 bytes, and a fixed pool neither grows nor stores part of a
    // write.
    EXPECT_FALSE(q.try_write(200, too_big.data())) << "only 72 bytes left";
    EXPECT_EQ(q.readable_bytes(), 3000) << "a refused write stores nothing";
    EXPECT_EQ(q.block_count(), 3);
    q.rollback_to(mark);
    EXPECT_EQ(q.readable_bytes(), 2000);
    std::vector<uint8_t> out(2000);
    q.read(2000, out.data());
    EXPECT_EQ(out, first);
    // Freed space is usable again, across the ring's wrap.
    EXPECT_EQ(q.free_without_growth(), 3 * 1024 - 976);
    const auto third = Pattern(8, 2000);
    // The write puts 48 bytes in the second block, 1024 in the third and 928 in the reused first
    // one.
    ASSERT_TRUE(q.try_write(2000, third.data()));
    std::vector<uint8_t> out3(2000);
    q.read(2000, out3.data());
    EXPECT_EQ(out3, third);
}
