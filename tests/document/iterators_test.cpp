// The walks over the document: a container's children, a whole subtree in pre-order, and the
// plugs a plug's signal reaches through lines and container boundaries.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/it_doc_ob.h"
#include "document/it_doc_ob_recursive.h"
#include "document/it_plug_destinations.h"
#include "tests/document/document_test_support.h"

namespace {

// A tree written as text: a name is a plain module, "name{...}" a container with children;
// children are listed in the order their container's child list holds them.
// Example: "a c1{x c2{} y} b".
class TreeBuilder {
public:
    std::unique_ptr<CContainer> Build(const std::string& text) {
        auto root = std::make_unique<CContainer>();
        std::size_t pos = 0;
        Fill(*root, text, pos);
        return root;
    }
    std::map<const CDocOb*, std::string> names;

private:
    void Fill(CContainer& parent, const std::string& text, std::size_t& pos) {
        std::vector<CDocOb*> made;
        while (pos < text.size() && text[pos] != '}') {
            if (text[pos] == ' ') {
                ++pos;
                continue;
            }
            std::string name;
            while (pos < text.size() && text[pos] != ' ' && text[pos] != '{' && text[pos] != '}')
                name += text[pos++];
            CDocOb* object = nullptr;
            if (pos < text.size() && text[pos] == '{') {
                auto* c = new CContainer();
                ++pos;
                Fill(*c, text, pos);
                ++pos;  // the closing brace
                object = c;
            } else {
                object = new CUG();
            }
            names[object] = name;
            made.push_back(object);
        }
        // Modules go to the front of a child list: add them last to first.
        for (auto it = made.rbegin(); it != made.rend(); ++it) parent.AddChild(*it);
    }
};

std::string Walk(GenericIterator<CDocOb>& it, const std::map<const CDocOb*, std::string>& names) {
    std::string seen;
    for (it.First(); !it.IsDone(); it.Next()) {
        if (!seen.empty()) seen += ' ';
        seen += names.at(it.CurrentItem());
    }
    return seen;
}

struct TreeCase {
    const char* tree;
    const char* children;  // it_doc_ob over the root
    const char* preorder;  // it_doc_ob_recursive over the root
};

class DocumentWalks : public ::testing::TestWithParam<TreeCase> {};

TEST_P(DocumentWalks, VisitChildrenAndSubtreeInOrder) {
    const TreeCase& c = GetParam();
    TreeBuilder builder;
    std::unique_ptr<CContainer> root = builder.Build(c.tree);
    it_doc_ob children(root.get());
    EXPECT_EQ(Walk(children, builder.names), c.children);
    it_doc_ob_recursive all(root.get());
    EXPECT_EQ(Walk(all, builder.names), c.preorder);
    // First starts over after a finished walk.
    EXPECT_EQ(Walk(all, builder.names), c.preorder);
    EXPECT_EQ(all.CurrentItem(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Trees, DocumentWalks,
                         ::testing::Values(TreeCase{"", "", ""},                 //
                                           TreeCase{"e{}", "e", "e"},            // empty nested container
                                           TreeCase{"a b c", "a b c", "a b c"},  //
                                           TreeCase{"a c1{x c2{} y} b", "a c1 b", "a c1 x c2 y b"},
                                           TreeCase{"c1{c2{c3{leaf}}} last", "c1 last", "c1 c2 c3 leaf last"},
                                           TreeCase{"c1{c2{c3{leaf}}}", "c1", "c1 c2 c3 leaf"}));

TEST(DocumentWalks, NullContainerAndUnstartedWalkHaveNoItems) {
    it_doc_ob none(nullptr);
    none.First();
    EXPECT_TRUE(none.IsDone());
    EXPECT_EQ(none.CurrentItem(), nullptr);
    it_doc_ob_recursive none_recursive(nullptr);
    none_recursive.First();
    EXPECT_TRUE(none_recursive.IsDone());
    CContainer root;
    root.AddChild(new CUG());
    it_doc_ob unstarted(&root);
    EXPECT_TRUE(unstarted.IsDone());
}

// A damaged project can put a container inside itself: it is an item each time it is met,
// but the walk does not enter it again and ends.
TEST(DocumentWalks, ContainerHeldInsideItselfIsNotEnteredAgain) {
    CContainer root;
    auto* loop = new CContainer();
    auto* leaf = new CUG();
    root.AddChild(loop);
    loop->AddChild(leaf);
    loop->AddChild(loop);  // front: loop's children are now {loop, leaf}
    it_doc_ob_recursive it(&root);
    std::vector<CDocOb*> seen;
    for (it.First(); !it.IsDone() && seen.size() < 10; it.Next()) seen.push_back(it.CurrentItem());
    EXPECT_EQ(seen, (std::vector<CDocOb*>{loop, loop, leaf}));
    // Undo the damage so that the tree can be deleted.
    loop->RemoveChild(loop);
    loop->SetParent(&root);
}

// Sources outside a container, the container's outer plugs, its inner IO module, and
// modules inside and outside.
struct DestinationFixture : ::testing::Test {
    void SetUp() override {
        outer.document = &doc;
        inner.document = &doc;
        for (FakeModule* m : {&container, &sources, &outside}) m->SetParent(&outer);
        for (FakeModule* m : {&io, &inside}) m->SetParent(&inner);
        container.other_side = &io;
        io.other_side = &container;
        container.Add(io_pin);
        io.Add(io_pin);
    }
    void TearDown() override {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) delete *it;
    }
    void Join(IPlug* x, IPlug* y) { lines.push_back(new CLine2(x, y)); }
    std::vector<IPlug*> Reached(IPlug* start) {
        std::vector<IPlug*> reached;
        it_plug_destinations it(start);
        for (it.First(); !it.IsDone(); it.Next()) reached.push_back(it.CurrentItem());
        return reached;
    }
    // Joins `from` to the container's free outer plug and answers its inner twin.
    CPlugIO4* ThroughContainer(IPlug* from) {
        auto* free = static_cast<CPlugIO4*>(container.plugs.back());
        Join(from, free);
        return free->GetTwin();
    }

    FakeDocument doc;
    FakeContainer outer;
    FakeContainer inner;
    FakeModule container;
    FakeModule io;
    FakeModule sources;
    FakeModule inside;
    FakeModule outside;
    std::vector<CLine2*> lines;
    InterfaceObject io_pin =
        Pin(u"Spare", DR_IN, DT_AUDIO, pin_flags::containerIo | pin_flags::autoDuplicate);
    InterfaceObject out_audio = Pin(u"Out", DR_OUT, DT_AUDIO);
    InterfaceObject in_audio = Pin(u"In", DR_IN, DT_AUDIO);
};

TEST_F(DestinationFixture, LinesThroughAContainerAreFollowedDepthFirstInLineOrder) {
    IPlug* source = sources.Add(out_audio);
    IPlug* in1 = inside.Add(in_audio);
    IPlug* in2 = inside.Add(in_audio);
    IPlug* direct = outside.Add(in_audio);
    CPlugIO4* twin = ThroughContainer(source);
    ASSERT_NE(twin, nullptr);
    Join(twin, in1);
    Join(twin, in2);
    Join(source, direct);
    EXPECT_EQ(Reached(source), (std::vector<IPlug*>{in1, in2, direct}));
    // Upstream the same way: from inside back out to the source.
    EXPECT_EQ(Reached(in2), (std::vector<IPlug*>{source}));
    EXPECT_EQ(PlugDestinations(source), (std::vector<IPlug*>{in1, in2, direct}));
}

TEST_F(DestinationFixture, IoPlugWithoutTwinOrWithoutLinesYieldsNothingThere) {
    IPlug* source = sources.Add(out_audio);
    IPlug* direct = outside.Add(in_audio);
    CPlugIO4* twin = ThroughContainer(source);  // the twin has no lines inside
    ASSERT_NE(twin, nullptr);
    Join(source, direct);
    EXPECT_EQ(Reached(source), (std::vector<IPlug*>{direct}));
    CPlugIO4::LinkTwins(twin, nullptr);  // now the outer plug has no twin either
    EXPECT_EQ(Reached(source), (std::vector<IPlug*>{direct}));
    EXPECT_TRUE(Reached(outside.Add(in_audio)).empty());  // no lines at all
    it_plug_destinations none(nullptr);
    none.First();
    EXPECT_TRUE(none.IsDone());
}

// A damaged project whose twins lead back into each other: each plug is walked through once,
// the walk ends, and the plug beyond is still reached.
TEST_F(DestinationFixture, TwinsLeadingBackIntoEachOtherEndTheWalk) {
    FakeModule a;
    FakeModule b;
    CPlug4* p1 = a.Add(io_pin);
    CPlug4* p2 = b.Add(io_pin);
    CPlug4* p3 = a.Add(io_pin);
    CPlug4* p4 = b.Add(io_pin);
    IPlug* source = sources.Add(out_audio);
    IPlug* end = outside.Add(in_audio);
    Join(source, p1);
    Join(p2, p3);
    Join(p4, p1);
    Join(p4, end);
    CPlugIO4::LinkTwins(static_cast<CPlugIO4*>(p1), static_cast<CPlugIO4*>(p2));
    CPlugIO4::LinkTwins(static_cast<CPlugIO4*>(p3), static_cast<CPlugIO4*>(p4));
    EXPECT_EQ(Reached(source), (std::vector<IPlug*>{end}));
    for (CLine2* l : lines) delete l;
    lines.clear();
}

// A container input feeding thousands of modules (some by two lines): every plug reached
// comes once, in the order first reached, and the IO plug answers whether it is a GUI pin
// from the first module plug it reaches, on both sides of the container.
TEST_F(DestinationFixture, AnIoPlugFeedingThousandsListsEachPlugOnceInOrder) {
    constexpr int kFanOut = 3000;
    for (const bool gui : {false, true}) {
        const InterfaceObject in_pin = gui ? Pin(u"In", DR_IN, DT_FLOAT, pin_flags::guiPin) : in_audio;
        IPlug* source = sources.Add(gui ? Pin(u"Out", DR_OUT, DT_FLOAT, pin_flags::guiPin) : out_audio);
        CPlugIO4* twin = ThroughContainer(source);
        ASSERT_NE(twin, nullptr);
        std::vector<IPlug*> expected;
        for (int i = 0; i < kFanOut; ++i) {
            IPlug* in = inside.Add(in_pin);
            Join(twin, in);
            if (i % 3 == 0) Join(twin, in);  // a second line to the same plug
            expected.push_back(in);
        }
        Join(twin, expected.front());  // and one more, last
        EXPECT_EQ(PlugDestinations(twin), expected);
        EXPECT_EQ(PlugDestinations(source), expected);
        EXPECT_EQ(twin->IsGuiPin(), gui);
        EXPECT_EQ(twin->GetTwin()->IsGuiPin(), gui) << "the outer plug answers from its source";
        container.Add(io_pin);  // a free outer plug for the next round
    }
}

TEST(InterfaceObjectEmptyList, IsOneSharedEmptyList) {
    const std::vector<CObject*>& a = InterfaceObject::GetEmptyList();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(&a, &InterfaceObject::GetEmptyList());
}

}  // namespace
