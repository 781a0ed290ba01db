// Document plugs and lines: spare duplication, renaming, event propagation, line order and
// removal, ends by direction.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "document/CLine2.h"
#include "document/CPlug2.h"
#include "document/CPlug4.h"
#include "document/CPlugIO4.h"
#include "tests/document/document_test_support.h"

namespace {

struct PlugFixture : JoinedLinesFixture {
    void SetUp() override {
        container.document = &doc;
        a.SetParent(&container);
        b.SetParent(&container);
    }
    FakeDocument doc;
    FakeContainer container;
    FakeModule a;
    FakeModule b;
    InterfaceObject out_float = Pin(u"Out", DR_OUT, DT_FLOAT);
    InterfaceObject in_float = Pin(u"In", DR_IN, DT_FLOAT);
    InterfaceObject audio_in = Pin(u"In", DR_IN, DT_AUDIO);
    InterfaceObject audio_out = Pin(u"Out", DR_OUT, DT_AUDIO);
    InterfaceObject spare_in =
        Pin(u"Spare", DR_IN, DT_AUDIO, pin_flags::autoDuplicate | pin_flags::autoRename);
};

TEST_F(PlugFixture, FirstLineOnASpareAddsExactlyOneSpareSecondNone) {
    IPlug* src = a.Add(out_float);
    IPlug* src2 = a.Add(out_float);
    IPlug* spare = b.Add(spare_in);
    ASSERT_TRUE(spare->IsSpare());
    Join(src, spare);
    EXPECT_EQ(b.plugs.size(), 2u);
    EXPECT_FALSE(spare->IsSpare());
    EXPECT_TRUE(b.plugs.back()->IsSpare());
    EXPECT_EQ(spare->GetName(), u"Out");             // autoRename takes the far end's name
    EXPECT_EQ(b.plugs.back()->GetName(), u"Spare");  // the new spare keeps the pin's
    Join(src2, spare);
    EXPECT_EQ(b.plugs.size(), 2u);
    EXPECT_EQ(spare->GetName(), u"Out");
}

// A plug keeps its first two lines in itself and moves them to a heap list on the third: in
// either form the lines stay in the order they were made, through deletions anywhere.
TEST_F(PlugFixture, LinesStayInOrderThroughDeletionsWithFewOrManyLines) {
    struct Case {
        int made;
        std::vector<int> deleted;  // by the order they were made
    };
    const Case cases[] = {
        {1, {0}},       {2, {0}},          {2, {1}},       {2, {0, 1}},
        {3, {1}},       {4, {0, 3}},       {5, {2, 0, 4}}, {5, {0, 1, 2, 3, 4}},
        {3, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.made << " lines");
        FakeModule source_module, sink_module;
        source_module.SetParent(&container);
        sink_module.SetParent(&container);
        IPlug* src = source_module.Add(audio_out);
        std::vector<IPlug*> sinks;
        std::vector<CLine2*> made;
        for (int i = 0; i < c.made; ++i) {
            sinks.push_back(sink_module.Add(audio_in));
            made.push_back(new CLine2(src, sinks.back()));
        }
        std::vector<int> left;
        for (int i = 0; i < c.made; ++i) left.push_back(i);
        for (int d : c.deleted) {
            delete made[static_cast<std::size_t>(d)];
            left.erase(std::find(left.begin(), left.end(), d));
            EXPECT_EQ(sinks[static_cast<std::size_t>(d)]->GetLineCount(), 0);
            ASSERT_EQ(src->GetLineCount(), static_cast<int32_t>(left.size()));
            const std::span<CLine2* const> lines = src->GetLines();
            for (std::size_t k = 0; k < left.size(); ++k)
                EXPECT_EQ(lines[k], made[static_cast<std::size_t>(left[k])]) << "place " << k;
            EXPECT_EQ(src->GetFirstLineOtherEnd(), left.empty() ? nullptr : sinks[static_cast<std::size_t>(left[0])]);
        }
        for (int i : left) delete made[static_cast<std::size_t>(i)];
        EXPECT_EQ(src->GetLineCount(), 0);
    }
}

TEST_F(PlugFixture, LineOrdersItsEnds) {
    struct Case {
        int first_dir, second_dir;
        bool first_is_output;
    };
    // Two outputs: the second is the output end (the first is taken only when the second is
    // not an output).
    const Case cases[] = {
        {DR_IN, DR_OUT, false}, {DR_OUT, DR_IN, true}, {DR_IN, DR_IN, false}, {DR_OUT, DR_OUT, false}};
    for (const Case& c : cases) {
        InterfaceObject p1 = Pin(u"P1", c.first_dir, DT_AUDIO);
        InterfaceObject p2 = Pin(u"P2", c.second_dir, DT_AUDIO);
        FakeModule m;
        IPlug* x = m.Add(p1);
        IPlug* y = m.Add(p2);
        auto* line = new CLine2(x, y);
        EXPECT_EQ(line->GetOutputEnd(), c.first_is_output ? x : y);
        EXPECT_EQ(line->GetInputEnd(), c.first_is_output ? y : x);
        EXPECT_EQ(x->GetLineCount(), 1);
        EXPECT_EQ(y->GetLineCount(), 1);
        delete line;
        EXPECT_EQ(x->GetLineCount(), 0);
    }
}

// Records, at each OnLineRemoved, how many lines both plugs still list.
struct WatchingModule : FakeModule {
    void OnPlugLineRemoved(IPlug*) override {
        int total = 0;
        for (IPlug* p : *watched) total += p->GetLineCount();
        seen.push_back(total);
    }
    std::vector<IPlug*>* watched = nullptr;
    std::vector<int> seen;
};

TEST_F(PlugFixture, DeletedLineLeavesBothListsBeforeEitherHearsOnLineRemoved) {
    WatchingModule m;
    std::vector<IPlug*> both;
    m.watched = &both;
    IPlug* x = m.Add(out_float);
    IPlug* y = m.Add(in_float);
    both = {x, y};
    delete new CLine2(x, y);
    EXPECT_EQ(m.seen, (std::vector<int>{0, 0}));
}

TEST_F(PlugFixture, LineInAContainerIsDeletedWithItsPlugAndUnregistered) {
    IPlug* x = a.Add(out_float);
    IPlug* y = b.Add(in_float);
    auto* line = new CLine2(x, y);
    line->SetParent(&container);
    doc.handles.RegisterWithNewHandle(line);
    const int32_t handle = line->GetHandle();
    a.RemovePlug(x);  // its destruction deletes the line
    EXPECT_EQ(y->GetLineCount(), 0);
    EXPECT_EQ(doc.handles.Find(handle), nullptr);
    EXPECT_FALSE(container.removed.empty());
}

TEST_F(PlugFixture, UpstreamFromAnInputReachesEveryFeedingOwner) {
    FakeModule c;
    IPlug* o1 = a.Add(audio_out);
    IPlug* o2 = c.Add(audio_out);
    IPlug* in = b.Add(audio_in);
    Join(o1, in);
    Join(o2, in);
    in->PropagateUpstream(in, doc_notify::plug_value);
    ASSERT_EQ(a.events.size(), 1u);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_TRUE(b.events.empty());
    o1->PropagateUpstream(o1, doc_notify::plug_value);
    EXPECT_EQ(a.events.size(), 2u);
    EXPECT_TRUE(b.events.empty());
}

TEST_F(PlugFixture, EndByDirectionFollowsFirstLinesAndStopsOnLoops) {
    IPlug* out = a.Add(out_float);
    IPlug* in = b.Add(in_float);
    Join(out, in);
    EXPECT_EQ(in->EndByDirection(DR_OUT), out);
    EXPECT_EQ(out->EndByDirection(DR_OUT), out);
    // Two inputs joined to each other (only a damaged project does that): no answer, no hang.
    IPlug* i1 = a.Add(in_float);
    IPlug* i2 = b.Add(in_float);
    Join(i1, i2);
    EXPECT_EQ(i1->EndByDirection(DR_OUT), nullptr);
}

TEST_F(PlugFixture, PlugGoingAwayTellsClientsCode8) {
    IPlug* p = a.Add(in_float);
    CodeRecorder rec;
    p->GetNotifier()->AddClient(&rec);
    a.RemovePlug(p);
    EXPECT_EQ(rec.Count(doc_notify::going_away), 1);
}

}  // namespace

