// "ADSR" and "8 Stage Env": rate law, segment walk, gate handling, hold and sleep.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "modules/signal/ug_8_stage.h"
#include "modules/signal/ug_adsr.h"
#include "support/PinDefaults.h"
#include "support/TestGraph.h"

namespace {

// A gate that is high from 0 until `fall` (exclusive), then low; static changes or a stream.
void FeedGate(TestGraph& g, ug_base* m, int32_t plug, int64_t fall, bool streaming) {
    // A negative fall means the gate never drops, but that holds for the static form only. In the
    // streamed form t < fall would be false from sample 0 and the gate would start low.
    if (streaming) {
        g.Stream(m, plug, [fall](int64_t t) { return t < fall ? 0.5f : 0.0f; });
        return;
    }
    test_source* s = g.Static(m, plug, 0.5f);
    if (fall >= 0) s->StaticAt(fall, 0.0f);
}

// ---- Rate law ----

struct ramp_case {
    // One volt is 0.1 here, so the table's 0.0, 0.5 and 1.0 are 0, 5 and 10 V.
    float rate;      // sample value of the rate input
    int32_t length;  // samples for a change of 1.0 at 44100 Hz
};

class AttackLength : public ::testing::TestWithParam<ramp_case> {};

TEST_P(AttackLength, RampFromZeroToOneLastsTheTabledSamples) {
    const ramp_case c = GetParam();
    TestGraph g(64);
    auto* m = g.Add(new ug_adsr());
    g.Static(m, ug_adsr::PN_GATE, 0.5f);
    g.Static(m, ug_adsr::PN_ATTACK, c.rate);
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_adsr::PN_OUT);
    g.Start();
    g.Run(1);
    EXPECT_EQ(m->CurrentSegment(), 0);
    // The single block has used 64 samples of the ramp, so what is left plus 64 is its whole
    // planned length. This checks even the 444500 sample ramp without rendering it.
    EXPECT_EQ(m->SamplesLeft() + 64, c.length);
    // Only the 434 sample ramp is played out: 434 / 64 + 2 = 8 further blocks make 576 samples,
    // past its end. The last ramp sample must land exactly on 1.0, although 434 steps add up to
    // only about 0.9998.
    if (c.length < 1000) {
        g.Run(c.length / 64 + 2);
        EXPECT_LT(sink->samples[c.length - 2], 1.0f);
        EXPECT_FLOAT_EQ(sink->samples[c.length - 1], 1.0f);
    }
}

// Each volt doubles the time. From 434.08 samples at 0 V, 5 V gives 32 times as much (13890.6) and
// 10 V gives 1024 times (444500), with the fraction dropped.
INSTANTIATE_TEST_SUITE_P(Table, AttackLength,
                         ::testing::Values(ramp_case{0.0f, 434}, ramp_case{0.5f, 13890},
                                           ramp_case{1.0f, 444500}));

TEST(EnvelopeRate, StepsPerSampleFollowThePowerLaw) {
    EXPECT_NEAR(ug_envelope::RateToStep(0.0f, 44100.0f), 0.0023037111f, 1e-10f);
    // 5 V: about 0.315 s per 10 V; 10 V: about 10.08 s.
    EXPECT_NEAR(1.0f / (ug_envelope::RateToStep(0.5f, 44100.0f) * 44100.0f), 0.315f, 0.001f);
    EXPECT_NEAR(1.0f / (ug_envelope::RateToStep(1.0f, 44100.0f) * 44100.0f), 10.08f, 0.01f);
}

// ---- ADSR ----

TEST(Adsr, DefaultsWithHighGateAttackDecayHoldAndSleep) {
    TestGraph g(64);
    auto* m = g.Add(new ug_adsr());
    g.Static(m, ug_adsr::PN_GATE, 0.5f);
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_adsr::PN_OUT);
    g.Start();
    g.Run(120);  // 7680 samples: attack 434, decay of 0.3 at 5 V about 4170
    EXPECT_FLOAT_EQ(sink->samples[433], 1.0f);
    EXPECT_GT(sink->samples[1000], 0.7f);
    EXPECT_LT(sink->samples[1000], 1.0f);
    EXPECT_FLOAT_EQ(sink->samples.back(), 0.7f);
    // Holding is no segment of its own: the envelope stays in the decay segment, 1, while it rests
    // at the sustain level.
    EXPECT_EQ(m->CurrentSegment(), 1);
    ASSERT_FALSE(sink->states.empty());
    EXPECT_EQ(sink->states.back().state, ST_STATIC);
    // Attack and decay end near 434 + 4167 = 4601, so the static report has to come soon after
    // that and not at the end of the run.
    EXPECT_LT(sink->states.back().time, 5000);
    EXPECT_FALSE(g.InRunList(m));
}

