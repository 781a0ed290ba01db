#include "document/CContainer.h"

#include <gtest/gtest.h>

#include "container_test_support.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/IPlugDescriptionDecorator.h"
#include "document/PlugDescriptionDecorator.h"
#include "registry/InterfaceObject.h"
#include "document/IPlug.h"
#include "document_test_support.h"
#include "engine/HandleRegistry.h"
#include "params/CPatchManager.h"
#include "platform/ObjectArena.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"

namespace {

std::vector<std::u16string> ChildTitles(const CContainer& c) {
    std::vector<std::u16string> titles;
    for (CDocOb* child : c.GetChildren()) titles.push_back(child->GetTitle());
    return titles;
}

std::vector<uint8_t> ContainerBytes(int32_t v, const ContainerRecordFields& f) {
    CArchive ar;
    ar.SetFileVersion(v);
    WriteContainerRecord(ar, v, f);
    return ar.TakeStoredBytes();
}

}  // namespace

// Child counts before 95321, a null-terminated list from then on; module panel rectangle and
// fold flag from 94951; every other gated field on both sides of its gate.
class ContainerVersions : public ::testing::TestWithParam<int32_t> {};

TEST_P(ContainerVersions, FieldsFollowTheirGates) {
    const int32_t v = GetParam();
    ContainerRecordFields f;
    f.module.name = u"Voice";
    f.module.structure_rect = {1, 2, 3, 4};
    f.controls_on_parent = true;
    f.children = {ModuleRecord(v, u"first"), ModuleRecord(v, u"second")};
    f.module_panel_rect = {5, 6, 7, 8};
    f.panel_window_rect = {9, 10, 11, 12};
    f.structure_window_rect = {13, 14, 15, 16};
    f.panel_scroll = {17, 18};
    f.structure_scroll = {19, 20};
    f.open_views = 0x180;
    f.skin = u"dark";
    f.fold = true;
    f.group_position = {21, 22};
    auto c = LoadRecord<CContainer>(ContainerBytes(v, f), v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTitle(), u"Voice");
    // Non-line children go to the front: the last read comes first.
    EXPECT_EQ(ChildTitles(*c), (std::vector<std::u16string>{u"second", u"first"}));
    EXPECT_EQ(c->GetControlsOnParent(), v > 111340);
    DocRect r;
    c->GetViewRect(r, view_kind::panel);
    EXPECT_EQ(r, (v > 94950 ? DocRect{5, 6, 7, 8} : DocRect{}));
    c->GetViewRect(r, view_kind::structure);
    EXPECT_EQ(r, (DocRect{1, 2, 3, 4}));
    c->GetViewWindowRect(r, view_kind::panel);
    EXPECT_EQ(r, (DocRect{9, 10, 11, 12}));
    c->GetViewWindowRect(r, view_kind::structure);
    EXPECT_EQ(r, (DocRect{13, 14, 15, 16}));
    DocPoint p;
    c->GetScrollPosition(p, view_kind::panel);
    EXPECT_EQ(p, (DocPoint{17, 18}));
    c->GetScrollPosition(p, view_kind::structure);
    EXPECT_EQ(p, (DocPoint{19, 20}));
    c->GetScrollPosition(p, view_kind::properties);
    EXPECT_EQ(p, (DocPoint{}));
    EXPECT_EQ(c->GetOpenViews(), 0x180);
    EXPECT_EQ(c->GetSkinName(), u"dark");
    EXPECT_EQ(c->GetFoldFlag(), v > 94950);
    EXPECT_EQ(c->GetGroupPosition(), (v > 110000 ? DocPoint{21, 22} : DocPoint{-99999, -99999}));
    for (CDocOb* child : c->GetChildren()) EXPECT_EQ(child->GetParent(), nullptr);  // linked later
}

INSTANTIATE_TEST_SUITE_P(Gates, ContainerVersions,
                         ::testing::Values(94950, 94951, 95320, 95321, 110000, 111340, 111341, 115800));

