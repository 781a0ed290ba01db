// "Monostable", "Sample and Hold", "random" and "Peak Follower": pulse lengths and edges,
// holding, the random draw's scale, and the follower's one-pole response.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "engine/ProcessRandom.h"
#include "modules/control/ug_monostable.h"
#include "modules/control/ug_peak_det.h"
#include "modules/control/ug_random.h"
#include "modules/control/ug_sample_hold.h"
#include "modules/control/ug_thrasher.h"
#include "support/HangGuard.h"
#include "support/TestGraph.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kHi = 0.5f;

// Runs of 5 V in the recorded output: (start, length) pairs.
std::vector<std::pair<int64_t, int64_t>> Pulses(const std::vector<float>& s) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (size_t t = 0; t < s.size(); ++t) {
        if (s[t] != kHi) continue;
        size_t e = t;
        while (e < s.size() && s[e] == kHi) ++e;
        out.push_back({static_cast<int64_t>(t), static_cast<int64_t>(e - t)});
        t = e;
    }
    return out;
}

struct pulse_case {
    const char* what;
    float rate;
    float length;  // sample value of "Pulse Length"
    int64_t samples;
};

TEST(Monostable, PulseLengthFromTheLengthInputAtTheEdge) {
    const pulse_case cases[] = {
        {"default 0.1 V at 44.1 kHz", 44100.0f, 0.01f, 441},
        {"default 0.1 V at 48 kHz", 48000.0f, 0.01f, 480},
        {"10 V: one second", 44100.0f, 1.0f, 44100},
        {"0 V: one sample", 44100.0f, 0.0f, 1},
        {"negative: one sample", 44100.0f, -0.3f, 1},
        {"NaN: one sample", 44100.0f, kNaN, 1},
    };
    for (const auto& c : cases) {
        TestGraph g(64, c.rate);
        auto* m = g.Add(new ug_monostable());
        // Rising edge at 100, input held high afterwards (one pulse only).
        auto* in = g.Add(new test_source());
        in->sort_order = m->sort_order + 1;
        in->StaticAt(0, 0.0f);
        in->StaticAt(100, kHi);
        TestGraph::Connect(in, 0, m, ug_monostable::PN_IN);
        g.Static(m, ug_monostable::PN_LENGTH, c.length);
        test_sink* s = g.Sink(m, ug_monostable::PN_OUT);
        g.Start();
        g.Run(static_cast<int32_t>((c.samples + 400) / 64));
        const auto p = Pulses(s->samples);
        ASSERT_EQ(p.size(), 1u) << c.what;
        EXPECT_EQ(p[0].first, 100) << c.what;
        EXPECT_EQ(p[0].second, c.samples) << c.what;
        bool start_announced = false, end_announced = false;
        for (const auto& r : s->states) {
            start_announced |= r.time == 100 && r.state == ST_STATIC;
            end_announced |= r.time == 100 + c.samples && r.state == ST_STATIC;
        }
        EXPECT_TRUE(start_announced && end_announced) << c.what;
        EXPECT_FALSE(g.InRunList(m)) << c.what;
    }
}

TEST(Monostable, EdgesDuringAPulseAndLengthChangesDoNotRetrigger) {
    TestGraph g(64);
    auto* m = g.Add(new ug_monostable());
    // Streaming input: edges every 50 samples (high 10 samples), with NaN and 2.5 V in the lows.
    g.Stream(m, ug_monostable::PN_IN, [](int64_t t) {
        const int64_t p = t % 50;
        if (p == 20) return kNaN;
        if (p == 30) return 0.25f;
        return p >= 40 ? kHi : 0.0f;
    });
    // About 180 samples, changed to about 20 during the first pulse.
    const float first_length = 180.0f / 44100.0f, second_length = 20.0f / 44100.0f;
    g.Stream(m, ug_monostable::PN_LENGTH, [=](int64_t t) { return t < 100 ? first_length : second_length; });
    test_sink* s = g.Sink(m, ug_monostable::PN_OUT);
    g.Start();
    g.Run(8);
    const auto p = Pulses(s->samples);
    ASSERT_GE(p.size(), 2u);
    // The length is the float product truncated.
    EXPECT_EQ(p[0].first, 40);
    EXPECT_EQ(p[0].second, static_cast<int64_t>(44100.0f * first_length));
    // Edges at 90, 140 and 190 fell inside the pulse; the next edge after its end is at 240.
    EXPECT_EQ(p[1].first, 240);
    EXPECT_EQ(p[1].second, static_cast<int64_t>(44100.0f * second_length));
    EXPECT_TRUE(g.InRunList(m));
}

