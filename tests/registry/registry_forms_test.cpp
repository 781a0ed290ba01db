// The registration forms of the module registry, duplicates and lookup, on registries of the
// tests' own (not the process-wide one).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ug_base.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "registry/ModuleFactory.h"

namespace {

// An engine module that lists three pins: an audio input, a parameter pin without parameter
// id, and a GUI parameter input (which makes no parameter of its own).
class listing_module : public ug_base {
public:
    // Shared by all tests of the process, so a test that checks it must set it to 0 first.
    static inline int made = 0;
    // Hands out a plain new object; whoever calls the factory has to delete it, as the lookup test
    // does with a unique_ptr.
    static ug_base* Make() {
        ++made;
        return new listing_module;
    }
    // The order of the pushes decides the pin ids: Signal becomes 0, Gain 1 and Panel 2.
    void ListInterface(std::vector<InterfaceObject*>& list) override {
        list.push_back(
            new InterfaceObject(nullptr, 0, u"Signal", DR_IN, DT_AUDIO, u"0", u"", 0, u"", nullptr));
        // Carries more flags than a parameter may take over, and metadata although it is no enum,
        // so the built-in test can see both being dropped.
        list.push_back(new InterfaceObject(nullptr, 0, u"Gain", DR_IN, DT_FLOAT, u"5", u"10,0,10,0",
                                           pin_flags::parameterPin | pin_flags::patchStore |
                                               pin_flags::private_ | pin_flags::ignorePatchChange,
                                           u"", nullptr));
        list.push_back(new InterfaceObject(nullptr, 0, u"Panel", DR_IN, DT_ENUM, u"1", u"a,b",
                                           pin_flags::guiPin | pin_flags::patchStore, u"", nullptr));
    }
};

// The pointer returned is no real object and must not be dereferenced. The tests compare just the
// factory's address; because its body differs from other_document, a linker that merges identical
// functions cannot give both one address.
CDocOb* fake_document(Module_Info*) {
    return reinterpret_cast<CDocOb*>(0x1);
}
CDocOb* other_document(Module_Info*) {
    return reinterpret_cast<CDocOb*>(0x2);
}
// Stands for a type that is registered but whose engine cannot be made: the lookup succeeds and
// the creation fails.
ug_base* missing_engine() {
    return nullptr;
}

class RegistryForms : public ::testing::Test {
protected:
    // Recorded message boxes outlive a single test, unlike the registry member, so they are
    // cleared here; otherwise the box counts would include those of earlier tests.
    void SetUp() override {
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
    }
    std::vector<platform::MessageBoxRecord> Boxes() { return platform::recorded_message_boxes(); }
    ModuleFactory registry;
};

TEST_F(RegistryForms, BuiltInTypeListsItsEnginePins) {
    listing_module::made = 0;
    auto type = Module_Info::ConstructBuiltIn(u"Lister", 7, 8, nullptr, &listing_module::Make, 0x100);
    // The pins come from a live engine object, so construction calls the factory exactly once.
    EXPECT_EQ(listing_module::made, 1);
    // 0x100 was passed in and construction added 0x1000.
    EXPECT_EQ(type->GetFlags(), 0x1100u);
    // A null document factory is replaced by the default one.
    EXPECT_EQ(type->GetDocumentFactory(), &CreateCUG);
    EXPECT_TRUE(type->DspPinsLoaded());
    EXPECT_FALSE(type->GuiPinsLoaded());
    ASSERT_EQ(type->DspPins().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(type->GetPinByIndex(i)->GetPinId(), i);
    EXPECT_EQ(type->GetPinByIndex(3), nullptr);
    EXPECT_EQ(type->GetPinByIndex(-1), nullptr);

    // The parameter pin's id -1 became 0, and it made parameter 0 with the pin's name,
    // default and only the bits of 0xE20002 (plus 0x1000000).
    EXPECT_EQ(type->FindDspPin(1)->GetParameterId(), 0);
    ASSERT_EQ(type->Parameters().size(), 1u);
    const ModuleParameterDescription* parameter = type->GetParameterByIndex(0);
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->name, u"Gain");
    EXPECT_EQ(parameter->default_value, u"5");
    EXPECT_EQ(parameter->datatype, DT_FLOAT);
    // 0x1000002 is the added 0x1000000 plus bit 0x2, the one bit of the mask that Gain's flags
    // contain. Its other flags do not reach the parameter.
    EXPECT_EQ(parameter->flags, 0x1000002u);
    EXPECT_EQ(parameter->metadata, u"");  // only enum parameters keep the metadata
    EXPECT_EQ(parameter->automation, -1);

    // The GUI input pin became an SDK2 GUI plug and made no parameter.
    EXPECT_TRUE(type->FindDspPin(2)->IsSdk2GuiPlug());
}

TEST_F(RegistryForms, DuplicateIdKeepsTheFirstTypeAndSaysSoOnce) {
    ASSERT_TRUE(registry.RegisterModule(
        Module_Info::ConstructBuiltIn(u"Twice", 1, 2, &fake_document, &listing_module::Make, 0x100)));
    // A duplicate still answers true; false is kept for a null type or an empty id. The message
    // box is what reports it.
    ASSERT_TRUE(registry.RegisterModule(
        Module_Info::ConstructBuiltIn(u"Twice", 3, 4, &other_document, nullptr, 0x8)));

    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"RegisterModule Error. Module found twice. Twice");

