// Description chains: priority order of pushed links, value and name decorators, unlinking.

#include <gtest/gtest.h>

#include <vector>

#include "document/CLine2.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/PlugDescriptionSelfContained.h"
#include "document/values/generic_feature.h"
#include "platform/archive/CArchive.h"
#include "registry/Module_Info.h"
#include "tests/document/document_test_support.h"

namespace {

// A decorator of a chosen priority, to check placement.
struct Marker : PlugDescriptionDecorator {
    Marker(int32_t p, int id) : priority(p), tag(id) {}
    int32_t GetPriority() override { return priority; }
    int32_t priority;
    int tag;
};

// Walks from the head and stops at the link whose GetNext() is null, so the chain end is neither
// cast nor listed. The static_cast holds only while each link before the end is a Marker; mixing
// in another decorator class would make it undefined behaviour.
std::vector<int> Tags(CPlug4& plug) {
    std::vector<int> tags;
    for (IPlugDescriptionDecorator* l = plug.GetChainHead(); l && l->GetNext(); l = l->GetNext())
        tags.push_back(static_cast<Marker*>(l)->tag);
    return tags;
}

// One push into a hand-built chain. For {40, 100} with 20 pushed, the existing links carry tags 1
// and 2 and the new one tag 0, so {0, 1, 2} means the new link became the head.
struct PushCase {
    std::vector<int32_t> existing;  // priorities, chain order
    int32_t pushed;
    std::vector<int> expected;  // tags: existing links 1.., the new link 0
};

class PushOrder : public ::testing::TestWithParam<PushCase> {};

// A link goes behind lower priorities and ahead of higher ones. Among equals it lands right behind
// the first: pushing 40 into {40, 40, 100} gives {1, 0, 2, 3}, not {1, 2, 0, 3}. Pushing 100 into
// {20, 30} puts it last, yet still in front of the pin description end.
TEST_P(PushOrder, LowerPrioritiesSitNearerThePlug) {
    const PushCase& c = GetParam();
    const InterfaceObject pin = Pin(u"In", DR_IN, DT_FLOAT);
    FakeModule module;
    // The chain is linked by hand, back to front, so it reads in the given order.
    IPlugDescriptionDecorator* head = new PinDescriptionEnd(&pin);
    // The test comes before the decrement, so the unsigned index cannot wrap and an empty list
    // skips the loop. For {40, 100} the link of 100 is made first with tag 2, then 40 with tag 1
    // on top of it. Tags start at 1 because 0 marks the pushed link.
    for (size_t i = c.existing.size(); i-- > 0;) {
        auto* m = new Marker(c.existing[i], static_cast<int>(i + 1));
        m->SetNext(head);
        head = m;
    }
    auto* plug_ptr = new CPlug4(&module, head);
    module.plugs.push_back(plug_ptr);
    CPlug4& plug = *plug_ptr;
    plug.PushDecorator(new Marker(c.pushed, 0));
    EXPECT_EQ(Tags(plug), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PushOrder,
                         ::testing::Values(PushCase{{40, 100}, 20, {0, 1, 2}},
                                           PushCase{{40, 100}, 40, {1, 0, 2}},
                                           PushCase{{40, 40, 100}, 40, {1, 0, 2, 3}}, PushCase{{}, 50, {0}},
                                           PushCase{{20, 30}, 100, {1, 2, 0}}));

struct ValueFixture : ::testing::Test {
    void SetUp() override {
        container.document = &doc;
        module.SetParent(&container);
    }
    FakeDocument doc;
    FakeContainer container;
    FakeModule module;
    // The default has mixed case although the pin is a float, because one test needs a text that
    // differs from it in case alone.
    InterfaceObject pin = Pin(u"Level", DR_IN, DT_FLOAT, 0, u"Abc");
};

// Compares the head with the end link saved at the start, which shows whether a decorator was
// really linked or unlinked and not just whether the value text is right.
TEST_F(ValueFixture, ValueDecoratorComesAndGoesWithTheDefault) {
    CPlug4& plug = *module.Add(pin);
    IPlugDescriptionDecorator* end = plug.GetChainHead();
    plug.SetValue(u"Abc");  // equal to the default: nothing pushed
    EXPECT_EQ(plug.GetChainHead(), end);
    plug.SetValue(u"5");
    ASSERT_NE(plug.GetChainHead(), end);
    EXPECT_NE(dynamic_cast<Plug_decorator_default*>(plug.GetChainHead()), nullptr);
    EXPECT_EQ(plug.GetValueText(), u"5");
    plug.SetValue(u"abc");  // differs only in case: the decorator stays
    EXPECT_NE(plug.GetChainHead(), end);
    EXPECT_EQ(plug.GetValueText(), u"abc");
    plug.SetValue(u"Abc");  // back to the exact default: unlinked
    EXPECT_EQ(plug.GetChainHead(), end);
    EXPECT_EQ(plug.GetValueText(), u"Abc");
}

TEST_F(ValueFixture, StoreValueTwiceMarksModifiedOnce) {
    CPlug4& plug = *module.Add(pin);
    plug.StoreValue(u"7");
    const int after_first = doc.modified;
    plug.StoreValue(u"7");
    EXPECT_EQ(doc.modified, after_first);
    // The first store must mark the document at least once; the exact number is left open. What is
    // fixed is that storing the same text again adds nothing to the count.
    EXPECT_GE(after_first, 1);
}

// Without keepsValue an output drops the assigned "9" and goes on showing the pin default "1". The
// same pin with the flag takes the "9".
TEST_F(ValueFixture, EngineOutputWithoutKeepsValueTakesNoValue) {
    const InterfaceObject out = Pin(u"Out", DR_OUT, DT_FLOAT, 0, u"1");
    CPlug4& plug = *module.Add(out);
    plug.SetValue(u"9");
    EXPECT_EQ(plug.GetValueText(), u"1");
    const InterfaceObject keeps = Pin(u"Out", DR_OUT, DT_FLOAT, pin_flags::keepsValue, u"1");
    CPlug4& kept = *module.Add(keeps);
    kept.SetValue(u"9");
    EXPECT_EQ(kept.GetValueText(), u"9");
}

// The name changes in both halves. While the document is not loaded, clients hear nothing and the
// project is not marked as modified; after loading, one rename gives exactly one notification and
// one mark.
TEST_F(ValueFixture, RenameBeforeLoadingFinishedIsSilent) {
    CPlug4& plug = *module.Add(pin);
    CodeRecorder rec;
    plug.AddClient(&rec);
    doc.loaded = false;
    plug.Rename(u"Gain");
    EXPECT_EQ(plug.GetName(), u"Gain");
    EXPECT_EQ(rec.Count(doc_notify::title_changed), 0);
    EXPECT_EQ(doc.modified, 0);
    doc.loaded = true;
    plug.Rename(u"Gain2");
    EXPECT_EQ(rec.Count(doc_notify::title_changed), 1);
    EXPECT_EQ(doc.modified, 1);
    // The recorder is a local and dies before the module of the fixture, so it has to leave the
    // plug's client list here.
    plug.RemoveClient(&rec);
}

TEST_F(ValueFixture, UnlinkingTheEndOrAStrangerChangesNothing) {
    CPlug4& plug = *module.Add(pin);
    // The rename gives the chain a link besides the end, so the test would also notice if a
    // refused unlink dropped that one.
    plug.Rename(u"N");
    IPlugDescriptionDecorator* head = plug.GetChainHead();
    IPlugDescriptionDecorator* end = plug.GetChainEnd();
    plug.UnlinkDecorator(end);
    // This decorator lives on the stack and was never linked, so UnlinkDecorator must not delete a
    // link it does not find in the chain.
    Plug_decorator_default stranger;
    plug.UnlinkDecorator(&stranger);
    EXPECT_EQ(plug.GetChainHead(), head);
    EXPECT_EQ(plug.GetChainEnd(), end);
    EXPECT_EQ(plug.GetName(), u"N");
}

// Setting the id the pin already has leaves the end as the only link. A different id, here 12, is
// held by a decorator at the head, and the pin itself is not changed.
TEST_F(ValueFixture, SetPinIdPushesAnAutoduplicateLink) {
    CPlug4& plug = *module.Add(pin);
    plug.SetPinId(pin.GetPinId());
    EXPECT_EQ(plug.GetChainHead(), plug.GetChainEnd());
    plug.SetPinId(12);
    EXPECT_EQ(plug.GetPinId(), 12);
    EXPECT_NE(dynamic_cast<Plug_decorator_autoduplicate*>(plug.GetChainHead()), nullptr);
}

TEST(SelfContained, WrittenAndReadBackGivesTheSameFields) {
    PlugDescriptionSelfContained original(7, u"Knob", DT_INT, DR_OUT, 5);
    CArchive out;
    out.WriteObject(&original);
    const std::vector<uint8_t> bytes = out.TakeStoredBytes();
    // Writing needs no registry, but the reading archive looks classes up in one, so the single
    // class of this record is registered for it.
    CClassRegistry registry;
    registry.Register(TL_RUNTIME_CLASS(PlugDescriptionSelfContained));
    CArchive in(bytes.data(), bytes.size(), registry);
    std::unique_ptr<PlugDescriptionSelfContained> back(in.ReadOwnedObject<PlugDescriptionSelfContained>());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPinId(nullptr), 7);
    EXPECT_EQ(back->GetName(nullptr), u"Knob");
    EXPECT_EQ(back->GetDatatype(nullptr), DT_INT);
    EXPECT_EQ(back->GetDirection(nullptr), DR_OUT);
    EXPECT_EQ(back->Hidden(), 1);  // any non-zero hidden value is written as 1
}

}  // namespace