// The parameter is FeedGate's `streaming`: true feeds the gate as a stream, false as static
// changes.
class AdsrGate : public ::testing::TestWithParam<bool> {};

TEST_P(AdsrGate, GateFallingDuringAttackReleasesFromThePresentLevel) {
    TestGraph g(64);
    auto* m = g.Add(new ug_adsr());
    FeedGate(g, m, ug_adsr::PN_GATE, 200, GetParam());
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_adsr::PN_OUT);
    g.Start();
    g.Run(5);
    const float step = ug_envelope::RateToStep(0.0f, 44100.0f);
    const float release = ug_envelope::RateToStep(0.4f, 44100.0f);
    // Sample 0 already holds one step, so sample 199 holds 200 of them, about 0.46.
    EXPECT_NEAR(sink->samples[199], 200 * step, 1e-4f);
    EXPECT_EQ(m->CurrentSegment(), 2);
    // The decay is skipped: the level only falls from where the gate dropped.
    EXPECT_LT(sink->samples[205], sink->samples[199]);
    // The release begins on sample 200 itself, so samples 200 to 250 take 51 steps.
    EXPECT_NEAR(sink->samples[250], sink->samples[199] - 51 * release, 1e-3f);
}

TEST_P(AdsrGate, ReleaseEndsAtZeroAndSleeps) {
    TestGraph g(64);
    auto* m = g.Add(new ug_adsr());
    FeedGate(g, m, ug_adsr::PN_GATE, 600, GetParam());
    g.Static(m, ug_adsr::PN_RELEASE, 0.0f);
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_adsr::PN_OUT);
    g.Start();
    g.Run(40);
    EXPECT_EQ(sink->samples.back(), 0.0f);
    // The segment number stays at release after the level has reached 0; there is no separate idle
    // number to test for.
    EXPECT_EQ(m->CurrentSegment(), 2);
    EXPECT_EQ(sink->states.back().state, ST_STATIC);
    // A streaming gate keeps the module running to watch it; a static one lets it sleep.
    EXPECT_EQ(g.InRunList(m), GetParam());
}

INSTANTIATE_TEST_SUITE_P(StaticOrStreaming, AdsrGate, ::testing::Bool());

TEST(Adsr, StreamingOverallLevelDuringHoldIsFollowedAndKeepsRunning) {
    TestGraph g(64);
    auto* m = g.Add(new ug_adsr());
    g.Static(m, ug_adsr::PN_GATE, 0.5f);
    g.Static(m, ug_adsr::PN_DECAY, 0.0f);
    g.Stream(m, ug_adsr::PN_OVERALL, [](int64_t t) { return 0.5f + 0.25f * std::sin(t * 0.01f); });
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_adsr::PN_OUT);
    g.Start();
    g.Run(40);
    // With the decay rate at 0 V the drop of 0.3 takes about 130 samples, so the hold starts near
    // 564, well before 1500. A stride of 37 lands on varying offsets inside the 64 sample blocks.
    for (int64_t t = 1500; t < 2560; t += 37)
        ASSERT_NEAR(sink->samples[t], 0.7f * (0.5f + 0.25f * std::sin(t * 0.01f)), 1e-5f) << t;
    EXPECT_TRUE(g.InRunList(m));
    EXPECT_EQ(sink->states.back().state, ST_RUN);
}

TEST(Adsr, NewStaticSustainLevelWhileHoldingTakesEffectAtOnce) {
    TestGraph g(64);
    auto* m = g.Add(new ug_adsr());
    g.Static(m, ug_adsr::PN_GATE, 0.5f);
    g.Static(m, ug_adsr::PN_DECAY, 0.0f);
    test_source* sustain = g.Static(m, ug_adsr::PN_SUSTAIN, 0.7f);
    // Sample 2000 lies 16 samples into a block, so the new level has to take effect in mid-block,
    // with no ramp from 0.7 to 0.3.
    sustain->StaticAt(2000, 0.3f);
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_adsr::PN_OUT);
    g.Start();
    g.Run(50);
    EXPECT_FLOAT_EQ(sink->samples[1999], 0.7f);
    EXPECT_FLOAT_EQ(sink->samples[2000], 0.3f);
    EXPECT_FLOAT_EQ(sink->samples.back(), 0.3f);
    EXPECT_FALSE(g.InRunList(m));
}