    const Module_Info* type = registry.FindModule(u"Twice");
    ASSERT_NE(type, nullptr);
    // Factory, name id and pins are those of the first registration. This form merges nothing from
    // the second, whereas the callback and descriptor forms add to an existing type.
    EXPECT_EQ(type->GetDocumentFactory(), &fake_document);
    EXPECT_EQ(type->GetNameStringId(), 1u);
    EXPECT_EQ(type->DspPins().size(), 3u);
    EXPECT_EQ(registry.TypeCount(), 1u);
}

// An empty id and a null type are turned down by the return value alone, without a message box.
TEST_F(RegistryForms, EmptyIdIsRefused) {
    EXPECT_FALSE(registry.RegisterModule(Module_Info::ConstructBuiltIn(u"", 1, 2, nullptr, nullptr, 0)));
    EXPECT_FALSE(registry.RegisterModule(nullptr));
    EXPECT_EQ(registry.TypeCount(), 0u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RegistryForms, LookupIsByteExact) {
    registry.RegisterModule(Module_Info::ConstructBuiltIn(u"Caf\u00e9", 0, 0, nullptr, nullptr, 0));
    EXPECT_NE(registry.FindModule(u"Caf\u00e9"), nullptr);
    EXPECT_EQ(registry.FindModule(u"caf\u00e9"), nullptr);
    EXPECT_EQ(registry.FindModule(u"CAF\u00c9"), nullptr);
    // The narrow form would create a type if it found none, so a non-null result proves little by
    // itself; the count below shows that the existing type was found.
    EXPECT_NE(registry.FindOrCreateModule("Caf\xe9"), nullptr);
    EXPECT_EQ(registry.TypeCount(), 1u);  // found under its ANSI bytes, not created again
}

TEST_F(RegistryForms, MissingEngineClassIsReportedByName) {
    // Registering does not call the engine factory's result into question; the null shows up when
    // an object is asked for.
    registry.RegisterModule(Module_Info::ConstructBuiltIn(u"Not Yet", 0, 0, nullptr, &missing_engine, 0));
    std::u16string error;
    EXPECT_EQ(registry.CreateDspObject(u"Not Yet", &error), nullptr);
    // The id has to appear in quotes within the text; the rest of the wording is left open.
    EXPECT_NE(error.find(u"\"Not Yet\""), std::u16string::npos);
    EXPECT_EQ(registry.CreateDspObject(u"Not Yet"), nullptr);  // without an error text too

    registry.RegisterModule(
        Module_Info::ConstructBuiltIn(u"Lister", 0, 0, nullptr, &listing_module::Make, 0));
    // The failure above filled the text, so it is emptied to show that a successful creation adds
    // nothing.
    error.clear();
    std::unique_ptr<ug_base> made(registry.CreateDspObject(u"Lister", &error));
    EXPECT_NE(made, nullptr);
    EXPECT_TRUE(error.empty());
}

// Callback form, then descriptor form, on one id.
void container_like_info(module_callback_info& info) {
    // The path is split at the slash into group text "Group" and name text "Name".
    info = {"Box", u"Group/Name", 0x180};
}
// Same id as above but a path without a slash, so it supplies a name and no group.
void pathless_info(module_callback_info& info) {
    info = {"Box", u"Plain", 0x1};
}
// The registry calls with index 0, 1 and so on until it gets false, so index 2 ends the list here.
bool two_gui_pins(int32_t index, sdk2_plug_record& record) {
    static const sdk2_plug_record pins[] = {
        {u"Left", DR_OUT, DT_BOOL, nullptr, nullptr, 0x1000, nullptr},
        {u"Right", DR_IN, DT_TEXT, u"x", nullptr, 0, nullptr},
    };
    if (index >= 2) return false;
    record = pins[index];
    return true;
}
// Never answers false, so the registry's own limit is the one thing that ends the loop.
bool endless_pins(int32_t, sdk2_plug_record& record) {
    record.name = u"again";
    return true;
}
CVisualOb* fake_gui(Module_Info*) {
    return reinterpret_cast<CVisualOb*>(0x3);
}

// One row per case: an audio input without flags, a parameter pin with the default field, a GUI
// output, and a parameter pin that stands for a parameter's enum list. Tests pass the row count 4
// separately, so it must follow any change here.
constexpr sdk2_plug_record kDescriptorPins[] = {
    {u"In", DR_IN, DT_AUDIO, u"0", nullptr, 0, nullptr},
    {u"Knob", DR_IN, DT_ENUM, u"1", u"a,b,c", 0x10000, nullptr},
    {u"Gui", DR_OUT, DT_FLOAT, nullptr, nullptr, 0x400, nullptr},
    {u"List", DR_IN, DT_ENUM, nullptr, nullptr, 0x10000, u"{FT_ENUM_LIST}"},
};

TEST_F(RegistryForms, CallbackThenDescriptorAddUp) {
    EXPECT_TRUE(registry.RegisterCallbacks(&container_like_info, &two_gui_pins, &fake_gui));
    const Module_Info* type = registry.FindModule(u"Box");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetGroupText(), u"Group");
    EXPECT_EQ(type->GetNameText(), u"Name");
    EXPECT_EQ(type->GetName(), u"Name");  // no string id: the text
    // The callback form names no document factory and gets this default, not the CreateCUG of
    // built-in types.
    EXPECT_EQ(type->GetDocumentFactory(), &CreateCUG2);
    EXPECT_EQ(type->GetGuiFactory(), &fake_gui);
    ASSERT_EQ(type->GuiPins().size(), 2u);
    // The record's 0x1000 plus 0x400, which the registry adds to pins from the GUI function.
    EXPECT_EQ(type->FindGuiPin(0)->GetFlags(), 0x1400u);
    EXPECT_EQ(type->FindGuiPin(1)->GetValueText(), u"x");

    const module_descriptor d{0,     "Box",           403, 7, &fake_document, &listing_module::Make,
                              0x103, kDescriptorPins, 4};
    EXPECT_TRUE(registry.RegisterDescriptor(d));
    // The second form extends the type in place, so pointers obtained earlier stay valid.
    EXPECT_EQ(registry.FindModule(u"Box"), type);
    // Flags are combined, not replaced: 0x180 | 0x103 = 0x183.
    EXPECT_EQ(type->GetFlags(), 0x183u);
    EXPECT_EQ(type->GetDocumentFactory(), &fake_document);
    // The descriptor has no GUI factory field, so the one from the callbacks stays.
    EXPECT_EQ(type->GetGuiFactory(), &fake_gui);
    EXPECT_EQ(type->GuiPins().size(), 2u);
    ASSERT_EQ(type->DspPins().size(), 4u);
    EXPECT_EQ(type->GetName(), u"");  // string 403 has no text and wins over the name text
    EXPECT_EQ(type->GetNameStringId(), 403u);

    EXPECT_EQ(type->FindDspPin(0)->GetFlags(), 0x1u);  // audio input default
    // A GUI pin in a descriptor gains 0x100000 on top of its own 0x400.
    EXPECT_EQ(type->FindDspPin(2)->GetFlags(), 0x100400u);
    // Parameter pins get parameter id 0; only the "Value" field makes the parameter.
    EXPECT_EQ(type->FindDspPin(1)->GetParameterId(), 0);
    EXPECT_EQ(type->FindDspPin(3)->GetParameterId(), 0);
    EXPECT_EQ(type->FindDspPin(3)->GetParameterField(), FT_ENUM_LIST);
    ASSERT_EQ(type->Parameters().size(), 1u);
    EXPECT_EQ(type->FindParameter(0)->name, u"Knob");
    EXPECT_EQ(type->FindParameter(0)->metadata, u"a,b,c");

    // A later callback form replaces the document factory and keeps the group text when its
    // path has no "/".
    registry.RegisterCallbacks(&pathless_info, nullptr, nullptr);
    EXPECT_EQ(type->GetNameText(), u"Plain");
    EXPECT_EQ(type->GetGroupText(), u"Group");
    EXPECT_EQ(type->GetDocumentFactory(), &CreateCUG2);
}

