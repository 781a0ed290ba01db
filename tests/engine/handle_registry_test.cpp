#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/HandleRegistry.h"

namespace {

struct Object : UniqueSnowflake {
    explicit Object(int32_t handle = -1) { SetHandle(handle); }
};

// The Lehmer sequence written out independently: x -> x * 48271 mod (2^31 - 1).
std::vector<int32_t> lehmer(uint32_t seed, int count) {
    std::vector<int32_t> out;
    uint64_t x = seed;
    for (int i = 0; i < count; ++i) {
        x = x * 48271 % 2147483647;
        out.push_back(static_cast<int32_t>(x));
    }
    return out;
}

}  // namespace

TEST(HandleRegistry, DrawsTheLehmerSequenceFromTheSeed) {
    struct Case {
        uint32_t seed, reduced;
    };
    // 0 and the modulus itself would stick at 0: they start at 1.
    const Case cases[] = {{1, 1}, {12345, 12345}, {0, 1}, {0x7FFFFFFF, 1}, {0xFFFFFFFF, 1}, {0x80000000, 1}};
    for (const auto& c : cases) {
        HandleRegistry registry(c.seed);
        EXPECT_EQ(registry.generator_state(), c.reduced);
        const auto expected = lehmer(c.reduced, 5);
        for (int32_t h : expected) EXPECT_EQ(registry.NewHandle(), h);
    }
    HandleRegistry from_one(1);
    EXPECT_EQ(from_one.NewHandle(), 48271);
    EXPECT_EQ(from_one.NewHandle(), 182605794);

    // Two registries seeded in the same second draw the same handles.
    HandleRegistry a, b;
    if (a.generator_state() == b.generator_state()) {
        EXPECT_EQ(a.NewHandle(), b.NewHandle());
    }
}

TEST(HandleRegistry, NewHandleSkipsTakenHandles) {
    HandleRegistry registry(1);
    Object taken(48271);
    registry.Register(&taken);
    EXPECT_EQ(registry.NewHandle(), 182605794);  // the first draw was taken; redrawn
    Object fresh;
    registry.RegisterWithNewHandle(&fresh);
    EXPECT_EQ(fresh.GetHandle(), lehmer(1, 3)[2]);
    EXPECT_EQ(registry.Find(fresh.GetHandle()), &fresh);
}

TEST(HandleRegistry, RegisterAndCollisions) {
    HandleRegistry registry(7);
    Object first(500), second(500);
    registry.Register(&first);
    registry.Register(&second);  // same stored handle: the first keeps it
    EXPECT_EQ(first.GetHandle(), 500);
    EXPECT_NE(second.GetHandle(), 500);
    EXPECT_GT(second.GetHandle(), 0);
    EXPECT_EQ(registry.Find(500), &first);
    EXPECT_EQ(registry.Find(second.GetHandle()), &second);

    registry.Register(&first);  // twice under the same handle: one entry
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_EQ(first.GetHandle(), 500);

    Object newcomer(-1);  // no handle yet: gets one, never the key -1
    registry.Register(&newcomer);
    EXPECT_GT(newcomer.GetHandle(), 0);
    EXPECT_EQ(registry.Find(-1), nullptr);

    Object copy_of_first(500);
    EXPECT_TRUE(registry.IsHandleTakenByOther(&copy_of_first));
    EXPECT_FALSE(registry.IsHandleTakenByOther(&first));
    EXPECT_FALSE(registry.IsHandleTakenByOther(&newcomer));
}

TEST(HandleRegistry, UnregisterFindAndErase) {
    HandleRegistry registry(99);
    Object a(10), b(20), never;
    registry.Register(&a);
    registry.Register(&b);

    registry.Unregister(&never);  // never had a handle: nothing changes
    EXPECT_EQ(never.GetHandle(), -1);
    EXPECT_EQ(registry.size(), 2u);

    Object impostor(20);  // carries b's handle but was never registered
    registry.Unregister(&impostor);
    EXPECT_EQ(impostor.GetHandle(), -2);
    EXPECT_EQ(registry.Find(20), &b);  // b keeps its entry

    registry.Unregister(&a);
    EXPECT_EQ(a.GetHandle(), -2);
    registry.Unregister(&a);  // already removed: stays -2
    EXPECT_EQ(a.GetHandle(), -2);

    for (int32_t h : {-1, -2, -4, 10, 12345}) {
        EXPECT_EQ(registry.Find(h), nullptr) << h;
        EXPECT_EQ(registry.LookupUnchecked(h), nullptr) << h;
    }
    EXPECT_EQ(registry.LookupUnchecked(20), &b);
    registry.EraseHandle(20);
    registry.EraseHandle(777);  // absent: nothing happens
    EXPECT_EQ(registry.Find(20), nullptr);
    EXPECT_EQ(registry.size(), 0u);
}

TEST(HandleRegistry, ManyNewHandlesAreDistinctAndInRange) {
    HandleRegistry registry(3);
    std::vector<Object> objects(2000);
    std::set<int32_t> seen;
    for (auto& o : objects) {
        registry.RegisterWithNewHandle(&o);
        EXPECT_GE(o.GetHandle(), 1);
        EXPECT_LE(o.GetHandle(), 0x7FFFFFFE);
        seen.insert(o.GetHandle());
    }
    EXPECT_EQ(seen.size(), objects.size());
}

TEST(HandleRegistry, ReserveKeepsEntriesAndCollisionHandling) {
    HandleRegistry registry(7);
    std::vector<Object> held(40);
    for (std::size_t i = 0; i < 20; ++i) {
        held[i].SetHandle(static_cast<int32_t>(i + 1));
        registry.Register(&held[i]);
    }
    registry.Reserve(5000);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(registry.Find(static_cast<int32_t>(i + 1)), &held[i]);
    // Entered after the reserve: a taken handle still sends the newcomer to a fresh one.
    for (std::size_t i = 20; i < 40; ++i) {
        held[i].SetHandle(static_cast<int32_t>(i - 19));
        registry.Register(&held[i]);
        EXPECT_GT(held[i].GetHandle(), 20);
        EXPECT_EQ(registry.Find(held[i].GetHandle()), &held[i]);
    }
    EXPECT_EQ(registry.size(), 40u);
}
