#include "platform/InlineList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Against a vector doing the same: every sequence of additions and removals keeps the same
// entries in the same order, whether the list holds them in itself or has moved them out.
TEST(InlineList, KeepsTheOrderOfAVectorThroughAdditionsAndRemovals) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        InlineList<int, 2> list;
        std::vector<int> model;
        for (int step = 0; step < 12; ++step) {
            const int value = static_cast<int>(random() % 5);  // repeats: erasing picks the first or last
            const unsigned action = random() % 6;
            if (action < 4) {
                list.PushBack(value);
                model.push_back(value);
            } else if (action == 4) {
                auto it = std::find(model.begin(), model.end(), value);
                const bool there = it != model.end();
                if (there) model.erase(it);
                EXPECT_EQ(list.EraseFirst(value), there);
            } else {
                auto it = std::find(model.rbegin(), model.rend(), value);
                const bool there = it != model.rend();
                if (there) model.erase(std::prev(it.base()));
                EXPECT_EQ(list.EraseLast(value), there);
            }
            ASSERT_EQ(list.size(), model.size());
            EXPECT_EQ(list.empty(), model.empty());
            EXPECT_TRUE(std::equal(list.View().begin(), list.View().end(), model.begin(), model.end()))
                << "round " << round << " step " << step;
            for (int v = 0; v < 5; ++v)
                EXPECT_EQ(list.Contains(v), std::find(model.begin(), model.end(), v) != model.end());
            // A copy holds the same entries and changes apart from the list; a move hands
            // them over and leaves the moved-from list empty.
            if (step % 4 == 3) {
                InlineList<int, 2> copy(list);
                copy.PushBack(9);
                EXPECT_FALSE(list.Contains(9));
                InlineList<int, 2> moved(std::move(copy));
                EXPECT_TRUE(copy.empty());
                EXPECT_EQ(moved.size(), model.size() + 1);
                moved.EraseFirst(9);
                list = moved;
                InlineList<int, 2> other;
                other = std::move(moved);
                EXPECT_TRUE(std::equal(other.View().begin(), other.View().end(), model.begin(), model.end()));
            }
        }
    }
}

}  // namespace
