// A damaged or hostile project can try to put a container inside itself (directly or through
// other containers) with the archive's back-references. The load must refuse it with the
// "damaged" message, and no walk over parents or children may hang on such a tree.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/CLine2.h"
#include "document/IPlug.h"
#include "document/ProjectWriter.h"
#include "document/it_doc_ob_recursive.h"
#include "document_test_support.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"

namespace {

// Load indices in a fresh archive (and in a project whose header holds no embedded file):
// the class "CContainer" takes 1 and the root container 2. Every later new object takes the
// next index, and so does every class met for the first time.
constexpr uint32_t kRoot = 2;

ArchiveRef Container(int32_t v, std::vector<ArchiveRef> children, std::vector<ArchiveRef> plugs = {}) {
    return [=](CArchive& ar) {
        ContainerRecordFields f;
        f.module.plugs = plugs;
        f.children = children;
        WriteContainerRecord(ar, v, f);
    };
}

ArchiveRef Line(int32_t v, ArchiveRef output_end, ArchiveRef input_end) {
    return [=](CArchive& ar) { WriteLine2Record(ar, v, {}, output_end, input_end); };
}

ArchiveRef IoPlug(ArchiveRef twin) {
    return [=](CArchive& ar) { WritePlugIO4Record(ar, NullRef(), {}, DR_IN, DT_AUDIO, twin); };
}

ArchiveRef LinkedControl(int32_t v, ArchiveRef linked) {
    return [=](CArchive& ar) { WriteControlObRecord(ar, v, {}, linked, DocRect{}, {}); };
}

struct shape {
    const char* what;
    std::vector<int32_t> versions;
    std::function<ArchiveRef(int32_t)> root;  // the root container's record
    bool refused;
};

const std::vector<int32_t> kAllLayouts{9, 95320, 115800};
const std::vector<int32_t> kNewest{115800};

// Indices below: CContainer 1, root 2, then in order of writing.
const shape kShapes[] = {
    {"a container listing itself", kAllLayouts, [](int32_t v) { return Container(v, {RefTo(kRoot)}); }, true},
    {"A holds B, B holds A", kAllLayouts,
     [](int32_t v) { return Container(v, {Container(v, {RefTo(kRoot)})}); }, true},
    {"A holds B holds C, C holds A", kAllLayouts,
     [](int32_t v) { return Container(v, {Container(v, {Container(v, {RefTo(kRoot)})})}); }, true},
    {"B (3) lists itself below the root", kAllLayouts,
     [](int32_t v) { return Container(v, {Container(v, {RefTo(3)})}); }, true},
    {"C (4) holds its own parent B (3)", kAllLayouts,
     [](int32_t v) { return Container(v, {Container(v, {Container(v, {RefTo(3)})})}); }, true},
    {"one container listed by the root twice", kAllLayouts,
     [](int32_t v) {
         return Container(v, {Container(v, {}), RefTo(3)});
     },
     true},
    {"B (3) listed by the root and by its sibling", kAllLayouts,
     [](int32_t v) {
         return Container(v, {Container(v, {}), Container(v, {RefTo(3)})});
     },
     true},
    // A line's end is a plain reference: a container made there (CLine2 3, line 4, B 5) is not
    // owned by the line, but it must not take its maker's container.
    {"a container made as a line's end holding the line's container", kNewest,
     [](int32_t v) { return Container(v, {Line(v, Container(v, {RefTo(kRoot)}), NullRef())}); }, true},
    {"a container made as a line's end holding that line", kNewest,
     [](int32_t v) { return Container(v, {Line(v, Container(v, {RefTo(4)}), NullRef())}); }, true},
    // An object that is not a document object in a child list (CPlug2 3, plug 4, CLine2 5,
    // line 6): refused, since a later reference (the line's ends) still names it.
    {"a plug listed as a child, then named as a line's ends", kAllLayouts,
     [](int32_t v) {
         return Container(
             v, {[v](CArchive& ar) { WritePlug2Record(ar, v, 0, u"", {}); }, Line(v, RefTo(4), RefTo(4))});
     },
     true},
    // References that point back across without owning: a sound tree.
    {"a line whose ends are the container holding it", kNewest,
     [](int32_t v) { return Container(v, {Line(v, RefTo(kRoot), RefTo(kRoot))}); }, false},
    {"a container made as a line's end, then listed once", kNewest,
     [](int32_t v) {
         return Container(v, {Line(v, Container(v, {}), NullRef()), RefTo(5)});
     },
     false},
    // Root plug: CPlugIO4 3, plug 4; B 5 with plug 6 twinned back to the root's plug.
    {"an inner plug twinned with the outer container's plug", kNewest,
     [](int32_t v) { return Container(v, {Container(v, {}, {IoPlug(RefTo(4))})}, {IoPlug(NullRef())}); },
     false},
    {"a plug twinned with the plug of the container holding it, written inside it", kNewest,
     [](int32_t v) { return Container(v, {}, {IoPlug(IoPlug(RefTo(4)))}); }, false},
    {"a control linked to the container holding it", kNewest,
     [](int32_t v) { return Container(v, {LinkedControl(v, RefTo(kRoot))}); }, false},
    {"a control linked to its own container's parent", kNewest,
     [](int32_t v) { return Container(v, {Container(v, {LinkedControl(v, RefTo(kRoot))})}); }, false},
};

// Every object below `root` is listed once and its parent chain reaches `root`.
void ExpectSoundTree(CContainer& root) {
    std::vector<CDocOb*> seen;
    it_doc_ob_recursive it(&root);
    for (it.First(); !it.IsDone() && seen.size() < 1000; it.Next()) {
        CDocOb* object = it.CurrentItem();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), object), 0);
        seen.push_back(object);
        CDocOb* p = object->GetParent();
        for (int i = 0; p != nullptr && p != &root && i < 1000; ++i) p = p->GetParent();
        EXPECT_EQ(p, &root);
    }
}

