// Document objects read from a project are written back in the layout they were read from:
// a tree of every core record (container, modules, each kind of plug and decorator chain,
// lines, controls) read and stored again gives the bytes it was read from, so a stored
// project loses nothing its records hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "container_test_support.h"
#include "support/ByteDiff.h"
#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlugIO4.h"
#include "document/DocumentRecordWriters.h"
#include "document/IPlug.h"
#include "registry/InterfaceObject.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"

namespace {

constexpr int32_t kStoreVersion = CArchive::kCurrentFileVersion;

std::vector<uint8_t> StoreObject(const CObject* object) {
    CArchive out;
    out.WriteObject(object);
    return out.TakeStoredBytes();
}

// A container holding two modules joined by a line, an IO module pair of plugs with twins, a
// control, a control object linked to the first module, a module with a CUG2 record and an
// old-style plug.
std::vector<uint8_t> TreeRecord(const InterfaceObject& in_pin, const InterfaceObject& out_pin,
                                const InterfaceObject& gui_pin) {
    const int32_t v = kStoreVersion;
    CArchive ar;
    ar.SetFileVersion(v);
    ContainerRecordFields container;
    container.module.name = u"Outer";
    container.module.doc.handle = 11;
    container.module.structure_rect = DocRect{1, 2, 3, 4};
    container.controls_on_parent = true;
    container.module_panel_rect = DocRect{5, 6, 70, 80};
    container.panel_window_rect = DocRect{9, 10, 300, 200};
    container.structure_window_rect = DocRect{0, 0, 640, 480};
    container.panel_scroll = DocPoint{3, 4};
    container.structure_scroll = DocPoint{-5, 6};
    container.open_views = 2;
    container.skin = u"dark";
    container.fold = true;
    container.group_position = DocPoint{12, 13};

    uint32_t source_plug = 0;
    uint32_t source = 0;
    uint32_t line = 0;
    container.children.push_back([&](CArchive& a) {
        CUGRecordFields m;
        m.name = u"Source";
        m.doc.handle = 21;
        m.structure_rect = DocRect{10, 10, 50, 30};
        m.plugs.push_back([&](CArchive& b) {
            source_plug = WritePlug4Record(
                b, [&](CArchive& c) { WriteInterfaceObjectRecord(c, out_pin); }, {});
        });
        source = WriteCUGRecord(a, v, m);
    });
    container.children.push_back([&](CArchive& a) {
        CUGRecordFields m;
        m.name = u"Sink";
        m.doc.handle = 22;
        m.skip_dsp = true;
        m.plugs.push_back([&](CArchive& b) {
            // namable -> default -> autoduplicate -> sdk2 -> pin, and the line from the source.
            const uint32_t sink_plug = b.WriteNewObjectHeader("CPlug4", 1);
            WriteNamableRecord(
                b,
                [&](CArchive& c) {
                    WriteDefaultRecord(
                        c,
                        [&](CArchive& d) {
                            WriteAutoduplicateRecord(
                                d,
                                [&](CArchive& e) {
                                    WriteSdk2DecoratorRecord(
                                        e, v, [&](CArchive& f) { WriteInterfaceObjectRecord(f, in_pin); }, 4);
                                },
                                7);
                        },
                        u"0.25");
                },
                u"Level");
            b.WriteCount(1);
            line = WriteLine2Record(b, v, DocObRecordFields{nullptr, 31}, RefTo(source_plug), RefTo(sink_plug));
        });
        m.plugs.push_back([&](CArchive& b) {
            WritePlug2Record(b, v, 3, u"old value", {});
        });
        m.plugs.push_back([&](CArchive& b) {
            WritePlug4Record(
                b, [&](CArchive& c) { WriteSelfContainedRecord(c, 5, 0, u"Own", DT_FLOAT, DR_IN); }, {});
        });
        WriteCUGRecord(a, v, m);
    });
    container.children.push_back([&](CArchive& a) {
        CUGRecordFields m;
        m.name = u"IO";
        m.doc.handle = 23;
        // Twin plugs: the second is written inside the first and listed after it.
        uint32_t second = 0;
        m.plugs.push_back([&](CArchive& b) {
            const uint32_t first = b.WriteNewObjectHeader("CPlugIO4", 1);
            b.WriteObjectReference(0);
            b.WriteCount(0);
            b << uint16_t{DR_IN} << uint16_t{DT_AUDIO};
            second = WritePlugIO4Record(b, NullRef(), {}, DR_OUT, DT_AUDIO, RefTo(first));
        });
        m.plugs.push_back([&](CArchive& b) { b.WriteObjectReference(second); });
        WriteCUGRecord(a, v, m);
    });
    container.children.push_back([&](CArchive& a) {
        CUGRecordFields m;
        m.name = u"Knob";
        m.doc.handle = 24;
        m.plugs.push_back([&](CArchive& b) {
            WritePlug4Record(b, [&](CArchive& c) { WriteInterfaceObjectRecord(c, gui_pin); }, {});
        });
        WriteControlRecord(a, v, m, DocRect{20, 30, 60, 90});
    });
    container.children.push_back([&](CArchive& a) {
        CUGRecordFields m;
        m.name = u"Linked";
        m.doc.handle = 25;
        WriteControlObRecord(a, v, m, RefTo(source), DocRect{1, 1, 2, 2}, {});
    });
    container.children.push_back([&](CArchive& a) {
        CUGRecordFields m;
        m.name = u"Callback";
        m.doc.handle = 26;
        WriteControlRecord(a, v, m, DocRect{100, 110, 120, 130}, "CUG2");
    });
    container.children.push_back([&](CArchive& a) {
        CUGRecordFields m;
        m.name = u"Plain";
        m.doc.handle = 27;
        WriteCUGRecord(a, v, m, "CFeedbackDelay");
    });
    // The container holds the line, after its modules.
    container.children.push_back([&](CArchive& a) { a.WriteObjectReference(line); });
    WriteContainerRecord(ar, v, container);
    return ar.TakeStoredBytes();
}

std::string Rect(const DocRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// What a container's tree holds, as text: every child in order with its class, title, handle,
// rectangles and plugs (name, value, pin id, kind, lines), and the container's own fields.
std::string Describe(CContainer& c) {
    std::string text;
    auto u8 = [](const std::u16string& s) { return std::string(s.begin(), s.end()); };
    DocRect r;
    DocPoint p;
    c.GetViewWindowRect(r, view_kind::panel);
    text += "container " + u8(c.GetTitle()) + " panel window " + Rect(r);
    c.GetViewWindowRect(r, view_kind::structure);
    text += " structure window " + Rect(r);
    c.GetScrollPosition(p, view_kind::panel);
    text += " scroll " + std::to_string(p.x) + "," + std::to_string(p.y);
    c.GetScrollPosition(p, view_kind::structure);
    text += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    text += " on parent " + std::to_string(c.GetControlsOnParent()) + " fold " + std::to_string(c.GetFoldFlag()) +
            " views " + std::to_string(c.GetOpenViews()) + " skin " + u8(c.GetSkinName()) + " group " +
            std::to_string(c.GetGroupPosition().x) + "," + std::to_string(c.GetGroupPosition().y) + "\n";
    for (CDocOb* child : c.GetChildren()) {
        text += std::string(child->GetRuntimeClass()->m_lpszClassName) + " " + u8(child->GetTitle()) + " #" +
                std::to_string(child->GetHandle());
        for (int32_t kind : {view_kind::panel, view_kind::structure}) {
            child->GetViewRect(r, kind);
            text += " " + Rect(r);
        }
        if (auto* linked = dynamic_cast<control_ob_base*>(child))
            text += " linked " + (linked->GetLinkedObject() ? u8(linked->GetLinkedObject()->GetTitle()) : "none");
        if (auto* m = dynamic_cast<CUG*>(child)) {
            text += " skip " + std::to_string(m->GetSkipDspFlag());
            for (IPlug* plug : m->GetPlugs()) {
                text += "\n  plug " + u8(plug->GetName()) + " = " + u8(plug->GetValueText()) + " id " +
                        std::to_string(plug->GetPinId()) + " dir " + std::to_string(plug->GetDirection()) + " type " +
                        std::to_string(plug->GetDatatype()) + " lines " + std::to_string(plug->GetLineCount());
                for (CLine2* line : plug->GetLines())
                    text += " [#" + std::to_string(line->GetHandle()) + " " +
                            (line->GetOutputEnd() ? u8(line->GetOutputEnd()->GetName()) : "-") + ">" +
                            (line->GetInputEnd() ? u8(line->GetInputEnd()->GetName()) : "-") + "]";
                if (auto* io = dynamic_cast<CPlugIO4*>(plug)) text += io->GetTwin() ? " twin" : " no twin";
            }
        }
        text += "\n";
    }
    return text;
}

// The tree of TreeRecord, read.
class DocumentStore : public ::testing::Test {
protected:
    void SetUp() override {
        tree = LoadRecord<CContainer>(TreeRecord(in_pin, out_pin, gui_pin), kStoreVersion);
        ASSERT_TRUE(tree);
    }
    const InterfaceObject in_pin = TestPin(u"In", DR_IN, DT_FLOAT, 0, u"1");
    const InterfaceObject out_pin = TestPin(u"Out", DR_OUT, DT_FLOAT);
    const InterfaceObject gui_pin = TestPin(u"Value", DR_OUT, DT_FLOAT, pin_flags::guiPin);
    std::unique_ptr<CContainer> tree;
};

TEST_F(DocumentStore, ATreeOfEveryCoreRecordIsWrittenBackAsItWasRead) {
    const std::vector<uint8_t> stored = StoreObject(tree.get());

    // What was stored reads back into the same tree, which stores the same bytes again.
    std::unique_ptr<CContainer> again = LoadRecord<CContainer>(stored, kStoreVersion);
    ASSERT_TRUE(again);
    const std::string described = Describe(*tree);
    EXPECT_EQ(Describe(*again), described);
    EXPECT_EQ(tl_test::FirstByteDifference(StoreObject(again.get()), stored), "equal");
    // The description shows what the records hold (a check of the check).
    for (const char* held : {"container Outer panel window (9,10,300,200) structure window (0,0,640,480) scroll 3,4 "
                             "-5,6 on parent 1 fold 1 views 2 skin dark group 12,13",
                             "CUG Sink #22", "skip 1", "plug Level = 0.25 id 7", "[#31 Out>Level]", "plug Own",
                             "lines 0 twin\n  plug", "CControl Knob #24 (20,30,60,90)", "linked Source",
                             "CUG2 Callback #26 (100,110,120,130)", "CFeedbackDelay Plain #27", "= old value id 3"})
        EXPECT_NE(described.find(held), std::string::npos) << held << "\n" << described;
}

// Objects the plug-in adds at every load (the host's input and output and the lines to them)
// are left out, together with the lines that join them to the project.
TEST_F(DocumentStore, ObjectsMadeAtLoadAreLeftOut) {
    tree->SetParentRecursive(nullptr);
    // The line between "Source" and "Sink" counts as made at load: neither plug lists it when
    // stored, and nothing else changes.
    CLine2* line = nullptr;
    for (CDocOb* child : tree->GetChildren())
        if (auto* m = dynamic_cast<CUG*>(child))
            for (IPlug* plug : m->GetPlugs())
                if (plug->GetLineCount() > 0) line = plug->GetLines()[0];
    ASSERT_NE(line, nullptr);
    line->MarkMadeAtLoad();
    std::unique_ptr<CContainer> again = LoadRecord<CContainer>(StoreObject(tree.get()), kStoreVersion);
    ASSERT_TRUE(again);
    int lines = 0;
    for (CDocOb* child : again->GetChildren())
        if (auto* m = dynamic_cast<CUG*>(child))
            for (IPlug* plug : m->GetPlugs()) lines += plug->GetLineCount();
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(again->GetChildren().size(), tree->GetChildren().size() - 1);
}

}  // namespace

namespace {

// A module whose type no registry knows (its module file is missing) keeps the type's id when
// stored, so it finds its type again once the file is there; a known type stays known.
TEST(DocumentTypeStore, ModuleTypesAreKeptByIdKnownOrNot) {
    Module_Info* known = ModuleFactory::Instance().FindOrCreateModule("DocStoreKnownType");
    const Module_Info unknown(u"DocStoreMissingType");
    for (const Module_Info* type : {static_cast<const Module_Info*>(known), &unknown}) {
        SCOPED_TRACE(std::string(type->GetId().begin(), type->GetId().end()));
        CArchive out;
        CUGRecordFields f;
        f.doc = DocObRecordFields{type, 41};
        f.name = u"Typed";
        WriteCUGRecord(out, kStoreVersion, f);
        std::unique_ptr<CUG> module = LoadRecord<CUG>(out.TakeStoredBytes(), kStoreVersion);
        ASSERT_TRUE(module);
        std::unique_ptr<CUG> again = LoadRecord<CUG>(StoreObject(module.get()), kStoreVersion);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->GetArchivedTypeId(), type->GetId());
        EXPECT_EQ(again->GetModuleType(), type == known ? known : nullptr);
        EXPECT_EQ(again->GetHandle(), 41);
        EXPECT_EQ(again->GetTitle(), u"Typed");
    }
}

}  // namespace