TEST_F(RegistryForms, DescriptorWithNameIdMinusOneKeepsTheIds) {
    const module_descriptor first{0, "Keep", 11, 12, &fake_document, nullptr, 0x100, nullptr, 0};
    // A name id of -1 leaves both ids alone, so the group id 99 is ignored as well, while the
    // flags still combine: 0x100 | 0x8 = 0x108.
    const module_descriptor second{0, "Keep", -1, 99, &fake_document, nullptr, 0x8, nullptr, 0};
    registry.RegisterDescriptor(first);
    registry.RegisterDescriptor(second);
    const Module_Info* type = registry.FindModule(u"Keep");
    EXPECT_EQ(type->GetNameStringId(), 11u);
    EXPECT_EQ(type->GetGroupStringId(), 12u);
    EXPECT_EQ(type->GetFlags(), 0x108u);
}

TEST_F(RegistryForms, IdFirstFormTakesOnlyParameterPinBit) {
    const module_descriptor_id_first d{"First", 5, 6, &listing_module::Make, 0x40, kDescriptorPins, 4};
    EXPECT_TRUE(registry.RegisterIdFirstDescriptor(d));
    const Module_Info* type = registry.FindModule(u"First");
    ASSERT_NE(type, nullptr);
    // 0x40 from the descriptor plus 0x100, which this form adds.
    EXPECT_EQ(type->GetFlags(), 0x140u);
    EXPECT_EQ(type->GetDocumentFactory(), &CreateCUG);
    EXPECT_EQ(type->FindDspPin(2)->GetFlags(), 0x400u);  // no sdk2GuiPlug in this form
    // Both parameter pins make a parameter, whatever their field; the later one wins slot 0.
    ASSERT_EQ(type->Parameters().size(), 1u);
    // "Knob" and "List" both get parameter id 0, and "List" comes later in the table. The other
    // descriptor form keeps "Knob" for the same rows.
    EXPECT_EQ(type->FindParameter(0)->name, u"List");
}

