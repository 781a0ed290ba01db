/*
 * Checks how a module is read from a stored record, how it orders and finds its plugs, and when it
 * makes an engine object. The record tests write fields into a CArchive, take the bytes and give
 * them to LoadRecord with the same file version, because the version decides which fields are
 * present. The other tests build modules directly, alone or under a container, since the skip flag
 * and the current program involve the parent.
 */
#include "document/CUG.h"

#include <gtest/gtest.h>

#include "container_test_support.h"
#include "document/IPlug.h"
#include "document_test_support.h"
#include "engine/ug_base.h"
#include "platform/conversion.h"
#include "registry/ModuleFactory.h"

namespace {

// The version goes to the archive as well as to the record writer, and callers pass the same
// number to LoadRecord, so both sides agree on the layout.
std::vector<uint8_t> ModuleBytes(int32_t v, const CUGRecordFields& f, const char* class_name = "CUG") {
    CArchive ar;
    ar.SetFileVersion(v);
    WriteCUGRecord(ar, v, f, class_name);
    return ar.TakeStoredBytes();
}

}  // namespace

TEST(CUGRecord, ReadsPlugsNameSkipAndRect) {
    const InterfaceObject in = TestPin(u"Signal In", DR_IN, DT_AUDIO);
    const InterfaceObject out = TestPin(u"Signal Out", DR_OUT, DT_AUDIO);
    // The versions straddle two thresholds: 36 yields no structure rectangle and 37 does, while
    // plugs are expected above 110000. So 37 gives the rectangle with no plugs, and 110001 gives
    // both.
    for (int32_t v : {36, 37, 110001, 115800}) {
        SCOPED_TRACE(v);
        CUGRecordFields f;
        f.name = u"Osc";
        f.skip_dsp = true;
        f.structure_rect = {10, 20, 30, 40};
        if (v > 110000) f.plugs = {PlugOn(in), PlugOn(out)};
        auto m = LoadRecord<CUG>(ModuleBytes(v, f), v);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetTitle(), u"Osc");
        EXPECT_TRUE(m->GetSkipDspFlag());
        EXPECT_TRUE(m->SkipDsp());
        EXPECT_EQ(m->CreateDspObject(), nullptr);
        DocRect r;
        m->GetViewRect(r, view_kind::structure);
        EXPECT_EQ(r, (v > 36 ? DocRect{10, 20, 30, 40} : DocRect{}));
        // r still holds the structure rectangle here, so the call must overwrite it even when the
        // panel rectangle is empty.
        m->GetViewRect(r, view_kind::panel);
        EXPECT_EQ(r, DocRect{});
        ASSERT_EQ(m->PlugCount(), v > 110000 ? 2 : 0);
        for (IPlug* p : m->GetPlugs()) EXPECT_EQ(p->GetOwner(), static_cast<PlugOwner*>(m.get()));
        if (v > 110000) {
            EXPECT_EQ(m->FindPlugByName(u"Signal Out"), m->GetPlug(1));
            // The last argument counts matches from 0, not plug positions: match 0 is plug 1, and
            // match 1 is null because there is a single audio output.
            EXPECT_EQ(m->FindPlugByKind(DR_OUT, DT_AUDIO, 0), m->GetPlug(1));
            EXPECT_EQ(m->FindPlugByKind(DR_OUT, DT_AUDIO, 1), nullptr);
            EXPECT_EQ(m->DspPlugIndex(m->GetPlug(1)), 1);
        }
    }
}