namespace {

TEST(Line, HighlightNotifiesAndViewRectIsStructureOnly) {
    CLine2 line;
    CodeRecorder rec;
    line.AddClient(&rec);
    line.Highlight();
    EXPECT_TRUE(line.IsHighlighted());
    EXPECT_EQ(rec.codes, (std::vector<int32_t>{doc_notify::rect_changed, doc_notify::highlighted}));
    line.SetViewRect(view_kind::panel, DocRect{1, 2, 3, 4});
    DocRect r;
    line.GetViewRect(r, view_kind::structure);
    EXPECT_EQ(r, (DocRect{1, 2, 3, 4}));
    line.GetViewRect(r, view_kind::panel);
    EXPECT_EQ(r, DocRect{});
    EXPECT_EQ(line.GetTitle(), u"Line");
    EXPECT_EQ(rec.codes.size(), 2u);  // storing a rectangle tells nobody
    line.RemoveClient(&rec);
}

}  // namespace

namespace {

// Every kind of document plug answers as a CPlug4 exactly when it is one (or made from one).
TEST(PlugKinds, AsPlug4TellsEachKind) {
    CPlug4 plain;
    CPlugIO4 io;
    CPlugSdk2Dynamic sdk2;
    CPlug2 old;
    EXPECT_EQ(AsPlug4(&plain), &plain);
    EXPECT_EQ(AsPlug4(static_cast<IPlug*>(&sdk2)), static_cast<CPlug4*>(&sdk2));
    EXPECT_EQ(AsPlug4(static_cast<IPlug*>(&io)), static_cast<CPlug4*>(&io));
    EXPECT_EQ(AsPlug4(&old), nullptr);
    EXPECT_EQ(AsPlug4(nullptr), nullptr);
}

}  // namespace
