// Container IO plugs and the connection rules.

#include <gtest/gtest.h>

#include "document/CLine2.h"
#include "document/ConnectionRules.h"
#include "tests/document/document_test_support.h"

namespace {

// Checks how paired plugs on the two sides of a container boundary behave, and what CanConnect
// answers for two plugs. The fixture puts one module in the outer container and its counterpart in
// the inner one, points each at the other through other_side, and gives both a free IO plug. Those
// two plugs become twins only when one gets its first line, so a test takes container.plugs[0],
// calls Join, and only then asks for GetTwin. The rule tests need none of this: they build plugs
// on a single module and compare both the answer and the exact message.
struct IoFixture : JoinedLinesFixture {
    void SetUp() override {
        outer.document = &doc;
        inner.document = &doc;
        container.SetParent(&outer);
        io.SetParent(&inner);
        container.other_side = &io;
        io.other_side = &container;
        container.Add(io_pin);
        io.Add(io_pin);
        sources.SetParent(&outer);
    }
    // Declared before the containers and modules, so it is destroyed after them.
    FakeDocument doc;
    FakeContainer outer;  // holds the container module
    FakeContainer inner;  // holds the IO module
    FakeModule container;
    FakeModule io;
    FakeModule sources;
    // Both sides use this one description, so a joined plug that reports another direction,
    // datatype or name has it from its own fields.
    InterfaceObject io_pin =
        Pin(u"Spare", DR_IN, DT_AUDIO, pin_flags::containerIo | pin_flags::autoDuplicate);
    InterfaceObject out_float = Pin(u"Cutoff", DR_OUT, DT_FLOAT);
    // The default of 4 is what the twin must report once a free IO plug is joined to this input.
    InterfaceObject in_float = Pin(u"Pitch", DR_IN, DT_FLOAT, 0, u"4");
};

// The free plug takes the role opposite to the plug it is joined to, and its twin takes the
// opposite of that: output Cutoff, outer input, inner output. Datatype and name come from Cutoff
// on both sides.
TEST_F(IoFixture, FreePlugJoinedToAnOutputPairsWithItsTwin) {
    auto* free = static_cast<CPlugIO4*>(container.plugs[0]);
    Join(sources.Add(out_float), free);
    CPlugIO4* twin = free->GetTwin();
    ASSERT_NE(twin, nullptr);
    // The twin is the free plug the IO module already had, not a newly added one.
    EXPECT_EQ(twin, io.plugs[0]);
    EXPECT_EQ(twin->GetTwin(), free);
    EXPECT_EQ(free->GetDirection(), DR_IN);
    EXPECT_EQ(twin->GetDirection(), DR_OUT);
    EXPECT_EQ(free->GetDatatype(), DT_FLOAT);
    EXPECT_EQ(twin->GetDatatype(), DT_FLOAT);
    EXPECT_EQ(free->GetName(), u"Cutoff");
    EXPECT_EQ(twin->GetName(), u"Cutoff");
    // Joining used up the free plug on each side, so each side must have gained one new spare: 1 +
    // 1 = 2.
    ASSERT_EQ(container.plugs.size(), 2u);
    ASSERT_EQ(io.plugs.size(), 2u);
    EXPECT_TRUE(container.plugs[1]->IsSpare());
    EXPECT_TRUE(io.plugs[1]->IsSpare());
}

// Once joined, an IO plug answers from its own direction and datatype, not from the shared
// container-IO description (an audio input).
TEST_F(IoFixture, JoinedPlugAnswersFromItsOwnDirectionAndDatatype) {
    auto* free = static_cast<CPlugIO4*>(container.plugs[0]);
    Join(sources.Add(out_float), free);
    CPlugIO4* twin = free->GetTwin();
    ASSERT_NE(twin, nullptr);
    // Read as the shared audio input, the first plug would take more lines; as a float input that
    // has its line it must refuse. Its value stays editable even while it is connected.
    struct row {
        const char* what;
        IPlug* plug;
        bool another_line, editable;
    } rows[] = {
        {"float input with its line", free, false, true},
        {"float output twin", twin, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.plug->AcceptsAnotherLine(), r.another_line);
        EXPECT_EQ(r.plug->IsValueEditable(), r.editable);
    }
    // An output has no document value to take (the twin has no line of its own).
    EXPECT_FALSE(twin->TakesDocumentValue());
}

TEST_F(IoFixture, FreePlugJoinedToAnInputBecomesAnOutputAndTwinTakesTheValue) {
    auto* free = static_cast<CPlugIO4*>(container.plugs[0]);
    IPlug* target = sources.Add(in_float);
    Join(free, target);
    CPlugIO4* twin = free->GetTwin();
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(free->GetDirection(), DR_OUT);
    EXPECT_EQ(twin->GetDirection(), DR_IN);
    EXPECT_EQ(twin->GetValueText(), u"4");
}

TEST_F(IoFixture, EventsAndEndsPassThroughTheTwin) {
    auto* outer_plug = static_cast<CPlugIO4*>(container.plugs[0]);
    IPlug* source = sources.Add(out_float);
    Join(source, outer_plug);  // outer input, inner twin output
    CPlugIO4* twin = outer_plug->GetTwin();
    FakeModule inside;
    inside.SetParent(&inner);
    IPlug* consumer = inside.Add(in_float);
    Join(twin, consumer);
    // The twin is an output, so its upstream side lies across the boundary: the event passes to
    // the outer plug and along its line to the source, whose module records it.
    twin->PropagateUpstream(twin, doc_notify::plug_value);
    ASSERT_EQ(sources.events.size(), 1u);
    EXPECT_EQ(sources.events[0].first, source);
    // The twin is itself an output, yet it is not the answer: a paired IO plug is passed through
    // until a module's plug is found.
    EXPECT_EQ(twin->EndByDirection(DR_OUT), source);
    EXPECT_EQ(outer_plug->EndByDirection(DR_IN), consumer);
    // The module inside is local and is destroyed before the fixture's members, so the lines go
    // first, and the cleared list keeps no pointer to a deleted line.
    for (CLine2* l : lines) delete l;
    lines.clear();
}

TEST_F(IoFixture, RemovingAnIoPlugRemovesItsTwinAndTellsTheOtherContainer) {
    auto* free = static_cast<CPlugIO4*>(container.plugs[0]);
    Join(sources.Add(out_float), free);
    CodeRecorder inner_clients;
    // Registered after the join, so the notifications counted below come from the removal alone.
    inner.AddClient(&inner_clients);
    delete lines.back();  // the IO plug may now go, and takes its twin along
    lines.clear();
    EXPECT_EQ(container.plugs.size(), 1u);
    EXPECT_EQ(io.plugs.size(), 1u);
    EXPECT_GE(inner_clients.Count(doc_notify::child_changed), 1);
    // The recorder is local while inner lives on, so it must be unregistered before the test ends.
    inner.RemoveClient(&inner_clients);
}

// Without a join there is no twin. DR_OUT and DT_MIDI both differ from io_pin, which shows that
// the plug's own fields answer.
TEST_F(IoFixture, IoPlugWithoutTwinAnswersItsOwnFieldsAndPassesNothing) {
    auto* lone = static_cast<CPlugIO4*>(container.plugs[0]);
    lone->SetDirection(DR_OUT);
    lone->SetDatatype(DT_MIDI);
    EXPECT_EQ(lone->GetDirection(), DR_OUT);
    EXPECT_EQ(lone->GetDatatype(), DT_MIDI);
    lone->PropagateUpstream(lone, doc_notify::plug_value);
    EXPECT_TRUE(container.events.empty());
    // Even though the plug's own direction is DR_OUT, it does not count as an end, and with no
    // twin there is nowhere to go on to.
    EXPECT_EQ(lone->EndByDirection(DR_OUT), nullptr);
}

// ---- Connection rules ----

struct RuleCase {
    // Becomes the test's name suffix, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    int a_dir, a_type;
    uint32_t a_flags;
    int b_dir, b_type;
    uint32_t b_flags;
    bool connect_a_first;  // A already feeds/gets one line from a helper plug
    bool connect_b_first;
    const char16_t* message;  // null: allowed
};

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, GiveTheExpectedAnswer) {
    const RuleCase& c = GetParam();
    FakeModule m;
    // The lists matter only to the enum rows: A has two entries and B has three, so their counts
    // differ.
    InterfaceObject pa = Pin(u"A", c.a_dir, c.a_type, c.a_flags, u"", u"x=0,y=1");
    InterfaceObject pb = Pin(u"B", c.b_dir, c.b_type, c.b_flags, u"", u"p=0,q=1,r=2");
    // Each helper has the direction opposite to the plug it serves. Both have two-entry lists, and
    // helper_in's is the same as A's, so joining A first in the enum rows makes a matching pair.
    InterfaceObject helper_out = Pin(u"H", DR_OUT, c.b_type, 0, u"", u"p=0,q=1");
    InterfaceObject helper_in = Pin(u"H", DR_IN, c.a_type, 0, u"", u"x=0,y=1");
    IPlug* a = m.Add(pa);
    IPlug* b = m.Add(pb);
    std::vector<CLine2*> made;
    if (c.connect_a_first)
        made.push_back(new CLine2(a, c.a_dir == DR_OUT ? m.Add(helper_in) : m.Add(helper_out)));
    if (c.connect_b_first)
        made.push_back(new CLine2(b, c.b_dir == DR_OUT ? m.Add(helper_in) : m.Add(helper_out)));
    // Starts non-empty so that an allowed connection has to clear it.
    std::u16string message = u"stale";
    const bool allowed = CanConnect(a, b, message);
    if (c.message == nullptr) {
        EXPECT_TRUE(allowed);
        EXPECT_TRUE(message.empty());
    } else {
        EXPECT_FALSE(allowed);
        EXPECT_EQ(message, c.message);
    }
    for (CLine2* l : made) delete l;
}