TEST(ContainerRecord, CountedChildListReadsExactlyItsCount) {
    // v 95320: the count says one child although the data goes on with a null reference that a
    // null-terminated reader would stop at; the counted reader takes the count at its word.
    const int32_t v = 95320;
    ContainerRecordFields f;
    f.children = {ModuleRecord(v, u"only")};
    auto c = LoadRecord<CContainer>(ContainerBytes(v, f), v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ChildTitles(*c), (std::vector<std::u16string>{u"only"}));
}

TEST(ContainerRecord, LinesGoAfterModulesInTheOrderRead) {
    const int32_t v = 115800;
    ContainerRecordFields f;
    auto line = [v](int32_t handle) {
        return [=](CArchive& ar) {
            WriteLine2Record(ar, v, DocObRecordFields{nullptr, handle}, NullRef(), NullRef());
        };
    };
    f.children = {ModuleRecord(v, u"first"), line(101), ModuleRecord(v, u"second"), line(102),
                  ModuleRecord(v, u"third")};
    auto c = LoadRecord<CContainer>(ContainerBytes(v, f), v);
    ASSERT_NE(c, nullptr);
    std::vector<int32_t> handles;
    for (CDocOb* child : c->GetChildren()) handles.push_back(child->GetHandle());
    ASSERT_EQ(c->GetChildren().size(), 5u);
    auto it = c->GetChildren().begin();
    EXPECT_EQ((*it++)->GetTitle(), u"third");
    EXPECT_EQ((*it++)->GetTitle(), u"second");
    EXPECT_EQ((*it++)->GetTitle(), u"first");
    EXPECT_EQ((*it++)->GetHandle(), 101);
    EXPECT_EQ((*it++)->GetHandle(), 102);
}

TEST(ContainerRecord, HostileAndCutRecordsFail) {
    const int32_t v = 95000;  // counted child list
    ContainerRecordFields f;
    f.children = {ModuleRecord(v, u"a")};
    std::vector<uint8_t> whole = ContainerBytes(v, f);
    // Cut anywhere: always an archive error, never a crash or a leak (the sanitizers check).
    for (std::size_t n = 0; n < whole.size(); n += 3) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(LoadRecord<CContainer>(cut, v), CArchiveException) << n;
    }
    // A child count far beyond the data is refused before anything is read.
    CArchive ar;
    ar.WriteNewObjectHeader("CContainer", 95);
    WriteCUGFields(ar, v, CUGRecordFields{});
    ar.WriteObjectReference(0);  // no patch manager
    ar << int32_t{0x7FFFFFFF};
    EXPECT_THROW(LoadRecord<CContainer>(ar.TakeStoredBytes(), v), CArchiveException);
}

TEST(ContainerRecord, OldRecordWithProgramNamesMakesItsPatchManager) {
    const int32_t v = 95000;
    ContainerRecordFields f;
    f.program_names = {u"Bass", u"Lead"};
    f.current_program = 1;
    auto c = LoadRecord<CContainer>(ContainerBytes(v, f), v);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->GetOwnPatchManager(), nullptr);
    EXPECT_EQ(c->GetProgramName(0), u"Bass");
    EXPECT_EQ(c->GetCurrentProgramName(), u"Lead");
    EXPECT_EQ(c->GetCurrentProgram(), 1);
}

TEST(ContainerRecord, OlderModuleTypeBecomesContainer) {
    for (int32_t v : {94810, 94811}) {
        auto c = LoadRecord<CContainer>(ContainerBytes(v, ContainerRecordFields{}), v);
        ASSERT_NE(c, nullptr);
        if (v < 94811) {
            ASSERT_NE(c->GetModuleType(), nullptr);
            EXPECT_EQ(c->GetModuleType()->GetId(), u"Container");
        } else {
            EXPECT_EQ(c->GetModuleType(), nullptr);
        }
    }
}