std::vector<uint8_t> RecordBytes(int32_t v, const ArchiveRef& root) {
    CArchive ar;
    ar.SetFileVersion(v);
    root(ar);
    return ar.TakeStoredBytes();
}

TEST(ContainerCycles, RecordShapesAreRefusedOrLoadAsSoundTrees) {
    for (const shape& s : kShapes) {
        for (int32_t v : s.versions) {
            SCOPED_TRACE(::testing::Message() << s.what << " at " << v);
            const std::vector<uint8_t> bytes = RecordBytes(v, s.root(v));
            if (s.refused) {
                EXPECT_THROW(LoadRecord<CContainer>(bytes, v), CArchiveException);
                continue;
            }
            FakeDocument doc;  // outlives the tree, whose objects leave its registry
            std::unique_ptr<CContainer> root = LoadRecord<CContainer>(bytes, v);
            ASSERT_NE(root, nullptr);
            root->SetDocument(&doc);
            root->SetParentRecursive(nullptr);
            ExpectSoundTree(*root);
        }
    }
}

struct CyclicProjectLoad : ::testing::Test {
    void SetUp() override {
        InstallContainerProjectReader();
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
    }
    void TearDown() override { platform::clear_message_boxes(); }

    static std::vector<uint8_t> ProjectBytes(int32_t v, const ArchiveRef& root) {
        ProjectWriter writer;
        ProjectHeader header;
        header.file_version = v;
        writer.WriteHeader(header);
        root(writer.Archive());
        writer.WriteTrailer();
        return writer.TakeScrambledBytes();
    }
};

TEST_F(CyclicProjectLoad, CyclicProjectsAreReportedAsDamagedAndMakeNoPlugin) {
    for (const shape& s : kShapes) {
        for (int32_t v : s.versions) {
            SCOPED_TRACE(::testing::Message() << s.what << " at " << v);
            platform::clear_message_boxes();
            CTessaLoomDocVST document(nullptr);
            const int32_t result = document.LoadFromStoredBytes(ProjectBytes(v, s.root(v)), u"/x/Cycle.so");
            const auto boxes = platform::recorded_message_boxes();
            if (s.refused) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(document.Root(), nullptr);
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_NE(boxes[0].text.find(u"Cycle: The project data are damaged or unreadable ("),
                          std::u16string::npos);
                EXPECT_NE(boxes[0].text.find(u"No plug-in was created."), std::u16string::npos);
            } else {
                EXPECT_EQ(result, 1);
                EXPECT_TRUE(boxes.empty());
                ASSERT_NE(document.Root(), nullptr);
                ExpectSoundTree(*static_cast<ContainerProjectModel*>(document.Root())->Root());
            }
        }
    }
}