namespace {

// ---- SDK2 GUI plugs ----

struct Sdk2Fixture : ::testing::Test {
    // Builds a chain of two links, the decorator and the pin end. The default argument is
    // evaluated at each call, so plugs do not share a decorator. The end is given the address of
    // d, so callers keep the pin in a named variable and do not pass a temporary.
    CPlug4& AddSdk2(const InterfaceObject& d, Plug_decorator_sdk2* decorator = new Plug_decorator_sdk2) {
        decorator->SetNext(new PinDescriptionEnd(&d));
        auto* p = new CPlug4(&module, decorator);
        module.plugs.push_back(p);
        return *p;
    }
    FakeModule module;
};

// Attach gives a variable to float, int, bool and enum outputs, a control to the float input, and
// neither to MIDI or blob pins. The display text follows the type: 2.5 shows as "2.50", while the
// enum shows its number "1" and not the item name b.
TEST_F(Sdk2Fixture, OutputsGetAVariableOfTheirKindAndInputsAControl) {
    struct Case {
        int32_t direction, datatype;
        bool variable, control;
        const char16_t* display;
    };
    const Case cases[] = {
        {DR_OUT, DT_FLOAT, true, false, u"2.50"}, {DR_OUT, DT_INT, true, false, u"3"},
        {DR_OUT, DT_BOOL, true, false, u"1"},     {DR_OUT, DT_ENUM, true, false, u"1"},
        {DR_OUT, DT_MIDI, false, false, nullptr}, {DR_OUT, DT_BLOB, false, false, nullptr},
        {DR_IN, DT_FLOAT, false, true, nullptr},  {DR_IN, DT_MIDI, false, false, nullptr},
    };
    // Runs parallel to cases, so a new case needs its default text at the same position.
    const char16_t* defaults[] = {u"2.5", u"3", u"1", u"1", u"", u"", u"0", u""};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        InterfaceObject pin = Pin(u"G", c.direction, c.datatype, pin_flags::guiPin | pin_flags::sdk2GuiPlug,
                                  defaults[i], u"a=0,b=1");
        CPlug4& plug = AddSdk2(pin);
        plug.Attach(true);
        EXPECT_EQ(plug.GetSdk2Variable() != nullptr, c.variable) << i;
        EXPECT_EQ(plug.GetSdk2Control() != nullptr, c.control) << i;
        if (c.display) {
            EXPECT_EQ(plug.GetDisplayText(), c.display) << i;
        }
        // The pin is local to this pass and the chain end was given its address, so the plug
        // leaves before the pin goes out of scope.
        module.RemovePlug(&plug);
    }
}

