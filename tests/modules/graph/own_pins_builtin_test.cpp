// Built-in module types share one pin list among their objects: every object, the first ones
// that list their pins and the later ones that take the type's list, gets the plugs its own
// listing makes, for audio, value and text pins alike.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ConnectPlugs.h"
#include "engine/OwnPinList.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "platform/Text.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"

namespace {

TEST(BuiltInPinLists, EveryObjectGetsThePlugsOfItsOwnListing) {
    // Audio pins (Level Adj, Pan), enum and bool values (Oscillator), text and MIDI (MIDI
    // Player), float and unbound pins (Volt Meter, List Entry).
    const char16_t* ids[] = {u"Level Adj", u"Oscillator", u"MIDI Player", u"Pan", u"Volt Meter", u"List Entry"};
    for (const char16_t* id : ids) {
        const std::string name = platform::utf16_to_utf8(id);
        Module_Info* type = ModuleFactory::Instance().FindModule(id);
        ASSERT_NE(type, nullptr) << name;
        ASSERT_NE(type->SharedPinBindings(), nullptr) << name;
        bool shared_seen = false;
        for (int n = 0; n < 4; ++n) {
            std::unique_ptr<ug_base> m(type->CreateDspObject());
            ASSERT_NE(m, nullptr) << name;
            OwnPinList own(m.get(), type);
            shared_seen = shared_seen || own.Shared();

            std::vector<InterfaceObject*> listed;
            m->ListInterface(listed);
            ASSERT_EQ(own.size(), listed.size()) << name;
            for (std::size_t i = 0; i < listed.size(); ++i) {
                SCOPED_TRACE(name + " object " + std::to_string(n) + " pin " + std::to_string(i));
                const auto pin_id = static_cast<int32_t>(i);
                std::unique_ptr<UPlug> expected(MakePlugFromDescription(m.get(), *listed[i], pin_id, true));
                std::unique_ptr<UPlug> made(own.MakePlug(i, pin_id));
                EXPECT_TRUE(own.at(i).DescribesSameAs(*listed[i]));
                EXPECT_EQ(made->value, expected->value);
                EXPECT_EQ(made->buffer_member, expected->buffer_member);
                EXPECT_EQ(made->direction, expected->direction);
                EXPECT_EQ(made->datatype, expected->datatype);
                EXPECT_EQ(made->flags, expected->flags);
                EXPECT_EQ(made->pin_id, expected->pin_id);
                delete listed[i];
            }
        }
        EXPECT_TRUE(shared_seen) << name << ": no object took the type's list";
    }
}

}  // namespace
