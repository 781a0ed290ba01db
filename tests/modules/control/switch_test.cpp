// "Switch (1->Many)" and "Switch (Many->1)": the choice of plug, immediate switching, and the
// silence left on an output that loses the selection.

#include <gtest/gtest.h>

#include "modules/control/ug_switch.h"
#include "modules/control/ug_switch2.h"
#include "support/TestGraph.h"

namespace {

// Gives every sample its own value, so a sink's sample shows which input sample reached it. The +
// 1 keeps sample 0 at 0.001 rather than 0, which would look like silence.
float Ramp(int64_t t) {
    return 0.001f * static_cast<float>(t + 1);
}

// Plugs of the auto-duplicating side, as the document's connections make them.
void AddSparePlugs(ug_base* m, int32_t direction, int32_t count) {
    // Must run before the tests connect or read these plugs, since they reach them by index from
    // the first output or input.
    for (int32_t i = 0; i < count; ++i) {
        UPlug* p = UPlug::ConstructDynamic(m, direction, UPlug::DT_AUDIO);
        m->AddPlug(p);
        p->AllocateStorage();
    }
}

// The value written to the choice pin and the zero-based output expected once it is clamped.
struct choice_case {
    int16_t choice;
    int32_t output;
};

class SwitchOneToMany : public ::testing::TestWithParam<choice_case> {};

// Three connected outputs and the spare: four output plugs.
TEST_P(SwitchOneToMany, RoutesTheInputToTheClampedChoice) {
    const choice_case c = GetParam();
    TestGraph g(64);
    auto* sw = g.Add(static_cast<ug_switch*>(ug_switch::CreateInstance()));
    AddSparePlugs(sw, UPlug::DR_OUT, 4);
    g.Stream(sw, ug_switch::PN_INPUT, Ramp);
    test_sink* sinks[3];
    // Only outputs 0 to 2 get a sink; the fourth plug stays unconnected as the spare.
    for (int32_t i = 0; i < 3; ++i) sinks[i] = g.Sink(sw, ug_switch::PN_FIRST_OUTPUT + i);
    g.SetPin(sw, ug_switch::PN_CHOICE, 0, c.choice);
    g.Start();
    g.Run(4);
    EXPECT_EQ(sw->SelectedOutput(), c.output);
    for (int32_t i = 0; i < 3; ++i) {
        // With choice 3 or 7 no sink matches, so all three must be silent. Sample 200 lies in the
        // fourth block of 64 (192 to 255), the last one run.
        const float want = i == c.output ? Ramp(200) : 0.0f;
        EXPECT_EQ(sinks[i]->samples[200], want) << "output " << i;
    }
    if (c.output == 3) {
        // No sink records the spare, so its own buffer is read, which holds just the latest block.
        // After four blocks the clock is at 256, so index 10 is sample 192 + 10 = 202.
        const float* spare = sw->GetPlug(ug_switch::PN_FIRST_OUTPUT + 3)->GetSamples();
        EXPECT_EQ(spare[10], Ramp(g.Clock() - 64 + 10));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchOneToMany,
                         ::testing::Values(choice_case{0, 0}, choice_case{1, 1}, choice_case{2, 2},
                                           choice_case{3, 3}, choice_case{7, 3}, choice_case{-2, 0}));

TEST(SwitchOneToMany, MovingTheChoiceZeroesTheOldOutputFromThatSample) {
    TestGraph g(64);
    auto* sw = g.Add(static_cast<ug_switch*>(ug_switch::CreateInstance()));
    AddSparePlugs(sw, UPlug::DR_OUT, 3);
    g.Stream(sw, ug_switch::PN_INPUT, Ramp);
    test_sink* out0 = g.Sink(sw, ug_switch::PN_FIRST_OUTPUT);
    test_sink* out1 = g.Sink(sw, ug_switch::PN_FIRST_OUTPUT + 1);
    g.SetPin(sw, ug_switch::PN_CHOICE, 0, int16_t{0});
    // Sample 100 is 36 samples into the second block (64 to 127), so the switch has to happen
    // inside a block, not at its edge.
    g.SetPin(sw, ug_switch::PN_CHOICE, 100, int16_t{1});
    g.Start();
    g.Run(6);
    EXPECT_EQ(out0->samples[99], Ramp(99));
    EXPECT_EQ(out0->samples[100], 0.0f);
    // Three blocks after the change, this shows that the silence lasts and no old ramp values come
    // back.
    EXPECT_EQ(out0->samples[300], 0.0f);
    EXPECT_EQ(out1->samples[99], 0.0f);
    EXPECT_EQ(out1->samples[100], Ramp(100));
    EXPECT_EQ(out1->samples[300], Ramp(300));
    ASSERT_FALSE(out0->states.empty());
    // The last state sent on the old output carries the sample of the change, and no later one
    // follows.
    EXPECT_EQ(out0->states.back().time, 100);
    EXPECT_EQ(out0->states.back().state, ST_STATIC);
}

TEST(SwitchOneToMany, StaticInputIsCopiedForASubBlockThenTheSwitchSleeps) {
    TestGraph g(64);
    auto* sw = g.Add(static_cast<ug_switch*>(ug_switch::CreateInstance()));
    AddSparePlugs(sw, UPlug::DR_OUT, 2);
    g.Static(sw, ug_switch::PN_INPUT, 0.25f);
    test_sink* out = g.Sink(sw, ug_switch::PN_FIRST_OUTPUT);
    g.Start();
    g.Run(4);
    EXPECT_EQ(out->samples[200], 0.25f);
    EXPECT_FALSE(g.InRunList(sw));
}

TEST(SwitchManyToOne, CarriesTheChosenInputAndFollowsOnlyItsState) {
    TestGraph g(64);
    auto* sw = g.Add(static_cast<ug_switch2*>(ug_switch2::CreateInstance()));
    AddSparePlugs(sw, UPlug::DR_IN, 3);  // two connected inputs and the spare
    // Input 0 is not the chosen one; its change to static at 150 is there to show that it does not
    // reach the output.
    g.Stream(sw, ug_switch2::PN_FIRST_INPUT, [](int64_t) { return 0.5f; })->StaticAt(150, 0.75f);
    g.Stream(sw, ug_switch2::PN_FIRST_INPUT + 1, Ramp);
    test_sink* out = g.Sink(sw, ug_switch2::PN_OUTPUT);
    g.SetPin(sw, ug_switch2::PN_CHOICE, 0, int16_t{1});
    g.Start();
    g.Run(4);
    EXPECT_EQ(sw->SelectedInput(), 1);
    EXPECT_EQ(out->samples[200], Ramp(200));
    for (const auto& s : out->states) EXPECT_NE(s.time, 150);  // input 0 going static changes nothing
    EXPECT_EQ(out->states.back().state, ST_RUN);
}

TEST(SwitchManyToOne, SelectingTheUnconnectedSpareGivesSilenceAndSleeps) {
    TestGraph g(64);
    auto* sw = g.Add(static_cast<ug_switch2*>(ug_switch2::CreateInstance()));
    AddSparePlugs(sw, UPlug::DR_IN, 3);
    g.Stream(sw, ug_switch2::PN_FIRST_INPUT, Ramp);
    g.Stream(sw, ug_switch2::PN_FIRST_INPUT + 1, Ramp);
    test_sink* out = g.Sink(sw, ug_switch2::PN_OUTPUT);
    g.SetPin(sw, ug_switch2::PN_CHOICE, 0, int16_t{0});
    // Three inputs make 2 the highest choice, so 9 is clamped to the spare.
    g.SetPin(sw, ug_switch2::PN_CHOICE, 100, int16_t{9});
    g.Start();
    g.Run(6);
    EXPECT_EQ(sw->SelectedInput(), 2);
    EXPECT_EQ(out->samples[99], Ramp(99));
    EXPECT_EQ(out->samples[100], 0.0f);
    EXPECT_EQ(out->samples[300], 0.0f);
    EXPECT_EQ(out->states.back().state, ST_STATIC);
    // Both connected inputs still stream here, so sleeping depends on the selected input alone.
    EXPECT_FALSE(g.InRunList(sw));
}

}  // namespace