TEST_F(RegistryForms, EndlessPinFunctionIsCutOff) {
    registry.RegisterCallbacks(&container_like_info, &endless_pins, nullptr);
    const Module_Info* type = registry.FindModule(u"Box");
    ASSERT_NE(type, nullptr);
    EXPECT_GT(type->GuiPins().size(), 0u);
    // Any cut-off from 1 to 4096 pins passes; without one the registration would never return.
    EXPECT_LE(type->GuiPins().size(), 4096u);
}

// Pins can be reached by id and by index, and so can parameters. Each route has to be emptied, or
// a lookup could still return an entry that was cleared.
TEST_F(RegistryForms, ClearPinsEmptiesEveryLookup) {
    auto type = Module_Info::ConstructBuiltIn(u"Lister", 0, 0, nullptr, &listing_module::Make, 0);
    type->ClearPins();
    EXPECT_TRUE(type->DspPins().empty());
    EXPECT_TRUE(type->GuiPins().empty());
    EXPECT_TRUE(type->Parameters().empty());
    EXPECT_EQ(type->GetPinByIndex(0), nullptr);
    EXPECT_EQ(type->FindDspPin(0), nullptr);
    EXPECT_EQ(type->FindGuiPin(0), nullptr);
    EXPECT_EQ(type->FindParameter(0), nullptr);
    EXPECT_EQ(type->GetParameterByIndex(0), nullptr);
}

TEST_F(RegistryForms, KeptObjectsAreDeletedWithTheRegistry) {
    // Counts in its destructor, so the total rises only if the registry deletes the objects
    // through their real type.
    struct counted {
        int* count;
        ~counted() { ++*count; }
    };
    // Declared outside the inner block because the destructors write to it while the registry is
    // being destroyed.
    int deleted = 0;
    {
        ModuleFactory local;
        local.KeepUntilExit(new counted{&deleted});
        local.KeepUntilExit(new counted{&deleted});
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 2);
}

}  // namespace