class ContainerTree : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<CContainer>();
        root_->SetDocument(&document_);
    }

    FakeDocument document_;
    std::unique_ptr<CContainer> root_;
};

TEST_F(ContainerTree, RootAlwaysGetsAPatchManagerNestedOnlyWithAnAutomator) {
    auto* nested = new CContainer;
    root_->AddChild(nested);
    root_->SetParentRecursive(nullptr);
    root_->AttachToDocument(true);
    EXPECT_NE(root_->GetOwnPatchManager(), nullptr);
    EXPECT_EQ(nested->GetOwnPatchManager(), nullptr);
    EXPECT_EQ(nested->GetPatchManager(), root_->GetOwnPatchManager());
    EXPECT_TRUE(nested->CanMergeIntoParent());

    Module_Info* automator = ModuleFactory::Instance().FindModule(u"TL Patch Automator");
    ASSERT_NE(automator, nullptr);
    auto* with_automator = new CContainer;
    auto* module = new CUG;
    module->SetModuleType(automator);
    with_automator->AddChild(module);
    root_->AddChild(with_automator);
    with_automator->AttachToDocument(true);
    EXPECT_TRUE(with_automator->HasPatchAutomator());
    EXPECT_NE(with_automator->GetOwnPatchManager(), nullptr);
    EXPECT_FALSE(with_automator->CanMergeIntoParent());
    EXPECT_TRUE(with_automator->PatchAutomatorInScope());
    EXPECT_FALSE(nested->PatchAutomatorInScope());
}

TEST_F(ContainerTree, HandlesAreRegisteredForTheWholeTree) {
    auto* nested = new CContainer;
    auto* module = new CUG;
    module->SetHandle(7001);
    nested->SetHandle(7002);
    root_->SetHandle(7003);
    nested->AddChild(module);
    root_->AddChild(nested);
    root_->SetParentRecursive(nullptr);
    root_->SetTitle(u"Main");
    nested->SetTitle(u"Voice");
    module->SetTitle(u"Osc");
    root_->RegisterHandle(0);
    for (int32_t h : {7001, 7002, 7003}) EXPECT_NE(document_.handles.Find(h), nullptr) << h;
    EXPECT_EQ(module->GetParent(), nested);
    EXPECT_EQ(module->GetModulePath(), u"/Main/Voice/Osc");
}

TEST_F(ContainerTree, CopyProgramsNamesTheCopies) {
    root_->AttachToDocument(true);
    ASSERT_NE(root_->GetOwnPatchManager(), nullptr);
    root_->SetCurrentProgram(2);
    root_->SetCurrentProgramName(u"Pad");
    root_->CopyPrograms(5, 7);
    EXPECT_EQ(root_->GetProgramName(5), u"(Copy 1) Pad");
    EXPECT_EQ(root_->GetProgramName(6), u"(Copy 2) Pad");
    EXPECT_EQ(root_->GetProgramName(7), u"(Copy 3) Pad");
    EXPECT_EQ(root_->GetProgramName(8), u"Patch   9");
    EXPECT_EQ(root_->GetProgramNamesList().substr(0, 10), u"Patch   1,");
}

TEST_F(ContainerTree, ViewRectsNotifyOnlyOnChange) {
    CodeRecorder rec;
    root_->AddClient(&rec);
    root_->SetViewRect(view_kind::panel, DocRect{1, 1, 2, 2});
    root_->SetViewRect(view_kind::panel, DocRect{1, 1, 2, 2});
    root_->SetViewRect(view_kind::structure, DocRect{3, 3, 4, 4});
    EXPECT_EQ(rec.Count(doc_notify::rect_changed), 2);
    root_->RemoveClient(&rec);
}