TEST(CUGRecord, BadPlugListsAreRefused) {
    const int32_t v = 115800;
    const InterfaceObject pin = TestPin(u"In", DR_IN, DT_AUDIO);
    struct Case {
        const char* what;
        // Writes just the plug list; the loop below writes the same sound fields around it for
        // each case.
        std::function<void(CArchive&)> plugs;
    } cases[] = {
        {"count beyond the data", [](CArchive& ar) { ar << int32_t{1000000}; }},
        {"negative count", [](CArchive& ar) { ar << int32_t{-1}; }},
        {"a pin description where a plug belongs",
         [&](CArchive& ar) {
             // The count is right and the first plug is valid, so the load has to notice that the
             // second object is of the wrong class.
             ar << int32_t{2};
             PlugOn(pin)(ar);
             WriteInterfaceObjectRecord(ar, pin);
         }},
        {"a null plug",
         [](CArchive& ar) {
             ar << int32_t{1};
             ar.WriteObjectReference(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CArchive ar;
        ar.WriteNewObjectHeader("CUG", 1);
        WriteDocObFields(ar, v, DocObRecordFields{});
        c.plugs(ar);
        // The record is completed after the list, so a case does not fail merely because later
        // fields are absent.
        ar.WriteString(u"x");
        ar << int16_t{0};
        ar.WriteRect(DocRect{});
        EXPECT_THROW(LoadRecord<CUG>(ar.TakeStoredBytes(), v), CArchiveException);
    }
}

TEST(CUGPlugs, TypeMakesPlugsInPlugOrder) {
    // GUI plugs first (types without the built-in flag), then by pin id; container IO last.
    Module_Info type(u"OrderTest");
    // The type is declared before the module built from it, so it is destroyed after that module.
    std::vector<InterfaceObject*> pins;
    struct PinCase {
        int32_t id;
        const char16_t* name;
        uint32_t flags;
    } table[] = {{0, u"a", 0}, {1, u"io", pin_flags::containerIo}, {2, u"gui", 0x400}, {3, u"b", 0}};
    for (const PinCase& p : table) {
        auto* d = new InterfaceObject(nullptr, 0, p.name, DR_IN, DT_AUDIO, u"", u"", p.flags, u"", nullptr);
        d->SetPinIdDirect(p.id);
        pins.push_back(d);
    }
    type.TakePinsFromList(pins);
    CUG m(&type);
    std::vector<std::u16string> names;
    for (IPlug* p : m.GetPlugs()) names.push_back(p->GetName());
    // "gui" has id 2 yet comes before "a" with id 0, and "io" with id 1 comes after "b" with id 3:
    // the flags outrank the ids.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"gui", u"a", u"b", u"io"}));
    EXPECT_EQ(m.GetTitle(), type.GetName());
    // GUI-only and spare plugs have no engine plug; the others count on.
    EXPECT_EQ(m.DspPlugIndex(m.GetPlug(0)), -1);
    // "a" is plug 1 but engine plug 0, because "gui" before it is not counted.
    EXPECT_EQ(m.DspPlugIndex(m.GetPlug(1)), 0);
    EXPECT_EQ(m.DspPlugIndex(m.GetPlug(2)), 1);
    EXPECT_EQ(m.IndexOfPlug(m.GetPlug(2)), 2);
    EXPECT_EQ(m.IndexOfPlug(nullptr), -1);
}

TEST(CUGPlugs, EqualPinIdsKeepInsertionOrder) {
    FakeModule other;
    const InterfaceObject a = TestPin(u"first", DR_IN, DT_FLOAT);
    const InterfaceObject b = TestPin(u"second", DR_IN, DT_FLOAT);
    CUG m;
    // Neither the plug nor its description end is deleted here; the module takes them over.
    m.InsertPlugSorted(new CPlug4(nullptr, new PinDescriptionEnd(&a)));
    m.InsertPlugSorted(new CPlug4(nullptr, new PinDescriptionEnd(&b)));
    ASSERT_EQ(m.PlugCount(), 2);
    EXPECT_EQ(m.GetPlug(0)->GetName(), u"first");
    EXPECT_EQ(m.GetPlug(1)->GetName(), u"second");
}

// A module with many plugs goes in time linear in their count: the lists of the plugs that
// remain are not refreshed after each removal (they are asked whether they have one).
TEST(CUGPlugs, UnloadAsksEachPlugAtMostOnce) {
    struct counting_end : PinDescriptionEnd {
        counting_end(const InterfaceObject* d, int64_t& asked) : PinDescriptionEnd(d), asked_(asked) {}
        bool HasAutomaticList(IPlug* plug) override {
            ++asked_;
            return PinDescriptionEnd::HasAutomaticList(plug);
        }
        // A reference to a counter outside the module's scope, because the calls of interest come
        // while the module is being destroyed.
        int64_t& asked_;
    };
    const InterfaceObject pin = TestPin(u"Value", DR_IN, DT_FLOAT);
    constexpr int64_t kPlugs = 3000;
    int64_t asked = 0;
    {
        CUG m;
        for (int64_t i = 0; i < kPlugs; ++i) m.InsertPlugSorted(new CPlug4(nullptr, new counting_end(&pin, asked)));
        ASSERT_EQ(m.PlugCount(), kPlugs);
        // Inserting may ask too, so the count restarts just before the destructor runs.
        asked = 0;
    }
    // Asking all remaining plugs after each removal would take 2999 + 2998 + ... + 0 = 4498500
    // calls instead of at most 3000.
    EXPECT_LE(asked, kPlugs);
}

TEST(CUGDsp, SkippedParentSkipsChildren) {
    CContainer parent;
    auto* child = new CUG(ModuleFactory::Instance().FindModule(u"Inverter"));
    parent.AddChild(child);
    // The child's own flag stays clear throughout; the answer changes with the parent's flag
    // alone.
    EXPECT_FALSE(child->SkipDsp());
    parent.SetSkipDspFlag(true);
    EXPECT_TRUE(child->SkipDsp());
    EXPECT_EQ(child->CreateDspObject(), nullptr);
    EXPECT_EQ(child->GetDspObject(), nullptr);
}

TEST(CUGDsp, CreatesTheTypesEngineObject) {
    CUG m(ModuleFactory::Instance().FindModule(u"Inverter"));
    ug_base* dsp = m.CreateDspObject();
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->document_object, &m);
    EXPECT_EQ(m.GetDspObject(), dsp);
    // Clearing makes the module forget the pointer without deleting the object, which is why the
    // test deletes it afterwards.
    m.ClearDspObject();
    EXPECT_EQ(m.GetDspObject(), nullptr);
    delete dsp;
}

TEST(CUGMessages, RefreshClearsPendingAndShortProgramMessagesAreIgnored) {
    FakeDocument doc;
    CContainer root;
    root.SetDocument(&doc);
    root.AttachToDocument(true);
    auto* m = new CUG;
    root.AddChild(m);
    m->pending = 1;
    m->OnMessage(MakeFourCC("refr"), std::span<const uint8_t>());
    EXPECT_EQ(m->pending, 0);
    const int32_t program = 9;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&program);
    // Two bytes cannot hold the four-byte program number, so the message is dropped and the root
    // keeps program 0.
    m->OnMessage(MakeFourCC("pat2"), std::span<const uint8_t>(bytes, 2));
    EXPECT_EQ(root.GetCurrentProgram(), 0);
    m->OnMessage(MakeFourCC("pat2"), std::span<const uint8_t>(bytes, 4));
    EXPECT_EQ(root.GetCurrentProgram(), 9);
}

TEST(CUGTitle, TitleNotifiesAndFeatureIsTheName) {
    CUG m;
    CodeRecorder rec;
    m.AddClient(&rec);
    m.SetTitle(u"Filter");
    EXPECT_EQ(m.GetTitle(), u"Filter");
    EXPECT_EQ(m.GetNotifiedTitle(), u"Filter");
    EXPECT_EQ(rec.Count(doc_notify::title_changed), 1);
    feature_info info;
    ASSERT_TRUE(m.GetFeatureInfo(0, info));
    // The feature has a fixed name, independent of the title "Filter" set above.
    EXPECT_EQ(info.name, u"Short Name");
    EXPECT_EQ(info.flags, 256);
    EXPECT_FALSE(m.GetFeatureInfo(1, info));
    // rec is declared after m and so is destroyed first; it has to leave the client list while
    // both still exist.
    m.RemoveClient(&rec);
}
