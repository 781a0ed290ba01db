// Building the DSP graph: connections and adders, processing order, feedback loops and the
// flattening of nested containers.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "engine/TlException.h"
#include "engine/ug_io_mod.h"
#include "graph_test_modules.h"

using namespace graph_test;

namespace {

// ---- Processing order ----

struct chain_case {
    // Becomes the suffix of the generated test name, so gtest needs it unique in the suite and
    // made only of letters, digits and underscores.
    const char* name;
    // Flags for the middle module alone; the first module shows how a raised order carries on
    // upstream.
    uint32_t middle_flags;
    int32_t first, middle, last;
};

class GraphSortOrder : public ::testing::TestWithParam<chain_case> {};

// Orders count up from the sink. In the plain chain m3 gets 0, m2 gets 0 + 4 and m1 gets 4 + 4 =
// 8. With the raised flag m2 gets 200 more, 204, and m1 builds on that with 208, so a feeder stays
// above what it feeds whatever the flag adds.
TEST_P(GraphSortOrder, ChainGetsOrdersFromTheSink) {
    const chain_case& c = GetParam();
    graph g;
    node* m1 = g.Node({kAudioOut});
    node* m2 = g.Node({kAudioIn, kAudioOut}, c.middle_flags);
    node* m3 = g.Node({kAudioIn});
    graph::Line(m1, 0, m2, 0);
    graph::Line(m2, 1, m3, 0);
    g.root->ComputeSortOrder();
    EXPECT_EQ(m1->sort_order, c.first);
    EXPECT_EQ(m2->sort_order, c.middle);
    EXPECT_EQ(m3->sort_order, c.last);
    // The root container must end up with a valid order of its own, not only its contents.
    EXPECT_GE(g.root->sort_order, 0);
}

INSTANTIATE_TEST_SUITE_P(Chains, GraphSortOrder,
                         ::testing::Values(chain_case{"plain", 0, 8, 4, 0},
                                           chain_case{"raised", ug_base::kRaisedOrder, 208, 204, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the relation between orders instead of exact values, since a module with two receivers
// must stay above both. Here c feeds d and e, and a must clear both b and c, so a ends at least 8
// above d.
TEST(GraphSortOrder, EveryFeederRunsBeforeWhatItFeedsInABranchingGraph) {
    graph g;
    // a -> b -> d, a -> c -> d, c -> e
    node* a = g.Node({kAudioOut});
    // Plug indexes follow the list order, so on b and c index 0 is the input and index 1 the
    // output. The lines below rely on that.
    node* b = g.Node({kAudioIn, kAudioOut});
    node* c = g.Node({kAudioIn, kAudioOut});
    node* d = g.Node({kAudioIn, kAudioIn});
    node* e = g.Node({kAudioIn});
    graph::Line(a, 0, b, 0);
    graph::Line(a, 0, c, 0);
    graph::Line(b, 1, d, 0);
    graph::Line(c, 1, d, 1);
    graph::Line(c, 1, e, 0);
    g.root->ComputeSortOrder();
    const std::pair<ug_base*, ug_base*> edges[] = {{a, b}, {a, c}, {b, d}, {c, d}, {c, e}};
    for (const auto& [from, to] : edges) {
        // The gap test alone would also pass with negative orders, so the receiver's order is
        // checked against 0 as well.
        EXPECT_GE(to->sort_order, 0);
        EXPECT_GE(from->sort_order, to->sort_order + 4);
    }
}

// ---- Feedback loops ----

struct loop_case {
    const char* name;
    int modules;
    // The numbers are indexes into the module list built by the test, not sort orders.
    struct line {
        int from, to, input;  // output 2 of `from` -> input `input` of `to`
    };
    std::vector<line> lines;
    std::set<int> ends;  // the modules the exception must name
};

class GraphFeedback : public ::testing::TestWithParam<loop_case> {};

// Builds identical modules, draws the case's lines and expects the sort to throw. The modules
// named by the exception are turned back into indexes, so a case can state its expected ends as
// plain numbers.
TEST_P(GraphFeedback, LoopRaisesTlExceptionNamingItsEnds) {
    const loop_case& c = GetParam();
    graph g;
    std::vector<node*> m;
    // Two inputs let a chain line and a loop-closing line reach the same module on separate plugs,
    // so no adder has to join the loop. The output therefore sits at index 2.
    for (int i = 0; i < c.modules; ++i) m.push_back(g.Node({kAudioIn, kAudioIn, kAudioOut}));
    for (const auto& l : c.lines) graph::Line(m[l.from], 2, m[l.to], l.input);
    try {
        g.root->ComputeSortOrder();
        FAIL() << "no exception";
    } catch (const TlException& e) {
        EXPECT_EQ(e.Code(), TlException::kFeedbackLoop);
        // A set, because a module feeding itself is both ends at once: self_line gives {0}, not
        // two entries. It also makes the order of the two ends irrelevant.
        std::set<int> named;
        for (int i = 0; i < c.modules; ++i) {
            if (e.ModuleA() == m[i] || e.ModuleB() == m[i]) named.insert(i);
        }
        EXPECT_EQ(named, c.ends);
        // The set comparison can't see a missing end: for self_line one null pointer beside m[0]
        // would still give {0}. Both pointers are therefore checked on their own.
        ASSERT_NE(e.ModuleA(), nullptr);
        ASSERT_NE(e.ModuleB(), nullptr);
    }
}

// In three_modules_after_a_chain the lines run 0, 1, 2, 3 and back to 1, so the expected ends are
// 1 and 3, the two ends of the closing line. Module 0 only leads into the loop and module 2 lies
// within it, and neither may be named. The closing line uses input 1 because input 0 already holds
// the line from module 0. The last case makes sure that a module fed by the loop, but not part of
// it, is not named.
INSTANTIATE_TEST_SUITE_P(
    Loops, GraphFeedback,
    ::testing::Values(
        loop_case{"self_line", 1, {{0, 0, 0}}, {0}},
        loop_case{"two_modules", 2, {{0, 1, 0}, {1, 0, 0}}, {0, 1}},
        loop_case{"three_modules_after_a_chain", 4, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 1, 1}}, {1, 3}},
        loop_case{"loop_with_a_sink_tail", 3, {{0, 1, 0}, {1, 0, 0}, {1, 2, 0}}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The third line finds input 0 of a taken, so the cycle runs from a to b, through the adder and
// back to a. The sort has to follow it through a module the test never created itself. Only the
// exception type is checked, not the ends it names.
TEST(GraphFeedback, AdderInsideALoopIsStillALoop) {
    graph g;
    node* a = g.Node({kAudioIn, kAudioOut});
    node* b = g.Node({kAudioIn, kAudioOut});
    node* outside = g.Node({kAudioOut});
    graph::Line(outside, 0, a, 0);
    graph::Line(a, 1, b, 0);
    graph::Line(b, 1, a, 0);  // merged with the outside line through an adder
    EXPECT_THROW(g.root->ComputeSortOrder(), TlException);
}

// Output 0 of a stays unconnected, so the search has to go on to output 1 to find b. A module
// without outgoing lines gives null, both before a is connected and for b, which has no output.
TEST(GraphFeedback, FirstFedModuleIsNullForASink) {
    graph g;
    node* a = g.Node({kAudioOut, kAudioOut});
    node* b = g.Node({kAudioIn});
    EXPECT_EQ(a->GetFirstFedModule(), nullptr);
    graph::Line(a, 1, b, 0);
    EXPECT_EQ(a->GetFirstFedModule(), b);
    EXPECT_EQ(b->GetFirstFedModule(), nullptr);
}

// ---- Lines that meet at one input ----

TEST(GraphConnect, AudioLinesMeetInOneAdder) {
    // Follows one input through one, two and three lines: a direct connection, then a new adder,
    // then a further input on that same adder.
    graph g;
    node* s1 = g.Node({kAudioOut});
    node* s2 = g.Node({kAudioOut});
    node* s3 = g.Node({kAudioOut});
    node* sink = g.Node({kAudioIn});
    UPlug* in = sink->GetPlug(0);

    graph::Line(s1, 0, sink, 0);
    EXPECT_EQ(Feeder(in), s1);
    EXPECT_TRUE(g.All<ug_adder2>().empty());

    graph::Line(s2, 0, sink, 0);
    auto adders = g.All<ug_adder2>();
    // Stops the test here if there is no adder, because the next line reads the first element.
    ASSERT_EQ(adders.size(), 1u);
    ug_adder2* adder = adders[0];
    // The sink still sees a single connection. The adder has taken over the direct line from s1
    // instead of being added beside it.
    EXPECT_EQ(in->connections.size(), 1u);
    EXPECT_EQ(Feeder(in), adder);
    // The redirect leads from the input to the adder. The third line below is drawn to the sink's
    // plug just as before and must still arrive at the adder.
    EXPECT_EQ(in->redirect, adder->GetPlug(ug_adder2::PN_FIRST_IN));
    ASSERT_EQ(adder->PlugCount(), 3);  // out and two inputs: the new line first, then the old one
    EXPECT_EQ(Feeder(adder->GetPlug(1)), s2);
    EXPECT_EQ(Feeder(adder->GetPlug(2)), s1);
    // The input reads the adder's block.
    EXPECT_EQ(in->GetSampleBlock(), adder->GetPlug(0)->GetSampleBlock());

    // No second adder appears. The new input is appended at index 3, so the adder grows from three
    // plugs to four and the earlier inputs keep their places.
    graph::Line(s3, 0, sink, 0);
    ASSERT_EQ(g.All<ug_adder2>().size(), 1u);
    ASSERT_EQ(adder->PlugCount(), 4);
    EXPECT_EQ(Feeder(adder->GetPlug(3)), s3);
}

// A MIDI input keeps several connections side by side, so all three lines stay on the sink's own
// plug. Both adder types are checked, since either one would mean the lines had been merged.
TEST(GraphConnect, MidiLinesMeetWithoutAdder) {
    graph g;
    node* s1 = g.Node({kMidiOut});
    node* s2 = g.Node({kMidiOut});
    node* s3 = g.Node({kMidiOut});
    node* sink = g.Node({kMidiIn});
    graph::Line(s1, 0, sink, 0);
    graph::Line(s2, 0, sink, 0);
    graph::Line(s3, 0, sink, 0);
    EXPECT_EQ(sink->GetPlug(0)->connections.size(), 3u);
    EXPECT_TRUE(g.All<ug_adder_midi>().empty());
    EXPECT_TRUE(g.All<ug_adder2>().empty());
}

TEST(GraphConnect, SecondValueLineKeepsTheFirst) {
    // Only audio lines can be merged; a second line into a float input is not made.
    graph g;
    node* s1 = g.Node({{DR_OUT, DT_FLOAT}});
    node* s2 = g.Node({{DR_OUT, DT_FLOAT}});
    node* sink = g.Node({{DR_IN, DT_FLOAT}});
    graph::Line(s1, 0, sink, 0);
    graph::Line(s2, 0, sink, 0);
    EXPECT_EQ(sink->GetPlug(0)->connections.size(), 1u);
    EXPECT_EQ(Feeder(sink->GetPlug(0)), s1);
    // The refused line must leave nothing on the source side either, or s2 would still hold a
    // connection that the sink knows nothing about.
    EXPECT_TRUE(s2->GetPlug(0)->connections.empty());
}

// Being audio is not enough for a merge: without an adder type to create, the second line is
// refused and the first stays in place, as with a float input.
TEST(GraphConnect, SecondAudioLineWithoutAdderTypeKeepsTheFirst) {
    graph g(false);  // no adder types at all
    node* s1 = g.Node({kAudioOut});
    node* s2 = g.Node({kAudioOut});
    node* sink = g.Node({kAudioIn});
    graph::Line(s1, 0, sink, 0);
    graph::Line(s2, 0, sink, 0);
    EXPECT_EQ(sink->GetPlug(0)->connections.size(), 1u);
    EXPECT_EQ(Feeder(sink->GetPlug(0)), s1);
}

// ---- Hidden value sources ----

TEST(GraphConnect, UnconnectedInputGetsItsValueFromTheIoModule) {
    graph g;
    node* sink = g.Node({{DR_IN, DT_FLOAT}, {DR_IN, DT_FLOAT}});
    // Plug 1 is set before plug 0, so the values checked below must follow the plug and not the
    // order of the calls.
    sink->GetPlug(1)->SetValueFromText(u"2.5");
    sink->GetPlug(0)->SetValueFromText(u"1.5");
    auto io = g.All<ug_io_mod>();
    ASSERT_EQ(io.size(), 1u);  // one IO module holds both sources
    EXPECT_EQ(Feeder(sink->GetPlug(0)), io[0]);
    EXPECT_EQ(Feeder(sink->GetPlug(1)), io[0]);
    // One plug for each value: two hidden values give two plugs on the shared module.
    EXPECT_EQ(io[0]->PlugCount(), 2);
    EXPECT_FLOAT_EQ(sink->GetPlug(0)->FloatValue(), 1.5f);
    EXPECT_FLOAT_EQ(sink->GetPlug(1)->FloatValue(), 2.5f);
    // The mask picks out the two flags, so both must be set while other flags may have any value.
    EXPECT_EQ(io[0]->flags & (ug_base::kIoModule | ug_base::kPolyphonyBarrier),
              ug_base::kIoModule | ug_base::kPolyphonyBarrier);
}

// ---- Containers ----

// A container pin pair: `inner` is fed from inside, `outer` feeds the outside.
std::pair<UPlug*, UPlug*> OutputPin(ug_container* c) {
    UPlug* inner = UPlug::ConstructDynamic(c, UPlug::DR_IN, UPlug::DT_AUDIO);
    UPlug* outer = UPlug::ConstructDynamic(c, UPlug::DR_OUT, UPlug::DT_AUDIO);
    c->AddPlug(inner);
    c->AddPlug(outer);
    inner->AllocateStorage();
    outer->AllocateStorage();
    // The twin pointers join the two halves of the pin in both directions. They are the only link
    // between the inside and the outside, as no line runs from one half to the other.
    inner->twin = outer;
    outer->twin = inner;
    return {inner, outer};
}

// The signal passes two container borders: osc to inner_in, inner_out to outer_in, outer_out to
// the sink. After the build one direct line from osc to the sink must replace all three.
TEST(GraphContainers, NestedContainersAreFlattenedInsideOut) {
    graph g;
    auto* outer = g.Add(new ug_container());
    auto* inner = g.Add(new ug_container(), outer);
    node* osc = g.Node({kAudioOut}, 0, inner);
    node* sink = g.Node({kAudioIn});
    auto [inner_in, inner_out] = OutputPin(inner);
    auto [outer_in, outer_out] = OutputPin(outer);
    ConnectPlugs(osc->GetPlug(0), inner_in);
    ConnectPlugs(inner_out, outer_in);
    ConnectPlugs(outer_out, sink->GetPlug(0));

    g.Build();
    EXPECT_EQ(Feeder(sink->GetPlug(0)), osc);
    // Exactly one connection, so no leftover line to a container pin remains beside the direct
    // one.
    EXPECT_EQ(osc->GetPlug(0)->connections.size(), 1u);
    for (UPlug* p : {inner_in, inner_out, outer_in, outer_out}) EXPECT_FALSE(p->IsConnected());
    // Contents are ordered with everything else.
    EXPECT_GT(osc->sort_order, sink->sort_order);
    // Flattening rewires the lines but leaves membership alone: osc still belongs to the inner
    // container.
    EXPECT_EQ(osc->GetParentContainer(), inner);
}

// The reverse direction with a fan-out: one line enters the container and two leave the pin
// inside, so the build has to turn the single outside line into one line for each receiver.
TEST(GraphContainers, ContainerInputReachesEveryInsideReceiver) {
    graph g;
    auto* c = g.Add(new ug_container());
    node* src = g.Node({kAudioOut});
    node* a = g.Node({kAudioIn}, 0, c);
    node* b = g.Node({kAudioIn}, 0, c);
    // An input pin: `outer` (input side, fed from outside), `inner` (output side, feeds inside).
    UPlug* outer = UPlug::ConstructDynamic(c, UPlug::DR_IN, UPlug::DT_AUDIO);
    UPlug* inner = UPlug::ConstructDynamic(c, UPlug::DR_OUT, UPlug::DT_AUDIO);
    c->AddPlug(outer);
    c->AddPlug(inner);
    outer->AllocateStorage();
    inner->AllocateStorage();
    outer->twin = inner;
    inner->twin = outer;
    ConnectPlugs(src->GetPlug(0), outer);
    ConnectPlugs(inner, a->GetPlug(0));
    ConnectPlugs(inner, b->GetPlug(0));
    g.Build();
    EXPECT_EQ(Feeder(a->GetPlug(0)), src);
    EXPECT_EQ(Feeder(b->GetPlug(0)), src);
    // Both halves must be free of lines, the one fed from outside as well as the one that fed a
    // and b.
    EXPECT_FALSE(outer->IsConnected());
    EXPECT_FALSE(inner->IsConnected());
}

}  // namespace
