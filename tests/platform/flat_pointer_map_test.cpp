#include "platform/flat_pointer_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Keys are addresses of live objects, as in the graph walks; a table made for few entries
// must keep every entry while it grows many times over.
TEST(FlatPointerMap, KeepsEveryEntryThroughGrowth) {
    std::vector<std::unique_ptr<int>> objects;
    for (int i = 0; i < 5000; ++i) objects.push_back(std::make_unique<int>(i));
    flat_pointer_map<int> map(2);
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(map.Insert(objects[static_cast<size_t>(i)].get(), i));
    EXPECT_EQ(map.Size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        const int* found = map.Find(objects[static_cast<size_t>(i)].get());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, i);
    }
    const int outside = 0;
    EXPECT_EQ(map.Find(&outside), nullptr);
}

TEST(FlatPointerMap, RepeatedAndNullKeysAreNotEntered) {
    int a = 0, b = 0;
    flat_pointer_map<const char*> map;
    EXPECT_TRUE(map.Insert(&a, "first"));
    EXPECT_FALSE(map.Insert(&a, "second"));  // the first value stays
    EXPECT_FALSE(map.Insert(nullptr, "none"));
    EXPECT_TRUE(map.Insert(&b, nullptr));     // a null value is a value
    EXPECT_STREQ(*map.Find(&a), "first");
    ASSERT_NE(map.Find(&b), nullptr);
    EXPECT_EQ(*map.Find(&b), nullptr);
    EXPECT_EQ(map.Find(nullptr), nullptr);
    EXPECT_EQ(map.Size(), 2u);
}

}  // namespace
