// "Feedback Delay": the two halves copy one sub-block late, report the delay and carry the
// input's stream states to the output one sub-block later.

#include <gtest/gtest.h>

#include "engine/VoiceList.h"
#include "modules/signal/ug_feedback_delay.h"
#include "support/TestGraph.h"

namespace {

// Output half first in the run order, the input half last, as the graph build sorts them.
struct feedback_rig {
    TestGraph g;
    ug_feedback_delay_out* out;
    ug_feedback_delay* in;
    test_source* src = nullptr;
    test_sink* sink = nullptr;
    test_sink* delay_sink = nullptr;

    feedback_rig() : g(64) {
        out = g.Add(new ug_feedback_delay_out());
        in = g.Add(new ug_feedback_delay());
        out->sort_order = 100;
        in->sort_order = 0;
        JoinFeedbackDelayHalves(in, out);
        sink = g.Sink(out, ug_feedback_delay_out::PN_OUT);
        delay_sink = g.Sink(out, ug_feedback_delay_out::PN_DELAY_TIME);
    }
};

TEST(FeedbackDelay, JoiningRedirectsTheOutputs) {
    feedback_rig r;
    EXPECT_EQ(r.in->partner, r.out);
    EXPECT_EQ(r.out->partner, r.in);
    EXPECT_EQ(r.in->GetPlug(ug_feedback_delay::PN_OUT)->redirect, r.out->GetPlug(ug_feedback_delay_out::PN_OUT));
    EXPECT_EQ(r.in->GetPlug(ug_feedback_delay::PN_DELAY_TIME)->redirect,
              r.out->GetPlug(ug_feedback_delay_out::PN_DELAY_TIME));
    EXPECT_EQ(r.in->GetPlug(ug_feedback_delay::PN_IN)->redirect, nullptr);
}

TEST(FeedbackDelay, CopiesOneSubBlockLateAndReportsTheDelay) {
    feedback_rig r;
    r.src = r.g.Stream(r.in, ug_feedback_delay::PN_IN, [](int64_t t) { return t == 10 ? 1.0f : 0.0f; });
    r.g.Start();
    r.g.Run(4);
    const int64_t s = r.g.SubBlockSize();
    ASSERT_EQ(s, 64);
    for (int64_t t = 0; t < 4 * s; ++t) EXPECT_EQ(r.sink->samples[static_cast<size_t>(t)], t == 10 + s ? 1.0f : 0.0f) << t;
    EXPECT_FLOAT_EQ(r.delay_sink->samples[0], 64.0f * 100.0f / 44100.0f);
    EXPECT_NEAR(r.delay_sink->samples[0], 0.14512f, 1e-5f);
    // Streaming reached the output exactly one sub-block after the input.
    bool saw_run = false;
    for (const auto& report : r.sink->states)
        if (report.state == ST_RUN) {
            EXPECT_EQ(report.time, s);
            saw_run = true;
        }
    EXPECT_TRUE(saw_run);
}

TEST(FeedbackDelay, StaticInputIsReportedOnceAndTheHalvesSleep) {
    feedback_rig r;
    r.src = r.g.Stream(r.in, ug_feedback_delay::PN_IN, [](int64_t) { return 0.25f; });
    r.src->StaticAt(200, 0.5f);
    r.src->StaticAt(300, 0.5f);  // same value again: no new report
    r.src->StaticAt(400, 0.75f);
    r.g.Start();
    r.g.Run(20);
    int statics_after_run = 0;
    for (const auto& report : r.sink->states)
        if (report.time > 64 && report.state == ST_STATIC) ++statics_after_run;
    EXPECT_EQ(statics_after_run, 2);
    EXPECT_EQ(r.sink->samples.back(), 0.75f);
    EXPECT_FALSE(r.g.InRunList(r.in));
    EXPECT_FALSE(r.g.InRunList(r.out));
}

TEST(FeedbackDelay, PolyphonySpreadsThroughTheLoopAndClonesPairUp) {
    feedback_rig r;
    r.in->MarkPolyphonicDownstream();
    EXPECT_TRUE(r.out->flags & ug_base::kPolyDownstream);
    EXPECT_TRUE(r.sink->flags & ug_base::kPolyDownstream);

    r.in->SetPerVoice(true);
    r.out->SetPerVoice(true);
    CUGLookupList clones;
    ug_base* out_clone = r.out->CloneForVoice(&clones);  // the partner has no clone yet
    clones.Add(r.out, out_clone);
    ug_base* in_clone = r.in->CloneForVoice(&clones);
    clones.Add(r.in, in_clone);
    ASSERT_NE(in_clone, nullptr);
    ASSERT_NE(out_clone, nullptr);
    EXPECT_EQ(static_cast<ug_feedback_delay*>(in_clone)->partner, out_clone);
    EXPECT_EQ(static_cast<ug_feedback_delay_out*>(out_clone)->partner, in_clone);
    EXPECT_EQ(r.in->partner, r.out);  // the originals keep each other
    EXPECT_EQ(r.out->partner, r.in);
    delete in_clone;
    delete out_clone;
}

}  // namespace
