// "1 KHz Tone".

#include <gtest/gtest.h>

#include <cmath>

#include "engine/UPlug.h"
#include "modules/signal/ug_test_tone.h"
#include "support/GuiCapture.h"
#include "support/TestGraph.h"

// Runs a tone module in a small test graph with a capturing sink and compares the recorded samples
// with a computed sine. The graph works in blocks of 64 samples, so sample indexes follow from the
// number of blocks run. Modules and sinks are added before Start, and samples exist only after
// Run.
TEST(TestTone, OneSecondIsAThousandCyclesAtFiveVolts) {
    for (float rate : {44100.0f, 48000.0f}) {
        TestGraph g(64, rate);
        auto* tone = g.Add(new ug_test_tone());
        auto* sink = g.Sink(tone, ug_test_tone::PN_OUT);
        g.Start();
        const int n = static_cast<int>(rate);
        // Rounds up to whole blocks: 44100 samples need 690 blocks, which yield 44160.
        g.Run((n + 63) / 64);
        const auto& s = sink->samples;
        // Phase step per sample, 2π * 1000 in float precision divided by the rate.
        const float step = static_cast<float>(6283.185546875 / rate);
        EXPECT_FLOAT_EQ(s[0], 0.5f * std::sin(step)) << rate;  // the phase advances first
        int crossings = 0;
        float peak = 0.0f;
        for (int t = 1; t < n; ++t) {
            // Each cycle changes sign twice, so 1000 cycles give about 2000; zero counts as
            // positive.
            crossings += (s[t - 1] < 0.0f) != (s[t] < 0.0f) ? 1 : 0;
            peak = std::fmax(peak, std::fabs(s[t]));
            ASSERT_NEAR(s[t], 0.5 * std::sin(2 * M_PI * 1000.0 * (t + 1) / rate), 2e-3) << t;
        }
        EXPECT_NEAR(crossings, 2000, 1) << rate;
        EXPECT_NEAR(peak, 0.5f, 1e-3f);
        ASSERT_FALSE(sink->states.empty());
        EXPECT_EQ(sink->states.front().state, ST_RUN);
        EXPECT_TRUE(g.InRunList(tone));
    }
}

TEST(TestTone, OpenAgainRestartsAtPhaseZero) {
    TestGraph g(64);
    auto* tone = g.Add(new ug_test_tone());
    auto* sink = g.Sink(tone, ug_test_tone::PN_OUT);
    g.Start();
    g.Run(3);
    const float first = sink->samples[0];
    tone->Open();
    g.Run(1);
    // Three blocks of 64 fill indexes 0 to 191, so 192 is the first sample after reopening.
    EXPECT_FLOAT_EQ(sink->samples[192], first);
}

// The capture host of the test graph: messages a module queues for the GUI arrive in order.
TEST(TestGraphGuiCapture, ModuleMessagesReachTheTest) {
    // Declared before the graph, which holds its address, so it is destroyed after it.
    gui_capture_host host(48000.0f);
    TestGraph g(&host, 64);
    auto* tone = g.Add(new ug_test_tone());
    g.Sink(tone, ug_test_tone::PN_OUT);
    g.Start();
    g.Run(2);
    EXPECT_FALSE(IsAsleep(g, tone));  // a tone never sleeps
    tone->ShowMessage(u"hello", 0x40);
    const auto boxes = host.Read(-4, gui_capture_host::FourCc("mbox"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(gui_capture_host::Text(boxes[0]).find(u"hello"), std::u16string::npos);
    EXPECT_TRUE(host.Read().empty());
}