// A pulse exactly one sub-block long ends on time even though the module sleeps through it;
// a trigger that streams afterwards starts the next pulse (the run loop used to stop
// advancing there, the first pulse never having ended).
TEST(Monostable, PulseOfOneSubBlockEndsAndLaterStreamingEdgesRetrigger) {
    for (const int32_t host_block : {64, 128, 256}) {
        TestGraph probe(host_block);
        const int32_t sub_block = probe.SubBlockSize();
        // 1/64 of a second at 64 samples per second per sample of the sub-block: exactly
        // one sub-block, with no rounding in the product.
        TestGraph g(host_block, static_cast<float>(sub_block) * 64.0f);
        auto* m = g.Add(new ug_monostable());
        auto* in = g.Add(new test_source());
        in->sort_order = m->sort_order + 1;
        in->StaticAt(0, 0.0f);
        // A static edge, as from a counter's output, on a sub-block's first sample: the pulse
        // then fills that sub-block exactly.
        const int64_t edge = 2 * sub_block;
        in->StaticAt(edge, kHi);
        in->StaticAt(edge + 300, 0.0f);
        // Then an envelope-like ramp: up from 0 crossing the high threshold, and held.
        in->StreamAt(1000, [](int64_t t) { return std::min(1.0f, static_cast<float>(t - 1000) / 200.0f); });
        TestGraph::Connect(in, 0, m, ug_monostable::PN_IN);
        g.Static(m, ug_monostable::PN_LENGTH, 1.0f / 64.0f);
        test_sink* s = g.Sink(m, ug_monostable::PN_OUT);
        g.Start();
        {
            tl_test::HangGuard guard("monostable render", std::chrono::seconds(20));
            g.Run(2000 / host_block + 2);
        }
        const auto p = Pulses(s->samples);
        ASSERT_EQ(p.size(), 2u) << host_block;
        EXPECT_EQ(p[0], (std::pair<int64_t, int64_t>{edge, sub_block})) << host_block;
        EXPECT_GT(p[1].first, 1000) << host_block;
        EXPECT_LT(p[1].first, 1200) << host_block;
        EXPECT_EQ(p[1].second, sub_block) << host_block;
    }
}

TEST(SampleHold, HoldsOnRisingEdgesOfHoldAboveZero) {
    TestGraph g(64);
    auto* m = g.Add(new ug_sample_hold());
    g.Stream(m, ug_sample_hold::PN_AUDIO, [](int64_t t) { return static_cast<float>(t) / 1000.0f; });
    // Hold: high at 0..9 (armed at creation: takes sample 0), 0.0 at 10..19 (exactly 0 is
    // low), a tiny positive value at 20 (an edge), NaN at 30..39 (low), high again at 40.
    g.Stream(m, ug_sample_hold::PN_HOLD, [](int64_t t) {
        if (t < 10) return 0.8f;
        if (t < 20) return 0.0f;
        if (t < 30) return 1e-30f;
        if (t < 40) return kNaN;
        return 0.8f;
    });
    test_sink* s = g.Sink(m, ug_sample_hold::PN_OUT);
    g.Start();
    g.Run(2);
    EXPECT_EQ(s->samples.at(0), 0.0f);
    EXPECT_EQ(s->samples.at(19), 0.0f);
    EXPECT_EQ(s->samples.at(20), 0.020f);
    EXPECT_EQ(s->samples.at(39), 0.020f);
    EXPECT_EQ(s->samples.at(40), 0.040f);
    EXPECT_EQ(s->samples.at(127), 0.040f);
    ASSERT_FALSE(s->states.empty());
    EXPECT_EQ(s->states.back().state, ST_RUN);  // follows Hold
}

TEST(SampleHold, DefaultsGiveEightVoltsAndStaticHoldKeepsTheModuleRunningOnlyWhileAudioStreams) {
    for (bool audio_streams : {false, true}) {
        TestGraph g(64);
        auto* m = g.Add(new ug_sample_hold());
        if (audio_streams)
            g.Stream(m, ug_sample_hold::PN_AUDIO,
                     [](int64_t t) { return 0.8f + static_cast<float>(t) * 1e-4f; });
        else
            g.Static(m, ug_sample_hold::PN_AUDIO, 0.8f);
        g.Static(m, ug_sample_hold::PN_HOLD, 0.8f);
        test_sink* s = g.Sink(m, ug_sample_hold::PN_OUT);
        g.Start();
        g.Run(4);
        EXPECT_EQ(s->samples.at(0), 0.8f);
        EXPECT_EQ(s->samples.at(255), 0.8f);  // held: later audio does not pass
        EXPECT_EQ(g.InRunList(m), audio_streams);
    }
}

