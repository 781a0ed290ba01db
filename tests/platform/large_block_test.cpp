#include "platform/LargeBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

using platform::LargeBlock;

std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(LargeBlock, SizesAlignmentAndSource) {
    struct Case {
        std::size_t bytes;
        std::size_t alignment;
        bool mapped;
    };
    const Case cases[] = {
        {1, 64, false},
        {std::size_t{64} << 10, 64, false},
        {LargeBlock::kHugeFrom - 1, 64, false},
        {LargeBlock::kHugeFrom, LargeBlock::kHugePageBytes, true},
        {LargeBlock::kHugePageBytes + 5, LargeBlock::kHugePageBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        LargeBlock block(c.bytes);
        ASSERT_NE(block.data(), nullptr);
        EXPECT_EQ(block.size(), c.bytes);
        EXPECT_EQ(block.IsMapped(), c.mapped);
        EXPECT_EQ(Address(block.data()) % c.alignment, 0u);
        // The whole block is usable, its last byte included.
        std::memset(block.data(), 0xA5, c.bytes);
        EXPECT_EQ(block.data()[c.bytes - 1], 0xA5);
    }
    LargeBlock empty(0);
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(LargeBlock, MovesHandOverTheMemory) {
    for (const std::size_t bytes : {std::size_t{4096}, LargeBlock::kHugePageBytes, LargeBlock::kHugePageBytes * 2}) {
        SCOPED_TRACE(bytes);
        LargeBlock a(bytes);
        unsigned char* data = a.data();
        data[0] = 7;
        LargeBlock b(std::move(a));
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(a.size(), 0u);
        EXPECT_EQ(b.data(), data);
        EXPECT_EQ(b.size(), bytes);
        // Assigning over a block releases the one it held.
        LargeBlock c(bytes);
        c = std::move(b);
        EXPECT_EQ(c.data(), data);
        EXPECT_EQ(c.data()[0], 7);
        EXPECT_EQ(b.data(), nullptr);
        EXPECT_FALSE(b.IsMapped());
        c = LargeBlock();
        EXPECT_EQ(c.data(), nullptr);
    }
}

TEST(LargeBlock, FreedHugePagesServeLaterOnePageBlocksUpToTheKeptNumber) {
    if (LargeBlock::kKeptHugePages == 0) GTEST_SKIP() << "no pages are kept in this build";
    constexpr std::size_t kPage = LargeBlock::kHugePageBytes;
    // Whatever earlier blocks left behind is taken first, so only this test's pages are kept.
    std::vector<LargeBlock> earlier;
    for (std::size_t i = 0; i < LargeBlock::kKeptHugePages; ++i) earlier.emplace_back(kPage);

    // A block of more pages than are kept: its first pages are kept, the rest go back. A kept
    // page still holds what was written to it; a fresh one from the system is zeroed.
    constexpr unsigned char kMark = 0xC3;
    {
        LargeBlock many((LargeBlock::kKeptHugePages + 2) * kPage);
        for (std::size_t i = 0; i < LargeBlock::kKeptHugePages + 2; ++i) many.data()[i * kPage + 100] = kMark;
    }
    std::vector<LargeBlock> later;
    std::size_t reused = 0;
    for (std::size_t i = 0; i < LargeBlock::kKeptHugePages + 2; ++i) {
        later.emplace_back(kPage);
        const LargeBlock& block = later.back();
        EXPECT_TRUE(block.IsMapped());
        EXPECT_EQ(Address(block.data()) % kPage, 0u);
        if (block.data()[100] == kMark) ++reused;
        // A kept page is whole and writable, its last byte included.
        std::memset(block.data(), 0x5A, kPage);
        EXPECT_EQ(block.data()[kPage - 1], 0x5A);
    }
    EXPECT_EQ(reused, LargeBlock::kKeptHugePages);
    // Every block has pages of its own.
    std::set<std::uintptr_t> distinct;
    for (const LargeBlock& block : later) distinct.insert(Address(block.data()));
    for (const LargeBlock& block : earlier) distinct.insert(Address(block.data()));
    EXPECT_EQ(distinct.size(), later.size() + earlier.size());
}

}  // namespace