TEST(Adsr, StreamingAttackRateAndSustainTargetStillArrive) {
    TestGraph g(64);
    auto* m = g.Add(new ug_adsr());
    g.Static(m, ug_adsr::PN_GATE, 0.5f);
    g.Stream(m, ug_adsr::PN_ATTACK, [](int64_t) { return 0.0f; });
    g.Stream(m, ug_adsr::PN_SUSTAIN, [](int64_t t) { return 0.4f + 0.1f * std::sin(t * 0.003f); });
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_adsr::PN_OUT);
    g.Start();
    g.Run(150);
    // With a streaming rate the steps are added sample by sample, and the target is met by the
    // step that reaches or passes it: one sample after the precomputed ramp's end. That sample
    // is then the decay's first.
    EXPECT_NEAR(sink->samples[433], 434 * ug_envelope::RateToStep(0.0f, 44100.0f), 1e-5f);
    EXPECT_NEAR(sink->samples[434], 1.0f - ug_envelope::RateToStep(0.5f, 44100.0f), 1e-6f);
    // Once on the moving target the output follows it.
    const int64_t t = 9000;
    // The falling level meets the moving target near sample 8450, where both are about 0.42. The
    // target then rises, so at 9000 this shows tracking and not the rest of the decay.
    EXPECT_NEAR(sink->samples[t], 0.4f + 0.1f * std::sin(t * 0.003f), 1e-5f);
}

TEST(Adsr, GateRiseDuringReleaseRestartsTheAttackFromThePresentLevel) {
    TestGraph g(64);
    auto* m = g.Add(new ug_adsr());
    test_source* gate = g.Static(m, ug_adsr::PN_GATE, 0.5f);
    gate->StaticAt(1000, 0.0f);
    gate->StaticAt(1100, 0.5f);
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_adsr::PN_OUT);
    g.Start();
    g.Run(20);
    EXPECT_GT(sink->samples[1101], sink->samples[1099]);
    // At the rise the level is about 0.945, some 24 attack steps below 1.0, so a window of 10
    // samples measures the slope before the ramp reaches its top.
    EXPECT_NEAR(sink->samples[1110] - sink->samples[1100], 10 * ug_envelope::RateToStep(0.0f, 44100.0f),
                1e-5f);
    EXPECT_GT(sink->samples[1099], 0.5f);  // did not drop to 0 first
}

TEST(Adsr, ResumeStartsIdleAtZeroWhateverTheVoiceDidBefore) {
    TestGraph g(64);
    auto* m = g.Add(new ug_adsr());
    test_source* gate = g.Static(m, ug_adsr::PN_GATE, 0.5f);
    gate->StaticAt(300, 0.0f);
    g.Static(m, ug_adsr::PN_RELEASE, 1.0f);  // a release of about 10 s
    FeedPinDefaults(g, m);
    auto* sink = g.Sink(m, ug_adsr::PN_OUT);
    g.Start();
    g.Run(8);
    // The attack got to about 0.69 by sample 300, and the slow release has hardly lowered it. A
    // level kept across Suspend and Resume would therefore still show in the last check.
    ASSERT_GT(sink->samples[511], 0.5f);
    m->Suspend();
    m->Resume();
    g.Run(4);
    EXPECT_EQ(sink->samples.back(), 0.0f);
    EXPECT_EQ(m->Level(), 0.0f);
}

// ---- 8 Stage Env ----

struct eight_stage_graph {
    TestGraph g{64};
    ug_8_stage* m;
    test_sink* sink;
    eight_stage_graph(int16_t sus, int16_t end, int64_t fall) {
        m = g.Add(new ug_8_stage());
        // The choices are written straight to the plugs before Start, so the envelope begins with
        // them; a change during the run goes through SetPin with a time.
        m->GetPlug(ug_8_stage::PN_SUS_SEG)->EnumValue() = sus;
        m->GetPlug(ug_8_stage::PN_END_SEG)->EnumValue() = end;
        FeedGate(g, m, ug_8_stage::PN_GATE, fall, false);
        // Rate and level pins alternate, hence the stride of 2.
        for (int i = 0; i < 8; ++i) g.Static(m, ug_8_stage::PN_RATE0 + 2 * i, 0.0f);  // 434 samples per 10 V
        FeedPinDefaults(g, m);
        sink = g.Sink(m, ug_8_stage::PN_OUT);
        g.Start();
    }
    // Runs until `t` and answers the segment then.
    int16_t SegmentAt(int64_t t) {
        while (g.Clock() < t) g.Run(1);
        return m->CurrentSegment();
    }
};