TEST(ContainerProject, LoadsLinksRegistersAndAttaches) {
    const int32_t v = 115800;
    // The project's own copy of the input's description differs from the registered one in
    // name and default: after loading, the registered description answers.
    InterfaceObject in = TestPin(u"Signal In", DR_IN, DT_AUDIO, 0, u"7.5");
    InterfaceObject out = TestPin(u"Signal Out", DR_OUT, DT_AUDIO);
    in.SetPinIdDirect(0);
    out.SetPinIdDirect(1);
    Module_Info* inverter = ModuleFactory::Instance().FindModule(u"Inverter");
    ASSERT_NE(inverter, nullptr);
    CArchive ar;
    ar.SetFileVersion(v);
    uint32_t plug_in = 0;
    uint32_t plug_out = 0;
    CUGRecordFields inv;
    inv.name = u"Inverter";
    inv.doc = {inverter, 13};
    inv.plugs = {[&](CArchive& a) {
                     plug_in = WritePlug4Record(a, [&](CArchive& b) { WriteInterfaceObjectRecord(b, in); },
                                                {[](CArchive& b) { b.WriteObjectReference(0); }});
                 },
                 [&](CArchive& a) {
                     plug_out =
                         WritePlug4Record(a, [&](CArchive& b) { WriteInterfaceObjectRecord(b, out); }, {});
                 }};
    ContainerRecordFields main;
    main.module.name = u"Synth";
    main.module.doc.handle = 12;
    main.children = {
        [&](CArchive& a) { WriteCUGRecord(a, v, inv); },
        [&](CArchive& a) {
            WriteLine2Record(a, v, DocObRecordFields{nullptr, 14}, RefTo(plug_out), RefTo(plug_in));
        }};
    ContainerRecordFields root;
    root.module.name = u"Main";
    root.module.doc.handle = 11;
    root.children = {[&](CArchive& a) { WriteContainerRecord(a, v, main); }};
    WriteContainerRecord(ar, v, root);
    // The archive lives on while the tree is linked: module types read from the project
    // belong to it until the loader is done with them.
    const std::vector<uint8_t> bytes = ar.TakeStoredBytes();
    CArchive in_ar(bytes.data(), bytes.size(), ModuleDocRegistry());
    in_ar.SetFileVersion(v);
    FakeDocument doc;  // outlives the tree, whose objects leave its registry
    std::unique_ptr<CContainer> top(in_ar.ReadOwnedObject<CContainer>());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(in_ar.IsAtEnd());

    top->SetDocument(&doc);
    top->SetParentRecursive(nullptr);
    top->ResolveModuleInfo(true);
    top->RegisterHandle(0);
    top->AttachToDocument(true);

    ASSERT_EQ(top->GetChildren().size(), 1u);
    auto* synth = dynamic_cast<CContainer*>(top->GetChildren().front());
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->GetParent(), top.get());
    EXPECT_EQ(synth->GetTitle(), u"Synth");
    ASSERT_EQ(synth->ChildModules().size(), 1u);
    CUG* module = synth->ChildModules().front();
    EXPECT_EQ(module->GetParent(), synth);
    EXPECT_EQ(module->GetModuleType(), inverter);
    EXPECT_EQ(module->GetModulePath(), u"/Main/Synth/Inverter");
    for (int32_t h : {11, 12, 13, 14}) EXPECT_NE(doc.handles.Find(h), nullptr) << h;
    EXPECT_NE(top->GetOwnPatchManager(), nullptr);
    EXPECT_EQ(synth->GetPatchManager(), top->GetOwnPatchManager());
    // The line sits at the end of the container's children and joins the module's plugs.
    auto* line = dynamic_cast<CLine2*>(synth->GetChildren().back());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetOutputEnd(), module->FindPlugByName(u"Signal Out"));
    EXPECT_EQ(line->GetInputEnd(), module->FindPlugByName(u"Signal in"));
    auto* input = dynamic_cast<CPlug4*>(module->GetPlug(0));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->GetChainEnd(), nullptr);
    const InterfaceObject* registered = inverter->FindDspPin(input->GetPinId());
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(input->GetChainEnd()->GetPinDescription(), registered);
    EXPECT_EQ(input->GetName(), u"Signal in");
    EXPECT_EQ(input->GetChainEnd()->GetPinDescription()->GetValueText(), u"0");
    top.reset();
    in_ar.ReleaseUnclaimedObjects();
}

