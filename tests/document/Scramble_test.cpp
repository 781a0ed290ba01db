// Tests of the project scrambling: the two walks are inverse on every length, visit the
// same positions, and never touch a byte at or past the end.

#include "document/Scramble.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(Scramble, WriterAndReaderAgreeOnRandomBuffersOfEveryLength) {
    std::mt19937 rng(1234);
    for (std::size_t length = 0; length <= 400; ++length) {
        for (int round = 0; round < 4; ++round) {
            // Guard bytes on both sides catch any write outside the buffer.
            std::vector<std::uint8_t> buffer(length + 16);
            for (auto& b : buffer) b = static_cast<std::uint8_t>(rng());
            const std::vector<std::uint8_t> original = buffer;
            std::uint8_t* data = buffer.data() + 8;

            ScrambleProjectData(data, length);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 8, original.begin()));
            EXPECT_TRUE(std::equal(buffer.end() - 8, buffer.end(), original.end() - 8));
            UnscrambleProjectData(data, length);
            ASSERT_EQ(buffer, original) << "length " << length;
        }
    }
}

TEST(Scramble, UnscrambleStepsByTheStoredByte) {
    const std::uint8_t k = kProjectScrambleKey;
    // Stored: odd byte (skip two), then an even byte, then an odd last byte whose step of 3
    // would run past the end.
    std::vector<std::uint8_t> stored = {0x01, 0x10, 0x20, 0x02, 0x03};
    const std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(0x01 ^ k), 0x10, 0x20,
                                                static_cast<std::uint8_t>(0x02 ^ k),
                                                static_cast<std::uint8_t>(0x03 ^ k)};
    UnscrambleProjectData(stored.data(), stored.size());
    EXPECT_EQ(stored, expected);

    // The last visited byte is odd with one byte left: the walk ends inside the buffer.
    std::vector<std::uint8_t> tail = {0x00, 0x05, 0x77};
    UnscrambleProjectData(tail.data(), 2);
    EXPECT_EQ(tail[0], 0x00 ^ k);
    EXPECT_EQ(tail[1], 0x05 ^ k);
    EXPECT_EQ(tail[2], 0x77);
}

TEST(Scramble, ScrambleChangesTheBytesItVisits) {
    // A buffer of zeros: the key's low bit decides the stride, so the stored image is not
    // the plain one and the unvisited bytes stay zero.
    std::vector<std::uint8_t> zeros(30, 0);
    ScrambleProjectData(zeros.data(), zeros.size());
    const std::size_t stride = (kProjectScrambleKey & 1) ? 3 : 1;
    for (std::size_t i = 0; i < zeros.size(); ++i) {
        EXPECT_EQ(zeros[i], i % stride == 0 ? kProjectScrambleKey : 0) << i;
    }
}

}  // namespace
