// "Button", "Switch_obs" and "Switch2_obs": old pin lists kept, one message per module, silence.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/control/ug_obsolete.h"
#include "support/TestGraph.h"

namespace {

// Checks two things about the obsolete modules: that each still lists its pins under the old names
// at the old positions, and that a graph holding them gets one message per module and silence at
// the output. The first test needs just the module objects; the second builds and runs a graph.
TEST(ObsoleteModules, PinListsKeepTheirOldIndices) {
    const struct {
        std::unique_ptr<ug_base> module;
        std::vector<std::u16string> names;
    } cases[] = {
        {std::make_unique<ug_obs_USwitch_v1>(),
         {u"Choice", u"Input", u"Output 1", u"Output 2", u"Output 3", u"Output 4"}},
        {std::make_unique<ug_obs_USwitch2_v1>(),
         {u"Choice", u"Input 1", u"Input 2", u"Input 3", u"Input 4", u"Output"}},
        {std::make_unique<ug_obs_UPushButton>(),
         {u"Channel", u"MIDI In", u"MIDI Out", u"MIDI Controller ID", u"Ignore Program Change", u"MIDI NRPN",
          u"Signal Out", u"Inverse Out", u"Lo Value", u"Hi Value", u"Toggle"}},
    };
    for (const auto& c : cases) {
        std::vector<InterfaceObject*> pins;
        c.module->ListInterface(pins);
        // Asserted before the loop, which uses the same index for the pins and the expected names.
        ASSERT_EQ(pins.size(), c.names.size());
        for (size_t i = 0; i < pins.size(); ++i) {
            EXPECT_EQ(pins[i]->GetName(), c.names[i]) << i;
            // ListInterface hands over raw pointers that the caller owns.
            delete pins[i];
        }
    }
}

TEST(ObsoleteModules, EachShowsItsMessageOnceAndOutputsSilence) {
    TestGraph g(64);
    auto* a = g.Add(new ug_obs_USwitch_v1());
    // A second module of the same type shows that messages are counted per module, not per type:
    // three modules, three messages.
    auto* b = g.Add(new ug_obs_USwitch_v1());
    auto* c = g.Add(new ug_obs_USwitch2_v1());
    // The input carries a non-zero signal, so zeros at the output come from the module and not
    // from a silent source.
    g.Stream(a, 1, [](int64_t t) { return static_cast<float>(t % 9) * 0.1f; });
    g.Static(a, 0, 0.0f);
    // Pin 4 counts from "Choice" at 0 and "Input" at 1, as in the list above.
    auto* sink = g.Sink(a, 4);  // "Output 3"
    g.Start();
    g.Run(10);
    const auto messages = g.Messages();
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& m : messages) {
        EXPECT_NE(m.find(u" :  This patch contains an obsolete module, it will be disabled"),
                  std::u16string::npos);
    }
    for (float s : sink->samples) ASSERT_EQ(s, 0.0f);
    g.Run(10);
    EXPECT_EQ(g.Messages().size(), 3u);  // once per build: nothing more while running
    (void)b;
    (void)c;
}

}  // namespace