// A plug whose stored description equals its registered type's pin in every field a plug
// answers from shares the registered pin from the moment it is read (no copy); one whose stored
// description differs keeps a copy of its own, which answers until the plug is re-resolved.
TEST(ContainerProject, PlugsShareTheRegisteredPinOnlyWhenTheStoredOneIsEqual) {
    const int32_t v = 115800;
    Module_Info* inverter = ModuleFactory::Instance().FindModule(u"Inverter");
    ASSERT_NE(inverter, nullptr);
    const InterfaceObject* registered_in = inverter->FindDspPin(0);
    const InterfaceObject* registered_out = inverter->FindDspPin(1);
    ASSERT_NE(registered_in, nullptr);
    ASSERT_NE(registered_out, nullptr);
    ASSERT_TRUE(registered_in->GetNotes().empty());  // the record has no notes field
    const InterfaceObject same = *registered_in;
    InterfaceObject other = TestPin(registered_out->GetName().c_str(), registered_out->GetDirection(),
                    registered_out->GetDatatype(), registered_out->GetFlags(), u"3");
    other.SetPinIdDirect(1);
    CArchive ar;
    ar.SetFileVersion(v);
    CUGRecordFields inv;
    inv.name = u"Inverter";
    inv.doc = {inverter, 13};
    inv.plugs = {[&](CArchive& a) { WritePlug4Record(a, [&](CArchive& b) { WriteInterfaceObjectRecord(b, same); }, {}); },
                 [&](CArchive& a) { WritePlug4Record(a, [&](CArchive& b) { WriteInterfaceObjectRecord(b, other); }, {}); }};
    WriteCUGRecord(ar, v, inv);
    const std::vector<uint8_t> bytes = ar.TakeStoredBytes();
    CArchive in_ar(bytes.data(), bytes.size(), ModuleDocRegistry());
    in_ar.SetFileVersion(v);
    std::unique_ptr<CUG> module(in_ar.ReadOwnedObject<CUG>());
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->PlugCount(), 2);
    auto* shared = dynamic_cast<CPlug4*>(module->GetPlug(0));
    auto* own = dynamic_cast<CPlug4*>(module->GetPlug(1));
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(shared->GetChainEnd()->GetPinDescription(), registered_in);
    EXPECT_NE(own->GetChainEnd()->GetPinDescription(), registered_out);
    EXPECT_EQ(own->GetValueText(), u"3");
    // The archive's leftovers (the stored type and descriptions) go; the plugs keep answering.
    in_ar.ReleaseUnclaimedObjects();
    EXPECT_EQ(shared->GetName(), registered_in->GetName());
    EXPECT_EQ(own->GetValueText(), u"3");
    module->ResolveModuleInfo(true);
    EXPECT_EQ(own->GetChainEnd()->GetPinDescription(), registered_out);
}

