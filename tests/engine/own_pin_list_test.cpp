// The pins of a module type are listed by its first objects only, and every later object gets
// exactly the plugs its own listing would give it; a type whose objects list differently keeps
// listing per object.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ConnectPlugs.h"
#include "engine/OwnPinList.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "registry/InterfaceObject.h"
#include "registry/Module_Info.h"
#include "registry/pin_list_helpers.h"

namespace {

// Counts the listings of every class below (objects are made on several threads in one test).
std::atomic<int> listings{0};

// Audio, value, text and unbound pins, all bound to its own members.
class fixed_pins : public ug_base {
public:
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        ++listings;
        module_pins::audio(d, &in, u"In", DR_IN, u"5", u"", 0x200, u"notes");
        module_pins::value(d, &choice, u"Choice", DR_IN, DT_ENUM, u"1", u"A,B,C", 0x0);
        module_pins::value(d, &name, u"Name", DR_IN, DT_TEXT, u"x", u"", 0x10);
        module_pins::value(d, &gain, u"Gain", DR_IN, DT_FLOAT, u"0", u"", 0x18000);
        module_pins::audio(d, nullptr, u"Spare", DR_IN, u"0", u"", 0x1);
        module_pins::audio(d, &out, u"Out", DR_OUT, u"0", u"", 0x0);
    }
    static ug_base* Make() { return new fixed_pins(); }
    float* in = nullptr;
    int16_t choice = 0;
    std::u16string name;
    float gain = 0.0f;
    float* out = nullptr;
};

// One pin bound to storage outside the object (the same for every object).
float* outside_block = nullptr;
class outside_member : public ug_base {
public:
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        ++listings;
        module_pins::audio(d, &in, u"In", DR_IN, u"0", u"", 0x0);
        module_pins::audio(d, &outside_block, u"Out", DR_OUT, u"0", u"", 0x0);
    }
    static ug_base* Make() { return new outside_member(); }
    float* in = nullptr;
};

// Each object lists one more pin than the one before.
int growing_count = 0;
class growing_pins : public ug_base {
public:
    growing_pins() : extra(++growing_count) {}
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        ++listings;
        module_pins::audio(d, &in, u"In", DR_IN, u"0", u"", 0x0);
        for (int i = 0; i < extra; ++i) module_pins::value(d, &level, u"Level", DR_IN, DT_FLOAT, u"0", u"", 0x0);
    }
    static ug_base* Make() { return new growing_pins(); }
    float* in = nullptr;
    float level = 0.0f;
    int extra;
};

// Binds its one pin to another member on every other object.
int alternating_count = 0;
class alternating_member : public ug_base {
public:
    alternating_member() : second(++alternating_count % 2 == 0) {}
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        ++listings;
        module_pins::value(d, second ? &b : &a, u"Level", DR_IN, DT_FLOAT, u"0", u"", 0x0);
    }
    static ug_base* Make() { return new alternating_member(); }
    float a = 0.0f;
    float b = 0.0f;
    bool second;
};

std::unique_ptr<Module_Info> TypeOf(dsp_factory_fn factory, uint32_t flags = module_flags::listsOwnPins) {
    auto type = std::make_unique<Module_Info>(u"Test Type");
    module_descriptor d;
    d.id = "Test Type";
    d.dsp_factory = factory;
    d.flags = flags;
    type->AttachDescriptor(d);
    return type;
}

// The descriptions and plugs an object's own listing makes, as the build made them before
// lists were shared.
struct listing {
    std::vector<std::unique_ptr<InterfaceObject>> descriptions;
    std::vector<std::unique_ptr<UPlug>> plugs;
};
listing ListedPlugs(ug_base* m) {
    std::vector<InterfaceObject*> listed;
    m->ListInterface(listed);
    --listings;  // not the build's listing
    listing made;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        made.descriptions.emplace_back(listed[i]);
        made.plugs.emplace_back(MakePlugFromDescription(m, *listed[i], static_cast<int32_t>(i), true));
    }
    return made;
}

