#include "engine/it_ug_clones.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<ug_base*> walk(ug_base* first) {
    std::vector<ug_base*> out;
    it_ug_clones it(first);
    for (it.First(); !it.IsDone() && out.size() < 10; it.Next()) out.push_back(it.CurrentItem());
    return out;
}

}  // namespace

TEST(it_ug_clones, ModuleFirstThenClonesInChainOrder) {
    ug_base master, a, b;
    master.next_clone = &a;
    a.next_clone = &b;
    EXPECT_EQ(walk(&master), (std::vector<ug_base*>{&master, &a, &b}));
    EXPECT_EQ(walk(&a), (std::vector<ug_base*>{&a, &b}));  // from the middle of a chain
    EXPECT_EQ(walk(&b), (std::vector<ug_base*>{&b}));
    EXPECT_TRUE(walk(nullptr).empty());

    it_ug_clones it(&master);
    it.First();
    it.Next();
    it.First();  // First starts over
    EXPECT_EQ(it.CurrentItem(), &master);
    master.next_clone = nullptr;  // keep the destructors away from the hand-made chain
    a.next_clone = nullptr;
}