// A stored description never has notes. From a project with a module database, whose load
// points every plug at its registered pin in the end, a stored pin equal to the registered one
// in every recorded field shares it from the start, notes and all; from an older project only
// an equal one does, and a plug that keeps a copy of its own has it from the heap, not from the
// document's arena (the copy goes again, and the arena would keep its space).
TEST(ContainerProject, StoredPinWithoutNotesSharesTheRegisteredOneOnlyWhenTheLoadResolves) {
    Module_Info* type = ModuleFactory::Instance().FindModule(u"Level Adj");
    ASSERT_NE(type, nullptr);
    const InterfaceObject* noted = nullptr;
    for (int32_t id = 0; id < 8 && noted == nullptr; ++id) {
        const InterfaceObject* pin = type->FindDspPin(id);
        if (pin != nullptr && !pin->GetNotes().empty()) noted = pin;
    }
    ASSERT_NE(noted, nullptr);
    for (const int32_t v : {115800, 110000}) {
        SCOPED_TRACE(v);
        CArchive ar;
        ar.SetFileVersion(v);
        WritePlug4Record(ar, [&](CArchive& b) { WriteInterfaceObjectRecord(b, *noted); }, {});
        const std::vector<uint8_t> bytes = ar.TakeStoredBytes();
        ObjectArena arena(ObjectArena::Use::document);
        CArchive in_ar(bytes.data(), bytes.size(), ModuleDocRegistry());
        in_ar.SetFileVersion(v);
        std::unique_ptr<CPlug4> plug;
        {
            chain_end_type_scope scope(type);
            plug.reset(in_ar.ReadOwnedObject<CPlug4>());
        }
        ASSERT_NE(plug, nullptr);
        const InterfaceObject* end = plug->GetChainEnd()->GetPinDescription();
        if (v > 110000) {
            EXPECT_EQ(end, noted);
            EXPECT_EQ(plug->GetNotes(), noted->GetNotes());
        } else {
            EXPECT_NE(end, noted);
            EXPECT_TRUE(plug->GetNotes().empty());
            EXPECT_FALSE(ObjectArena::FromArena(end));
            EXPECT_TRUE(ObjectArena::FromArena(plug.get()));
        }
        in_ar.ReleaseUnclaimedObjects();
        EXPECT_EQ(plug->GetName(), noted->GetName());
    }
}

// A plug read before its module (at the far end of a line of a module read earlier) cannot see
// its type and keeps a copy of its stored pin; once its module reads its plug list it shares the
// registered pin like the module's other plugs, before the load resolves anything.
TEST(ContainerProject, PlugReadThroughALineSharesTheRegisteredPinWhenItsModuleIsRead) {
    const int32_t v = 115800;
    Module_Info* inverter = ModuleFactory::Instance().FindModule(u"Inverter");
    ASSERT_NE(inverter, nullptr);
    const InterfaceObject* registered_in = inverter->FindDspPin(0);
    const InterfaceObject* registered_out = inverter->FindDspPin(1);
    ASSERT_TRUE(registered_in && registered_out);
    CArchive ar;
    ar.SetFileVersion(v);
    uint32_t far_plug = 0;
    CUGRecordFields first;
    first.name = u"First";
    first.doc = {inverter, 13};
    first.plugs = {[&](CArchive& a) {
        WritePlug4Record(a, [&](CArchive& b) { WriteInterfaceObjectRecord(b, *registered_out); },
                         {[&](CArchive& b) {
                             WriteLine2Record(b, v, DocObRecordFields{nullptr, 15}, NullRef(), [&](CArchive& c) {
                                 far_plug = WritePlug4Record(
                                     c, [&](CArchive& d) { WriteInterfaceObjectRecord(d, *registered_in); }, {});
                             });
                         }});
    }};
    WriteCUGRecord(ar, v, first);
    CUGRecordFields second = first;
    second.name = u"Second";
    second.doc.handle = 14;
    second.plugs = {[&](CArchive& a) { RefTo(far_plug)(a); }};
    WriteCUGRecord(ar, v, second);
    const std::vector<uint8_t> bytes = ar.TakeStoredBytes();
    CArchive in_ar(bytes.data(), bytes.size(), ModuleDocRegistry());
    in_ar.SetFileVersion(v);
    std::unique_ptr<CUG> a(in_ar.ReadOwnedObject<CUG>());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetPlug(0)->GetLines().size(), 1u);
    auto* far = dynamic_cast<CPlug4*>(a->GetPlug(0)->GetLines()[0]->GetInputEnd());
    ASSERT_NE(far, nullptr);
    EXPECT_NE(far->GetChainEnd()->GetPinDescription(), registered_in);
    std::unique_ptr<CUG> b(in_ar.ReadOwnedObject<CUG>());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetPlug(0), far);
    EXPECT_EQ(far->GetChainEnd()->GetPinDescription(), registered_in);
    EXPECT_EQ(AsPlug4(a->GetPlug(0))->GetChainEnd()->GetPinDescription(), registered_out);
    in_ar.ReleaseUnclaimedObjects();
    EXPECT_EQ(far->GetName(), registered_in->GetName());
}