constexpr uint32_t kGui = pin_flags::guiPin;
// Compared character for character, punctuation included.
const char16_t* const kDirection =
    u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = Outputs";

// Argument order does not affect whether a pair may join, but it can change the message: a float
// input that already has its line is refused with "only one input" as B and "only one output" as
// A. An audio input takes a second line. The last two rows differ only in B's acceptsAnyList flag,
// which lets a three-entry list join where it is otherwise refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rules,
    ::testing::Values(
        RuleCase{"OutToIn", DR_OUT, DT_FLOAT, 0, DR_IN, DT_FLOAT, 0, false, false, nullptr},
        RuleCase{"InToOut", DR_IN, DT_FLOAT, 0, DR_OUT, DT_FLOAT, 0, false, false, nullptr},
        RuleCase{"SameDirection", DR_OUT, DT_FLOAT, 0, DR_OUT, DT_FLOAT, 0, false, false, kDirection},
        RuleCase{"FloatToInt", DR_OUT, DT_FLOAT, 0, DR_IN, DT_INT, 0, false, false,
                 u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)"},
        RuleCase{"AudioToGui", DR_OUT, DT_AUDIO, 0, DR_IN, DT_AUDIO, kGui, false, false,
                 u"Can't connect different plug types (GUI->DSP)"},
        RuleCase{"SecondIntoFloatAsB", DR_OUT, DT_FLOAT, 0, DR_IN, DT_FLOAT, 0, false, true,
                 u"This type of plug accepts only one input"},
        RuleCase{"SecondIntoFloatAsA", DR_IN, DT_FLOAT, 0, DR_OUT, DT_FLOAT, 0, true, false,
                 u"This type of plug accepts only one output"},
        RuleCase{"SecondIntoAudio", DR_OUT, DT_AUDIO, 0, DR_IN, DT_AUDIO, 0, false, true, nullptr},
        RuleCase{"EnumDifferentCount", DR_OUT, DT_ENUM, 0, DR_IN, DT_ENUM, 0, true, false,
                 u"These plug's lists are not compatible"},
        RuleCase{"EnumAcceptsAnyList", DR_OUT, DT_ENUM, 0, DR_IN, DT_ENUM, pin_flags::acceptsAnyList, true,
                 false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty message does not mean the pair is allowed: a plug against itself is refused with the
// message cleared, so callers must test the returned value. The pair is audio because an audio
// input accepts further lines, which leaves the existing line between the two as the reason for
// the second refusal.
TEST(RulesExtra, SelfIsRefusedWithoutMessageAndJoinedPairsLast) {
    FakeModule m;
    InterfaceObject po = Pin(u"O", DR_OUT, DT_AUDIO);
    InterfaceObject pi = Pin(u"I", DR_IN, DT_AUDIO);
    IPlug* o = m.Add(po);
    IPlug* i = m.Add(pi);
    std::u16string message = u"x";
    EXPECT_FALSE(CanConnect(o, o, message));
    EXPECT_TRUE(message.empty());
    auto* line = new CLine2(o, i);
    EXPECT_FALSE(CanConnect(o, i, message));
    EXPECT_EQ(message, u"These two plugs are already connected");
    delete line;
}

// Entry names do not count: a=0,b=1 and c=0,d=1 hold the same values, so the output may feed both
// inputs.
TEST(RulesExtra, EnumListsWithSameValuesUnderOtherNamesJoin) {
    FakeModule m;
    InterfaceObject po = Pin(u"O", DR_OUT, DT_ENUM, 0, u"", u"a=0,b=1");
    InterfaceObject pi1 = Pin(u"I", DR_IN, DT_ENUM, 0, u"", u"a=0,b=1");
    InterfaceObject pi2 = Pin(u"J", DR_IN, DT_ENUM, 0, u"", u"c=0,d=1");
    IPlug* o = m.Add(po);
    auto* line = new CLine2(o, m.Add(pi1));
    std::u16string message;
    // The text after the check is built only on failure, and shows which rule refused.
    EXPECT_TRUE(CanConnect(o, m.Add(pi2), message)) << std::string(message.begin(), message.end());
    delete line;
}

// Both plugs are declared as outputs and their datatypes differ, so either difference would refuse
// an ordinary pair. A free IO plug takes its direction and datatype from what it is joined to, so
// its declared ones must not count.
TEST(RulesExtra, FreeContainerPlugSkipsTypeChecks) {
    FakeModule m;
    InterfaceObject po = Pin(u"O", DR_OUT, DT_FLOAT);
    InterfaceObject pio = Pin(u"IO", DR_OUT, DT_AUDIO, pin_flags::containerIo | pin_flags::autoDuplicate);
    std::u16string message;
    EXPECT_TRUE(CanConnect(m.Add(po), m.Add(pio), message));
}

}  // namespace

namespace {

// A damaged project can join plugs so that event walks branch and meet again many times
// over (here: two lines between each pair of neighbouring inputs, forty deep). A walk must
// pass each plug once, or it takes 2^40 steps and the load hangs.
TEST_F(IoFixture, BranchingWalkThroughDamagedLinesVisitsEachPlugOnce) {
    FakeModule chain;
    chain.SetParent(&outer);
    std::vector<IPlug*> plugs;
    // 41 plugs make 40 neighbouring pairs and, at two lines a pair, 80 lines.
    for (int i = 0; i < 41; ++i) plugs.push_back(chain.Add(in_float));
    for (int i = 0; i + 1 < 41; ++i) {
        Join(plugs[i + 1], plugs[i]);
        Join(plugs[i + 1], plugs[i]);
    }
    // Each line's first end is taken as its input, so the walk runs from plug 40 to plug 0.
    plugs[40]->PropagateUpstream(plugs[40], doc_notify::plug_value);
    // The same lines walked the other way, from plug 0 up to plug 40, double at each step too, so
    // this direction needs its own guard against repeats.
    plugs[0]->PropagateDownstream(plugs[0], doc_notify::plug_value);
    SUCCEED();  // reaching this line at all is the test
}

}  // namespace
