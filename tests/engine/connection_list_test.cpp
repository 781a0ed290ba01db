#include "engine/connection_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/UPlug.h"

namespace {

std::vector<UConnection*> Contents(const connection_list& list) {
    return std::vector<UConnection*>(list.begin(), list.end());
}

// The list against a std::vector doing the same: growing past the record held in place,
// taking records out from every position, and growing again after shrinking.
TEST(ConnectionList, KeepsOrderThroughGrowthAndErasure) {
    std::vector<UConnection> records(40);
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{17}, std::size_t{40}}) {
        SCOPED_TRACE(count);
        for (std::size_t cut = 0; cut < count; ++cut) {
            connection_list list;
            std::vector<UConnection*> expected;
            EXPECT_TRUE(list.empty());
            for (std::size_t i = 0; i < count; ++i) {
                list.push_back(&records[i]);
                expected.push_back(&records[i]);
                ASSERT_EQ(Contents(list), expected);
                EXPECT_EQ(list.front(), expected.front());
                EXPECT_EQ(list.back(), expected.back());
                EXPECT_EQ(list[i], &records[i]);
            }
            const auto next = list.erase(list.begin() + cut);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(next, list.begin() + cut);
            ASSERT_EQ(list.size(), expected.size());
            EXPECT_EQ(Contents(list), expected);
            EXPECT_EQ(std::find(list.begin(), list.end(), &records[cut]), list.end());
            // Emptied from the back and filled again, as a plug rebuilt in place is.
            while (!list.empty()) list.erase(list.end() - 1);
            list.push_back(&records[39]);
            list.push_back(&records[38]);
            EXPECT_EQ(Contents(list), (std::vector<UConnection*>{&records[39], &records[38]}));
            list.clear();
            EXPECT_TRUE(list.empty());
        }
    }
}

}  // namespace