// A NaN or infinite sample taken at an edge is held as 0 (held, it would stay until the next
// edge); a finite one, however large, is held as it is. The next edge takes the input again.
TEST(SampleHold, NonFiniteSampleTakenAtAnEdgeIsHeldAsZero) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> cases[] = {
        {kNaN, 0.0f}, {kInf, 0.0f}, {-kInf, 0.0f}, {3e38f, 3e38f}, {-3e38f, -3e38f}};
    for (const auto& [taken, held] : cases) {
        TestGraph g(64);
        auto* m = g.Add(new ug_sample_hold());
        // The audio is the case's value up to 100, then 0.25; Hold rises at 0 and at 150.
        g.Stream(m, ug_sample_hold::PN_AUDIO, [value = taken](int64_t t) { return t < 100 ? value : 0.25f; });
        g.Stream(m, ug_sample_hold::PN_HOLD, [](int64_t t) { return t < 10 || t >= 150 ? 0.8f : 0.0f; });
        test_sink* s = g.Sink(m, ug_sample_hold::PN_OUT);
        g.Start();
        g.Run(4);
        for (int64_t t = 0; t < 150; ++t)
            ASSERT_EQ(s->samples.at(static_cast<size_t>(t)), held) << taken << " at " << t;
        EXPECT_EQ(s->samples.at(150), 0.25f) << taken;
        EXPECT_EQ(s->samples.at(255), 0.25f) << taken;
    }
}

TEST(Random, DrawScaleAndHeldValuesPerTrueNotice) {
    EXPECT_EQ(ug_random::DrawToSample(32767), 1.0f);
    EXPECT_EQ(ug_random::DrawToSample(0), 0.0f);
    EXPECT_NEAR(ug_random::DrawToSample(16384), 0.5f, 1e-4f);

    process_random::Seed(12345);
    int32_t draws[3];
    for (int32_t& d : draws) d = process_random::Next();
    for (int32_t d : draws) EXPECT_TRUE(d >= 0 && d <= 32767);

    process_random::Seed(12345);
    TestGraph g(64);
    auto* m = g.Add(new ug_random());
    test_sink* s = g.Sink(m, ug_random::PN_OUT);
    g.Start();
    const bool on = true, off = false;
    g.SetPin(m, ug_random::PN_TRIGGER, 10, on);
    g.SetPin(m, ug_random::PN_TRIGGER, 100, on);  // a true after a true draws again
    g.SetPin(m, ug_random::PN_TRIGGER, 150, off);
    g.Run(6);
    EXPECT_EQ(s->samples.at(9), 0.0f);
    EXPECT_EQ(s->samples.at(10), ug_random::DrawToSample(draws[0]));
    EXPECT_EQ(s->samples.at(99), ug_random::DrawToSample(draws[0]));
    EXPECT_EQ(s->samples.at(100), ug_random::DrawToSample(draws[1]));
    EXPECT_EQ(s->samples.at(383), ug_random::DrawToSample(draws[1]));  // false draws nothing
    EXPECT_FALSE(g.InRunList(m));
}

// The follower's recursion as a direct-form one-pole filter in double precision,
// y[n] = b0 x[n] - a1 y[n-1] with b0 = 1 - c, a1 = -c (scipy.signal.lfilter([1-c], [1,-c], x)).
std::vector<double> OnePole(const std::vector<double>& x, double c) {
    std::vector<double> y(x.size());
    double prev = 0.0;
    for (size_t n = 0; n < x.size(); ++n) prev = y[n] = (1.0 - c) * x[n] + c * prev;
    return y;
}