// Modules that share their type's pin descriptions: a value given to one module's plug after
// the load is that plug's own, and neither the shared description nor the other module's plug
// changes.
TEST(ContainerProject, ChangingASharedPlugAfterLoadLeavesTheSharedDescriptionAlone) {
    const int32_t v = 115800;
    Module_Info* inverter = ModuleFactory::Instance().FindModule(u"Inverter");
    ASSERT_NE(inverter, nullptr);
    const InterfaceObject* registered_in = inverter->FindDspPin(0);
    ASSERT_NE(registered_in, nullptr);
    const std::u16string registered_value = registered_in->GetValueText();
    const std::u16string registered_name = registered_in->GetName();
    CArchive ar;
    ar.SetFileVersion(v);
    CUGRecordFields inv;
    inv.name = u"Inverter";
    inv.doc = {inverter, 13};
    inv.plugs = {[&](CArchive& a) { WritePlug4Record(a, [&](CArchive& b) { WriteInterfaceObjectRecord(b, *registered_in); }, {}); }};
    WriteCUGRecord(ar, v, inv);
    inv.doc.handle = 14;
    WriteCUGRecord(ar, v, inv);
    const std::vector<uint8_t> bytes = ar.TakeStoredBytes();
    CArchive in_ar(bytes.data(), bytes.size(), ModuleDocRegistry());
    in_ar.SetFileVersion(v);
    std::unique_ptr<CUG> first(in_ar.ReadOwnedObject<CUG>());
    std::unique_ptr<CUG> second(in_ar.ReadOwnedObject<CUG>());
    in_ar.ReleaseUnclaimedObjects();
    ASSERT_TRUE(first && second);
    auto* changed = dynamic_cast<CPlug4*>(first->GetPlug(0));
    auto* other = dynamic_cast<CPlug4*>(second->GetPlug(0));
    ASSERT_TRUE(changed && other);
    ASSERT_EQ(changed->GetChainEnd()->GetPinDescription(), registered_in);
    ASSERT_EQ(other->GetChainEnd()->GetPinDescription(), registered_in);
    const std::u16string value = registered_value == u"2.5" ? u"3.5" : u"2.5";
    changed->SetValue(value);
    EXPECT_EQ(changed->GetValueText(), value);
    EXPECT_NE(changed->GetChainHead(), changed->GetChainEnd());
    EXPECT_EQ(changed->GetChainEnd()->GetPinDescription(), registered_in);
    EXPECT_EQ(registered_in->GetValueText(), registered_value);
    EXPECT_EQ(registered_in->GetName(), registered_name);
    EXPECT_EQ(other->GetValueText(), registered_value);
    EXPECT_EQ(other->GetChainHead(), other->GetChainEnd());
    // Back to the shared value: the plug's own value goes again.
    changed->SetValue(registered_value);
    EXPECT_EQ(changed->GetChainHead(), changed->GetChainEnd());
}