void ExpectSamePlugs(ug_base* m, const OwnPinList& own, const char* what) {
    const listing expected = ListedPlugs(m);
    ASSERT_EQ(own.size(), expected.plugs.size()) << what;
    for (std::size_t i = 0; i < own.size(); ++i) {
        std::unique_ptr<UPlug> p(own.MakePlug(i, static_cast<int32_t>(i)));
        const UPlug& e = *expected.plugs[i];
        SCOPED_TRACE(std::string(what) + " pin " + std::to_string(i));
        EXPECT_EQ(p->owner, e.owner);
        EXPECT_EQ(p->value, e.value);
        EXPECT_EQ(p->buffer_member, e.buffer_member);
        EXPECT_EQ(p->direction, e.direction);
        EXPECT_EQ(p->datatype, e.datatype);
        EXPECT_EQ(p->flags, e.flags);
        EXPECT_EQ(p->pin_id, e.pin_id);
        EXPECT_TRUE(own.at(i).DescribesSameAs(*expected.descriptions[i]));
    }
}

struct case_row {
    const char* what;
    dsp_factory_fn factory;
    uint32_t flags;
    int listings_of_five;  // how many of five objects list their own pins
};

TEST(OwnPinList, LaterObjectsGetTheirOwnListingsPlugsFromTheTypesList) {
    const case_row rows[] = {
        {"fixed pins", &fixed_pins::Make, module_flags::listsOwnPins, 2},
        {"member outside the object", &outside_member::Make, module_flags::listsOwnPins, 5},
        {"pins differing per object", &growing_pins::Make, module_flags::listsOwnPins, 5},
        {"member differing per object", &alternating_member::Make, module_flags::listsOwnPins, 5},
    };
    for (const case_row& row : rows) {
        auto type = TypeOf(row.factory, row.flags);
        ASSERT_NE(type->SharedPinBindings(), nullptr) << row.what;
        listings = 0;
        for (int n = 0; n < 5; ++n) {
            std::unique_ptr<ug_base> m(type->CreateDspObject());
            OwnPinList own(m.get(), type.get());
            ExpectSamePlugs(m.get(), own, row.what);
        }
        EXPECT_EQ(listings.load(), row.listings_of_five) << row.what;
    }
}

TEST(OwnPinList, OnlyPlainBuiltInTypesShareTheirList) {
    // Without the listing flag the type's descriptions are used, not the object's.
    EXPECT_EQ(TypeOf(&fixed_pins::Make, 0)->SharedPinBindings(), nullptr);
    EXPECT_EQ(TypeOf(nullptr)->SharedPinBindings(), nullptr);
    // No type: the object lists its own pins every time.
    listings = 0;
    for (int n = 0; n < 3; ++n) {
        fixed_pins m;
        OwnPinList own(&m, nullptr);
        EXPECT_FALSE(own.Shared());
        ExpectSamePlugs(&m, own, "no type");
    }
    EXPECT_EQ(listings.load(), 3);
}

TEST(OwnPinList, AnotherClassUnderTheSameTypeListsItsOwnPins) {
    auto type = TypeOf(&fixed_pins::Make);
    fixed_pins a;
    outside_member b;
    fixed_pins c;
    fixed_pins d;
    for (ug_base* m : std::vector<ug_base*>{&a, &b, &c, &d}) {
        OwnPinList own(m, type.get());
        EXPECT_FALSE(own.Shared());
        ExpectSamePlugs(m, own, "mixed classes");
    }
}

// Plug-in instances build their graphs on their own threads, from the same built-in types.
TEST(OwnPinListThreads, ObjectsMadeOnSeveralThreadsGetTheirOwnListingsPlugs) {
    auto type = TypeOf(&fixed_pins::Make);
    listings = 0;
    // All threads make their first objects together, while the type has no trusted list yet.
    std::atomic<int> ready{0};
    auto build = [&type, &ready] {
        ready.fetch_add(1);
        while (ready.load() < 4) std::this_thread::yield();
        for (int n = 0; n < 40; ++n) {
            std::unique_ptr<ug_base> m(type->CreateDspObject());
            OwnPinList own(m.get(), type.get());
            ExpectSamePlugs(m.get(), own, "threads");
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(build);
    for (std::thread& t : threads) t.join();
    // Only the objects made before the list was trusted listed their pins.
    EXPECT_GE(listings.load(), 2);
    EXPECT_LT(listings.load(), 4 * 40);
}

}  // namespace
