/*
 * Checks lookup tables that are shared by name, from the registry itself up to modules asking for
 * them through their master. A requester receives a table, looks at its built flag, fills the
 * table if the flag is false and then sets it, so that later requests with the same name and key
 * can use the contents as they are. The tests in between cover the storage: sizing, flushing of
 * tiny values and interpolated reads. Which modules share depends on the registry their master
 * reaches, either the host's or the master's own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>

#include <stdexcept>

#include "engine/LookupTableRegistry.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"

namespace {

// Fills a table of 514 entries with t[i] = i, so an interpolated read answers the position.
void fill_ramp(ULookup& t) {
    // Position 1.0 falls on entry 512, and entry 513 is the upper neighbour that an interpolated
    // read needs there. The size comes first because a new table has no entries to write to.
    t.SetSize(514);
    for (int i = 0; i < 514; ++i) t.SetValue(i, static_cast<float>(i));
}

}  // namespace

TEST(LookupTableRegistry, SharesByNameAndKey) {
    LookupTableRegistry registry;
    LookupTable* first = nullptr;
    registry.GetLookupTable(u"sinc", first, 44100, false);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<ULookup*>(first), nullptr);
    EXPECT_FALSE(first->built);
    EXPECT_EQ(first->size, 0);
    // The test plays the requester here: the registry hands out tables unfilled, and whoever fills
    // one sets the flag.
    first->built = true;

    LookupTable* second = nullptr;
    registry.GetLookupTable(u"sinc", second, 44100, false);  // same name and key: already built
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->built);

    // The flag is cleared on the one shared object, so everybody who already holds this pointer
    // sees it become unbuilt too.
    registry.GetLookupTable(u"sinc", second, 48000, false);  // another key: same object, not built
    EXPECT_EQ(second, first);
    EXPECT_FALSE(second->built);
    second->built = true;                                    // the requester rebuilds it
    // Only the latest key is remembered. The contents for 44100 were given up when 48000 was asked
    // for, so returning to it does not count as built.
    registry.GetLookupTable(u"sinc", second, 44100, false);  // back to the first key: rebuilt again
    EXPECT_EQ(second, first);
    EXPECT_FALSE(second->built);

    LookupTable* other = nullptr;
    registry.GetLookupTable(u"Sinc", other, 44100, false);  // names are case-sensitive
    EXPECT_NE(other, first);

    LookupTable* as_integer = nullptr;
    // The first request for a name fixes the table's type, and a later integer flag does not
    // change it. A caller must therefore check the type before casting.
    registry.GetLookupTable(u"sinc", as_integer, 48000, true);  // first asked as float: stays float
    EXPECT_EQ(as_integer, first);
    EXPECT_EQ(dynamic_cast<ULookup_Integer*>(as_integer), nullptr);

    LookupTable* integer = nullptr;
    registry.GetLookupTable(u"steps", integer, -1, true);
    EXPECT_NE(dynamic_cast<ULookup_Integer*>(integer), nullptr);
    // The three entries are "sinc", "Sinc" and "steps"; asking with another key adds none.
    EXPECT_EQ(registry.size(), 3u);
}

TEST(ULookup, SetValueFlushesTinyValues) {
    struct Case {
        float in, stored;
    };
    // Magnitudes below 1e-20 are stored as 0, while 1e-20 itself is kept. The comparison treats
    // 0.0f and -0.0f as equal, so the sign of a flushed value is not tested.
    const Case cases[] = {{1e-21f, 0.0f},
                          {-1e-21f, 0.0f},
                          {-1e-19f, -1e-19f},
                          {0.0f, 0.0f},
                          {1.0f, 1.0f},
                          {1e-20f, 1e-20f},
                          {std::numeric_limits<float>::denorm_min(), 0.0f}};
    ULookup t;
    t.SetSize(1);
    for (const auto& c : cases) {
        t.SetValue(0, c.in);
        EXPECT_EQ(t.GetValue(0), c.stored) << c.in;
    }
    ULookup_Integer n;
    n.SetSize(2);
    n.SetValue(1, -7);
    EXPECT_EQ(n.GetValue(1), -7);
}

TEST(ULookup, SetSizeRefusesHugeAndKeepsOldValues) {
    // 0x40000000 floats of 4 bytes take 2^32 bytes, which would wrap to 0 in a 32-bit size. The
    // negative count must be refused as well.
    for (int32_t bad : {0x40000000, 0x7FFFFFFF, -1}) {
        ULookup t;
        t.SetSize(3);
        t.SetValue(2, 5.0f);
        EXPECT_THROW(t.SetSize(bad), std::bad_alloc);
        // The refusal has to come before the old storage is touched, so size and values survive
        // the exception.
        EXPECT_EQ(t.size, 3);
        EXPECT_EQ(t.GetValue(2), 5.0f);
        ULookup_Integer n;
        EXPECT_THROW(n.SetSize(bad), std::bad_alloc);
        EXPECT_EQ(n.size, 0);
    }
    ULookup t;
    t.SetSize(0);
    EXPECT_EQ(t.size, 0);
}

TEST(ULookup, InterpolatedRead) {
    ULookup t;
    fill_ramp(t);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, expected;
    };
    // The position is x * 512, so 0.5 reads 256 and 1.001 reads 512.512, between the last two
    // entries. NaN and 1e30 have no int equivalent, and converting them directly would be
    // undefined behaviour, so they need handling before an index is formed.
    const Case cases[] = {
        {0.0f, 0.0f},
        {-0.0f, 0.0f},
        {-0.5f, 0.0f},
        {nan, 0.0f},
        {0.5f, 256.0f},
        {1.0f, 512.0f},
        {0.25f / 512, 0.25f},
        {1.001f, 512.0f + 0.001f * 512},  // slightly above 1 still interpolates to entry 513
        {2.0f, 513.0f},
        {1e30f, 513.0f},  // far past the end: the last entry
        {std::numeric_limits<float>::infinity(), 513.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(t.GetInterpolated(c.x), c.expected, 1e-3f) << c.x;

    // With no entries there is nothing to interpolate between, and the answer is 0.
    ULookup empty;
    EXPECT_EQ(empty.GetInterpolated(0.5f), 0.0f);
}

TEST(Uwavetable, StartsEmpty) {
    Uwavetable w;
    EXPECT_EQ(w.size, 0);
    EXPECT_EQ(w.values, nullptr);
    EXPECT_FALSE(w.built);
    EXPECT_FALSE(w.keep);
    EXPECT_EQ(w.lowLimit, 0u);
    EXPECT_EQ(w.unused, -1);
}

// ---- Modules reach the tables of their own plug-in instance through their master ----

namespace {

// A minimal host whose registry is a plain member, so a test can count what modules put into it.
struct registry_host : audio_master_host {
    float GetSampleRate() override { return 48000.0f; }
    interThreadQue* GetDspToGuiQueue() override { return nullptr; }
    const void* GetHostTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    LookupTableRegistry* GetLookupTableRegistry() override { return &tables; }
    LookupTableRegistry tables;
};

}  // namespace

TEST(SharedTables, ModulesOfOneInstanceShareAndInstancesDoNot) {
    // The host is declared before the masters and the masters before the modules. Destruction runs
    // in reverse, so nothing outlives what it points to.
    registry_host host;
    TlAudioMaster instance_a(&host);
    TlAudioMaster instance_b(nullptr);  // no registry from the host: the master's own
    ug_base first, second, other;
    first.master = &instance_a;
    second.master = &instance_a;
    other.master = &instance_b;

    ULookup* t1 = nullptr;
    first.GetSharedFloatTable(u"curve", t1, 48000);
    ASSERT_NE(t1, nullptr);
    EXPECT_FALSE(t1->built);
    t1->SetSize(4);
    t1->built = true;
    EXPECT_EQ(host.tables.size(), 1u);  // the host's registry holds it

    ULookup* t2 = nullptr;
    second.GetSharedFloatTable(u"curve", t2, 48000);
    EXPECT_EQ(t2, t1);
    EXPECT_TRUE(t2->built);

    // Name and key match the first request, but this module's master has its own registry. It gets
    // a separate unbuilt table, and the host's count stays at 1.
    ULookup* t3 = nullptr;
    other.GetSharedFloatTable(u"curve", t3, 48000);
    EXPECT_NE(t3, t1);
    EXPECT_FALSE(t3->built);
    EXPECT_EQ(host.tables.size(), 1u);

    // Another sample rate: same object, to be refilled.
    second.GetSharedFloatTable(u"curve", t2, 44100);
    EXPECT_EQ(t2, t1);
    // Checked through the first module's pointer: a request by one module also clears the flag for
    // the others sharing the table.
    EXPECT_FALSE(t1->built);

    ULookup_Integer* steps = nullptr;
    first.GetSharedIntegerTable(u"steps", steps, -1);
    ASSERT_NE(steps, nullptr);
}

TEST(SharedTables, WrongTypeOrNoGraphIsRefused) {
    TlAudioMaster master(nullptr);
    ug_base m;
    m.master = &master;
    ULookup* f = nullptr;
    m.GetSharedFloatTable(u"curve", f, -1);
    ULookup_Integer* i = nullptr;
    // The name already belongs to a float table, so the integer request must throw instead of
    // returning a pointer of the wrong type.
    EXPECT_THROW(m.GetSharedIntegerTable(u"curve", i, -1), std::logic_error);
    // A module without a master has no way to reach a registry, which is an error and not an empty
    // result.
    ug_base loose;
    EXPECT_THROW(loose.GetSharedFloatTable(u"curve", f, -1), std::logic_error);
}