TEST_F(Sdk2Fixture, ControlOfAnInputAttachesToTheVariableOfItsSource) {
    InterfaceObject out = Pin(u"O", DR_OUT, DT_FLOAT, pin_flags::guiPin | pin_flags::sdk2GuiPlug, u"1");
    InterfaceObject in = Pin(u"I", DR_IN, DT_FLOAT, pin_flags::guiPin | pin_flags::sdk2GuiPlug);
    CPlug4& source = AddSdk2(out);
    CPlug4& target = AddSdk2(in);
    source.Attach(true);
    target.Attach(true);
    ASSERT_NE(target.GetSdk2Control(), nullptr);
    EXPECT_FALSE(target.GetSdk2Control()->IsBound());
    auto* line = new CLine2(&source, &target);
    // The control was unbound after both Attach calls, so the binding checked below can come only
    // from the new line and this call.
    target.OnConnectionsChanged();
    EXPECT_TRUE(target.GetSdk2Control()->IsBound());
    EXPECT_EQ(target.GetSdk2Control()->GetFeature(), source.GetSdk2Variable());
    delete line;
}

// The pin carries id 4. A decorator left at -1 lets that 4 through, while one with its own id 9
// hides it.
TEST_F(Sdk2Fixture, ParameterIdBeforeAndAfterTheStoredField) {
    InterfaceObject pin = Pin(u"P", DR_OUT, DT_FLOAT, pin_flags::autoDuplicate | pin_flags::sdk2GuiPlug);
    pin.SetParameterIdDirect(4);
    auto* old_project = new Plug_decorator_sdk2;  // read from a project before the field: -1
    CPlug4& a = AddSdk2(pin, old_project);
    EXPECT_EQ(a.GetParameterId(), 4);
    auto* newer = new Plug_decorator_sdk2;
    newer->SetParameterId(9);
    CPlug4& b = AddSdk2(pin, newer);
    EXPECT_EQ(b.GetParameterId(), 9);
}

// ---- Re-resolving the chain end ----

TEST(ChainEnd, ResolvesToTheRegisteredTypesPinById) {
    Module_Info type(u"Resolver");
    std::vector<InterfaceObject*> pins{new InterfaceObject(Pin(u"Registered", DR_IN, DT_FLOAT))};
    type.TakePinsFromList(pins);
    const InterfaceObject* registered = type.GetPinByIndex(0);
    ASSERT_NE(registered, nullptr);
    FakeModule module;
    module.SetModuleType(&type);
    InterfaceObject archived = Pin(u"Archived", DR_IN, DT_FLOAT);
    // Same id but another name than the registered pin, so the plug's name tells which of the two
    // the chain ends at after resolving.
    archived.SetPinIdDirect(registered->GetPinId());
    CPlug4& plug = *module.Add(archived);
    plug.ResolveChainEnd();
    EXPECT_EQ(plug.GetName(), u"Registered");
    InterfaceObject unknown = Pin(u"Unknown", DR_IN, DT_FLOAT);
    unknown.SetPinIdDirect(77);
    CPlug4& lost = *module.Add(unknown);
    lost.ResolveChainEnd();
    EXPECT_EQ(lost.GetName(), u"Unknown");  // found nowhere: keeps its end
}

}  // namespace