TEST(PeakFollower, StepResponseIsTheOnePoleWithTheAttackTimeConstant) {
    TestGraph g(64);
    auto* m = g.Add(new ug_peak_det());
    // A 5 V step at 0 (negative: magnitudes count), default rates 8 V and 7 V.
    g.Static(m, ug_peak_det::PN_IN, -kHi);
    g.Static(m, ug_peak_det::PN_ATTACK, 0.8f);
    g.Static(m, ug_peak_det::PN_DECAY, 0.7f);
    test_sink* s = g.Sink(m, ug_peak_det::PN_OUT);
    g.Start();
    g.Run(16);
    const double c = m->RateCoefficient(0.8f);
    EXPECT_NEAR(c, 0.99717, 1e-5);
    const std::vector<double> ref = OnePole(std::vector<double>(1024, 0.5), c);
    for (size_t n = 0; n < 1024; ++n) ASSERT_NEAR(s->samples[n], ref[n], 2e-6) << n;
    // 63 % (1 - 1/e) of the step after the time constant: 8 ms = 352.8 samples.
    const float target = 0.5f * (1.0f - std::exp(-1.0f));
    int64_t reached = -1;
    for (size_t n = 0; n < s->samples.size() && reached < 0; ++n)
        if (s->samples[n] >= target) reached = static_cast<int64_t>(n);
    EXPECT_NEAR(static_cast<double>(reached), 352.0, 1.0);
    EXPECT_TRUE(g.InRunList(m));
    ASSERT_FALSE(s->states.empty());
    EXPECT_EQ(s->states.front().state, ST_RUN);
}

TEST(PeakFollower, DecayFlushesToZeroAndFastRatesFollowWithinSamples) {
    TestGraph g(64);
    auto* m = g.Add(new ug_peak_det());
    g.Stream(m, ug_peak_det::PN_IN, [](int64_t t) { return t < 64 ? 0.5f : 0.0f; });
    g.Static(m, ug_peak_det::PN_ATTACK, 0.0f);  // 0 V: treated as 0.01 V
    g.Static(m, ug_peak_det::PN_DECAY, 0.0f);
    test_sink* s = g.Sink(m, ug_peak_det::PN_OUT);
    g.Start();
    g.Run(10);
    EXPECT_NEAR(m->RateCoefficient(0.0f), 0.1036f, 1e-4f);
    EXPECT_NEAR(s->samples.at(5), 0.5f, 1e-5f);
    EXPECT_EQ(s->samples.at(639), 0.0f);  // exactly 0, never denormal
    for (float v : s->samples) ASSERT_TRUE(v == 0.0f || std::fabs(v) > 1e-35f) << v;
}

TEST(PeakFollower, StreamingRateComputesBothCoefficientsPerSample) {
    TestGraph g(64);
    auto* m = g.Add(new ug_peak_det());
    g.Static(m, ug_peak_det::PN_IN, kHi);
    g.Stream(m, ug_peak_det::PN_ATTACK, [](int64_t) { return 0.8f; });  // streams the default
    g.Static(m, ug_peak_det::PN_DECAY, 0.7f);
    test_sink* s = g.Sink(m, ug_peak_det::PN_OUT);
    g.Start();
    g.Run(4);
    const std::vector<double> ref = OnePole(std::vector<double>(256, 0.5), m->RateCoefficient(0.8f));
    for (size_t n = 0; n < 256; ++n) ASSERT_NEAR(s->samples[n], ref[n], 2e-6) << n;
}

// A NaN or infinite input sample counts as silence: the level stays finite and follows the
// signal again at once.
TEST(PeakFollower, NonFiniteInputSampleLeavesTheLevelFinite) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const float b : bad) {
        TestGraph g(64);
        auto* m = g.Add(new ug_peak_det());
        g.Stream(m, ug_peak_det::PN_IN, [b](int64_t t) { return t == 100 ? b : 0.5f; });
        g.Static(m, ug_peak_det::PN_ATTACK, 0.0f);
        g.Static(m, ug_peak_det::PN_DECAY, 0.0f);
        test_sink* s = g.Sink(m, ug_peak_det::PN_OUT);
        g.Start();
        g.Run(10);
        for (size_t n = 0; n < s->samples.size(); ++n) ASSERT_TRUE(std::isfinite(s->samples[n])) << b << " at " << n;
        EXPECT_NEAR(s->samples.back(), 0.5f, 1e-5f) << b;
    }
}

}  // namespace

namespace {

TEST(Thrasher, OutputsStaySilentAndNeverChangeState) {
    TestGraph g(64);
    auto* m = g.Add(new UThrasher());
    ASSERT_EQ(m->PlugCount(), 4);
    g.Stream(m, 0, [](int64_t t) { return static_cast<float>(t % 11) * 0.05f; });
    test_sink* freq = g.Sink(m, 1);
    test_sink* resonance = g.Sink(m, 2);
    g.Start();
    g.SetPin(m, 3, 30, 55.0);
    g.Run(4);
    for (const test_sink* s : {freq, resonance}) {
        for (float v : s->samples) ASSERT_EQ(v, 0.0f);
        EXPECT_TRUE(s->states.empty());
    }
}

}  // namespace