TEST(EightStage, SustainTwoEndFourHoldsAtLevelTwoThenFinishesThroughThree) {
    eight_stage_graph e(2, 4, 3000);
    // Levels by default: 1.0, 0.6, 0.8, 0.2, 0 at the end.
    EXPECT_EQ(e.SegmentAt(100), 0);
    EXPECT_EQ(e.SegmentAt(500), 1);
    // The ramps to 1.0, 0.6 and 0.8 take about 434, 174 and 87 samples, so segment 2 has been
    // holding since about 695.
    EXPECT_EQ(e.SegmentAt(2900), 2);
    EXPECT_FLOAT_EQ(e.sink->samples[2899], 0.8f);
    EXPECT_EQ(e.SegmentAt(3100), 3);
    EXPECT_EQ(e.SegmentAt(3400), 4);
    // From 0.8 to 0.2 at 434 samples per 1.0: 260 samples from the gate's fall.
    EXPECT_FLOAT_EQ(e.sink->samples[3259], 0.2f);
    EXPECT_GT(e.sink->samples[3258], 0.2f);
    e.SegmentAt(4000);
    EXPECT_EQ(e.sink->samples.back(), 0.0f);
    EXPECT_FALSE(e.g.InRunList(e.m));
}

TEST(EightStage, SustainAfterEndNeverHoldsAndAFallJumpsToTheEnd) {
    eight_stage_graph e(5, 4, 500);
    EXPECT_EQ(e.SegmentAt(440), 1);
    // The answer comes from sample 576. Without the jump segment 1 would still be running then, as
    // its ramp lasts until about 608.
    EXPECT_EQ(e.SegmentAt(520), 4);
    const float at_fall = e.sink->samples[499];
    EXPECT_LT(e.sink->samples[510], at_fall);
    e.SegmentAt(1500);
    EXPECT_EQ(e.sink->samples.back(), 0.0f);
}

TEST(EightStage, NoSustainRunsOnceToTheEndWhileTheGateStaysUp) {
    eight_stage_graph e(ug_8_stage::kNoSustain, 4, -1);
    // All five ramps together need about 1042 samples, so 4000 leaves ample room.
    e.SegmentAt(4000);
    EXPECT_EQ(e.m->CurrentSegment(), 4);
    EXPECT_EQ(e.sink->samples.back(), 0.0f);
    EXPECT_FALSE(e.g.InRunList(e.m));
}

// Segment choices from a damaged project stay inside the eight segments.
struct choice_case {
    // The two choices are corrected differently: a sustain outside 0 to 7 turns into kNoSustain,
    // while an end goes to the nearest valid segment, 20 to 7 and -3 to 0.
    int16_t sus, end;
    int16_t expect_sus, expect_end;
};

class EightStageChoices : public ::testing::TestWithParam<choice_case> {};

TEST_P(EightStageChoices, StrayValuesAreKeptInsideTheSegmentList) {
    const choice_case c = GetParam();
    eight_stage_graph e(c.sus, c.end, 1500);
    // Eight full-scale ramps of 434 samples take 3472, so even when counted from the gate's fall
    // at 1500 they are over by 4972.
    e.SegmentAt(6000);
    EXPECT_EQ(e.m->SustainSegment(), c.expect_sus);
    EXPECT_EQ(e.m->EndSegment(), c.expect_end);
    EXPECT_EQ(e.m->CurrentSegment(), c.expect_end);
    // This holds for an end of 0 as well, though segment 0 has a default level of 1.0: the end
    // segment finishes at 0.
    EXPECT_EQ(e.sink->samples.back(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, EightStageChoices,
                         ::testing::Values(choice_case{-1, 4, ug_8_stage::kNoSustain, 4},
                                           choice_case{2, 20, 2, 7}, choice_case{2, -3, 2, 0},
                                           choice_case{300, 7, ug_8_stage::kNoSustain, 7}));

TEST(EightStage, EndSegmentChangedBelowTheCurrentOneFinishesTheEnvelope) {
    eight_stage_graph e(2, 4, -1);
    EXPECT_EQ(e.SegmentAt(2000), 2);
    // The gate never falls here, so only this change can end the hold in segment 2. The envelope
    // goes back to segment 1 as its new end and falls from 0.8 to 0 in about 347 samples, done
    // well before 3000.
    e.g.SetPin(e.m, ug_8_stage::PN_END_SEG, 2100, int16_t{1});
    e.SegmentAt(3000);
    EXPECT_EQ(e.m->CurrentSegment(), 1);
    EXPECT_EQ(e.sink->samples.back(), 0.0f);
}

}  // namespace