// A decorator is the chain's own as the archive made it: the plug answers from it after the
// archive's leftovers are gone, and a second plug that names the same decorator is refused
// (two chains cannot own one link) without leaking either plug.
TEST(ContainerProject, ReadDecoratorsBelongToOneChain) {
    const int32_t v = 115800;
    const InterfaceObject pin = TestPin(u"In", DR_IN, DT_FLOAT, 0, u"1");
    for (const bool shared_decorator : {false, true}) {
        SCOPED_TRACE(shared_decorator);
        CArchive ar;
        ar.SetFileVersion(v);
        uint32_t decorator = 0;
        CUGRecordFields m;
        m.name = u"M";
        m.doc = {nullptr, 13};
        m.plugs = {[&](CArchive& a) {
                       WritePlug4Record(a, [&](CArchive& b) {
                           decorator = WriteDefaultRecord(b, [&](CArchive& c) { WriteInterfaceObjectRecord(c, pin); }, u"7");
                       }, {});
                   },
                   [&](CArchive& a) {
                       WritePlug4Record(a, [&](CArchive& b) {
                           if (shared_decorator)
                               RefTo(decorator)(b);
                           else
                               WriteDefaultRecord(b, [&](CArchive& c) { WriteInterfaceObjectRecord(c, pin); }, u"8");
                       }, {});
                   }};
        WriteCUGRecord(ar, v, m);
        const std::vector<uint8_t> bytes = ar.TakeStoredBytes();
        CArchive in_ar(bytes.data(), bytes.size(), ModuleDocRegistry());
        in_ar.SetFileVersion(v);
        std::unique_ptr<CUG> module;
        try {
            module.reset(in_ar.ReadOwnedObject<CUG>());
        } catch (const CArchiveException& e) {
            EXPECT_TRUE(shared_decorator);
            EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
        }
        in_ar.ReleaseUnclaimedObjects();
        if (shared_decorator) {
            EXPECT_EQ(module, nullptr);
            continue;
        }
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(module->PlugCount(), 2);
        EXPECT_EQ(module->GetPlug(0)->GetValueText(), u"7");
        EXPECT_EQ(module->GetPlug(1)->GetValueText(), u"8");
        EXPECT_EQ(module->GetPlug(0)->GetName(), u"In");
    }
}

// Deleting a line takes it out of its container, and the line's destructor asks again: the
// second removal must leave the list and the child's clients alone.
TEST(ContainerChildren, RemovingAChildTwiceTellsItsClientsOnceAndKeepsTheOthers) {
    CContainer c;
    auto* keep = new CUG();
    auto* gone = new CLine2();
    c.AddChild(keep);
    c.AddChild(gone);
    CodeRecorder first;
    gone->AddClient(&first);
    c.RemoveChild(gone);
    EXPECT_EQ(first.Count(doc_notify::going_away), 1);
    CodeRecorder second;
    gone->AddClient(&second);
    c.RemoveChild(gone);
    EXPECT_EQ(second.Count(doc_notify::going_away), 0);
    EXPECT_EQ(c.GetChildren(), (child_list{keep}));
    gone->RemoveClient(&second);
    gone->SetParent(nullptr);
    delete gone;
}

namespace {

// A child whose destructor deletes another child of the same container, as a line's removal
// may take its module's other lines with it.
struct CountedChild : CUG {
    explicit CountedChild(int& deleted) : deleted_(deleted) {}
    ~CountedChild() override {
        ++deleted_;
        if (sibling != nullptr) sibling->Delete();
    }
    int& deleted_;
    CDocOb* sibling = nullptr;
};

}  // namespace

// A container going away deletes each child once, also a child that another child's
// destructor takes out of the list first, whether or not a child was removed before (which
// makes the container index its children's positions).
TEST(ContainerChildren, TeardownDeletesAChildThatASiblingTookAlongOnce) {
    for (const bool removed_one_before : {false, true}) {
        SCOPED_TRACE(removed_one_before ? "after a removal" : "straight after adding");
        int deleted[4] = {};
        auto* c = new CContainer();
        auto* taken = new CountedChild(deleted[0]);
        auto* taker = new CountedChild(deleted[1]);
        auto* other = new CountedChild(deleted[2]);
        auto* removed = new CountedChild(deleted[3]);
        taker->sibling = taken;
        // Modules go to the front of the list and the teardown goes from the back: the taker
        // goes before what it takes along.
        c->AddChild(taker);
        c->AddChild(removed);
        c->AddChild(taken);
        c->AddChild(other);
        if (removed_one_before) removed->Delete();
        EXPECT_EQ(c->GetChildren().size(), removed_one_before ? 3u : 4u);
        delete c;
        for (int count : deleted) EXPECT_EQ(count, 1);
    }
}