// Trees damaged by hand (the archive cannot build them any more): the containers and where the
// damage goes. Containers are made below a root; `links` adds child `to` to container `from`
// after the sound tree is built (index 0 is the root).
struct damage {
    const char* what;
    int containers;                          // besides the root, each inside the one before
    std::vector<std::pair<int, int>> links;  // from, to
};

const damage kDamage[] = {
    {"the root listing itself", 0, {{0, 0}}},    {"an inner container listing itself", 1, {{1, 1}}},
    {"A holds B, B holds A", 2, {{2, 1}}},       {"the innermost holding the root", 3, {{3, 0}}},
    {"one container listed twice", 2, {{0, 2}}}, {"a container listing itself twice", 1, {{1, 1}, {1, 1}}},
};

struct DamagedTree {
    explicit DamagedTree(const damage& d) {
        chain.push_back(root.get());
        for (int i = 0; i < d.containers; ++i) {
            auto* c = new CContainer();
            chain.back()->AddChild(c);
            chain.push_back(c);
        }
        chain.back()->AddChild(new CUG());
        for (auto [from, to] : d.links) chain[from]->AddToChildList(chain[to]);
    }
    std::unique_ptr<CContainer> root = std::make_unique<CContainer>();
    std::vector<CContainer*> chain;
};

TEST(ContainerCycles, RepeatedListingsAreTakenOutSoTheTreeCanBeWalkedAndDeleted) {
    for (const damage& d : kDamage) {
        SCOPED_TRACE(d.what);
        FakeDocument doc;
        DamagedTree t(d);
        EXPECT_EQ(t.root->DetachRepeatedChildren(), d.links.size());
        EXPECT_EQ(t.root->DetachRepeatedChildren(), 0u);
        t.root->SetDocument(&doc);
        t.root->SetParentRecursive(nullptr);
        ExpectSoundTree(*t.root);
        // Deleting the root (here, by the fixture) frees every object once.
    }
}

TEST(ContainerCycles, FinishLoadRefusesADamagedTreeBeforeAnyWalk) {
    for (const damage& d : kDamage) {
        SCOPED_TRACE(d.what);
        DamagedTree t(d);
        ContainerProjectModel model(t.root.release(), nullptr, nullptr);
        try {
            model.FinishLoad(true);
            ADD_FAILURE() << "loaded";
        } catch (const DocumentFormatError& e) {
            EXPECT_NE(std::string(e.what()).find("holds itself"), std::string::npos);
        }
        // The model deletes the repaired tree.
    }
}

// Links made after the load (or by code that got them wrong) must not make a walk endless.
TEST(ContainerCycles, WalksEndOnALoopedTree) {
    for (const damage& d : kDamage) {
        SCOPED_TRACE(d.what);
        FakeDocument doc;
        DamagedTree t(d);
        t.root->SetDocument(&doc);
        t.root->SetParentRecursive(nullptr);  // each container takes its first parent
        CContainer* inner = t.chain.back();
        EXPECT_EQ(inner->GetDocument(), &doc);
        t.root->DetachRepeatedChildren();
    }
    // A parent chain that loops (no root with a document): the upward walks give up.
    CContainer a;
    CContainer b;
    CUG leaf;
    a.SetParent(&b);
    b.SetParent(&a);
    leaf.SetParent(&a);
    EXPECT_EQ(leaf.GetDocument(), nullptr);
    EXPECT_EQ(leaf.GetPatchManager(), nullptr);
    EXPECT_FALSE(a.PatchAutomatorInScope());
    EXPECT_FALSE(a.IgnoresProgramChange());
    EXPECT_FALSE(leaf.SkipDsp());
    EXPECT_LT(leaf.GetModulePath().size(), 100000u);
    leaf.SetParent(nullptr);
    a.SetParent(nullptr);
    b.SetParent(nullptr);
}

}  // namespace
