// "Delay" and "Delay2": line length, tap position, interpolation, feedback, clearing and the
// tail watch that lets a delay sleep only after its line has emptied.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/graph/graph_test_modules.h"
#include "modules/signal/ug_delay.h"
#include "support/TestGraph.h"

namespace {

TEST(Delay, LineLength) {
    struct length_case {
        float seconds, rate;
        int32_t want;
    } cases[] = {
        {0.25f, 44100.0f, 11025},
        {0.0f, 44100.0f, 1},
        {-3.0f, 44100.0f, 1},
        {std::numeric_limits<float>::quiet_NaN(), 44100.0f, 1},
        {20.0f, 44100.0f, 441000},
        {1e30f, 48000.0f, 480000},
        {10.0f, 44100.0f, 441000},
    };
    for (const auto& c : cases) EXPECT_EQ(ug_delay::LineLength(c.seconds, c.rate), c.want) << c.seconds;
}

// A delay of `seconds` with "Modulation" and "Feedback" static, fed by `in`; records 'blocks'
// host blocks of 64.
struct delay_rig {
    TestGraph g;
    ug_delay* m;
    test_source* src;
    test_sink* sink;

    delay_rig(ug_delay* module, float seconds, float modulation, float feedback, bool interpolate = false,
              float rate = 44100.0f)
        : g(64, rate), m(g.Add(module)) {
        src = g.Stream(m, ug_delay::PN_IN, [](int64_t) { return 0.0f; });
        g.Static(m, ug_delay::PN_MOD, modulation);
        g.Static(m, ug_delay::PN_FEEDBACK, feedback);
        sink = g.Sink(m, ug_delay::PN_OUT);
        g.SetPin(m, ug_delay::PN_TIME, 0, seconds);
        g.SetPin(m, ug_delay::PN_INTERPOLATE, 0, interpolate);
    }
};

float Impulse100(int64_t t) {
    return t == 100 ? 1.0f : 0.0f;
}

// First sample index at or after `from` holding a non-zero value, or -1.
int64_t NextNonZero(const std::vector<float>& v, int64_t from) {
    for (auto i = static_cast<size_t>(from); i < v.size(); ++i)
        if (v[i] != 0.0f) return static_cast<int64_t>(i);
    return -1;
}

TEST(Delay, TapFollowsModulation) {
    struct tap_case {
        const char* what;
        bool second;
        float modulation;
        int64_t delay;  // samples, line of 441
    } cases[] = {
        {"Delay +5 V: full line less one", false, 0.5f, 440},
        {"Delay -5 V: no delay", false, -0.5f, 0},
        {"Delay 0 V: half", false, 0.0f, 221},  // x = 220.5: d = 220, L - d = 221
        {"Delay2 10 V: full line less one", true, 1.0f, 440},
        {"Delay2 5 V: half", true, 0.5f, 221},
        {"Delay2 0 V: no delay", true, 0.0f, 0},
    };
    for (const auto& c : cases) {
        delay_rig r(c.second ? new ug_delay2() : new ug_delay(), 0.01f, c.modulation, 0.0f);
        r.src->StreamAt(0, Impulse100);
        r.g.Start();
        r.g.Run(20);
        EXPECT_EQ(r.m->Length(), 441) << c.what;
        EXPECT_EQ(NextNonZero(r.sink->samples, 0), 100 + c.delay) << c.what;
        EXPECT_EQ(r.sink->samples[static_cast<size_t>(100 + c.delay)], 1.0f) << c.what;
    }
}

TEST(Delay, InterpolatedTapBlendsNeighbours) {
    for (const bool interpolate : {true, false}) {
        delay_rig r(new ug_delay(), 0.025f, 0.46875f, 0.0f, interpolate, 40000.0f);
        auto ramp = [](int64_t t) { return static_cast<float>(t % 4096) * 1e-3f; };
        r.src->StreamAt(0, ramp);
        r.g.Start();
        r.g.Run(60);
        ASSERT_EQ(r.m->Length(), 1000);
        EXPECT_EQ(r.m->TapOffset(), 31);
        EXPECT_FLOAT_EQ(r.m->Fraction(), 0.25f);
        for (int64_t n = 1500; n < 3500; n += 37) {
            const float want = interpolate ? 0.75f * ramp(n - 969) + 0.25f * ramp(n - 968) : ramp(n - 969);
            ASSERT_FLOAT_EQ(r.sink->samples[static_cast<size_t>(n)], want) << n;
        }
    }
}

TEST(Delay, FeedbackRepeatsAtHalfAmplitude) {
    delay_rig r(new ug_delay(), 0.01f, 0.5f, 0.5f);  // d = 1: repeats every (L - 1) + 1 = 441
    r.src->StreamAt(0, Impulse100);
    r.g.Start();
    r.g.Run(40);
    float amplitude = 1.0f;
    int64_t at = 100 + 440;
    for (int repeat = 0; repeat < 4; ++repeat) {
        EXPECT_EQ(NextNonZero(r.sink->samples, at - 440 + 1), at) << repeat;
        EXPECT_EQ(r.sink->samples[static_cast<size_t>(at)], amplitude) << repeat;
        amplitude *= 0.5f;
        at += 441;
    }
}

TEST(Delay, SleepsOnlyAfterTheLineHasEmptied) {
    delay_rig r(new ug_delay(), 0.01f, 0.5f, 0.5f);
    r.src->StreamAt(0, Impulse100);
    r.src->StaticAt(300, 0.0f);
    r.g.Start();
    r.g.Run(44100 * 2 / 64);
    EXPECT_FALSE(r.g.InRunList(r.m));
    int64_t last = -1;
    for (size_t i = 0; i < r.sink->samples.size(); ++i)
        if (r.sink->samples[i] != 0.0f) last = static_cast<int64_t>(i);
    ASSERT_GT(last, 100 + 441 * 10);  // many echoes after the input stopped
    ASSERT_FALSE(r.sink->states.empty());
    EXPECT_EQ(r.sink->states.back().state, ST_STATIC);
    EXPECT_GE(r.sink->states.back().time, last + 441);
    EXPECT_LE(r.sink->states.back().time, last + 441 + 2 * 64);
}

TEST(Delay, ConstantNonZeroInputNeverSleeps) {
    delay_rig r(new ug_delay(), 0.01f, 0.5f, 0.0f);
    r.src->StaticAt(10, 0.3f);
    r.g.Start();
    r.g.Run(100);
    EXPECT_TRUE(r.g.InRunList(r.m));
    EXPECT_EQ(r.sink->samples.back(), 0.3f);
}

TEST(Delay, NewDelayTimeClearsTheEchoes) {
    delay_rig r(new ug_delay(), 0.01f, 0.5f, 0.5f);
    r.src->StreamAt(0, Impulse100);
    r.g.Start();
    r.g.Run(10);  // the first echo (540) has come out and the second is in the line
    r.g.SetPin(r.m, ug_delay::PN_TIME, 700, 0.02f);
    r.g.Run(100);
    EXPECT_EQ(r.sink->samples[540], 1.0f);
    EXPECT_EQ(NextNonZero(r.sink->samples, 700), -1);
    EXPECT_EQ(r.m->Length(), 882);
}

TEST(Delay, NanModulationKeepsTheLineFinite) {
    delay_rig r(new ug_delay(), 0.01f, std::numeric_limits<float>::quiet_NaN(), 0.5f, true);
    r.src->StreamAt(0, [](int64_t t) { return std::sin(0.1f * static_cast<float>(t)); });
    r.g.Start();
    r.g.Run(40);
    for (const float v : r.sink->samples) ASSERT_TRUE(std::isfinite(v));
}

// One non-finite input sample may come out once, but no state keeps it: the echoes of the
// line and the fed-back last output are finite again one line length later, whatever the
// feedback (0 multiplies a NaN last output into NaN).
TEST(Delay, NonFiniteInputLeavesNoTrace) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf};
    for (const float b : bad) {
        for (const float feedback : {0.0f, 0.5f}) {
            for (const bool interpolate : {false, true}) {
                delay_rig r(new ug_delay(), 0.01f, 0.5f, feedback, interpolate);
                r.src->StreamAt(0, [b](int64_t t) { return t == 100 ? b : 0.3f * std::sin(0.05f * static_cast<float>(t)); });
                r.g.Start();
                r.g.Run(60);
                for (size_t i = 100 + 2 * 441; i < r.sink->samples.size(); ++i)
                    ASSERT_TRUE(std::isfinite(r.sink->samples[i])) << b << " feedback " << feedback << " at " << i;
            }
        }
    }
}

// A "Feedback" that is no number or infinite counts as 0: the line still carries the input
// (it used to take 0 for every sample, silencing the delay), static or streaming.
TEST(Delay, NonFiniteFeedbackCountsAsZero) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const auto in = [](int64_t t) { return 0.3f * std::sin(0.05f * static_cast<float>(t)); };
    delay_rig plain(new ug_delay(), 0.01f, 0.5f, 0.0f);
    plain.src->StreamAt(0, in);
    plain.g.Start();
    plain.g.Run(40);
    for (const float b : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
        for (const bool streams : {false, true}) {
            TestGraph g(64);
            auto* m = g.Add(new ug_delay());
            g.Stream(m, ug_delay::PN_IN, in);
            g.Static(m, ug_delay::PN_MOD, 0.5f);
            if (streams)
                g.Stream(m, ug_delay::PN_FEEDBACK, [b](int64_t) { return b; });
            else
                g.Static(m, ug_delay::PN_FEEDBACK, b);
            test_sink* sink = g.Sink(m, ug_delay::PN_OUT);
            g.SetPin(m, ug_delay::PN_TIME, 0, 0.01f);
            g.Start();
            g.Run(40);
            ASSERT_EQ(sink->samples.size(), plain.sink->samples.size());
            EXPECT_EQ(sink->samples, plain.sink->samples) << b << " streams " << streams;
        }
    }
}

// True when every page holding `count` floats from `p` is in memory.
bool Resident(const float* p, int32_t count) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(p + count);
    std::vector<unsigned char> pages((to - from + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, pages.data()) != 0) return false;
    for (const unsigned char v : pages)
        if ((v & 1) == 0) return false;
    return true;
}

// The line of the delay time a built graph starts with is sized and touched when the module
// opens, not in the first block (where a fresh page costs a fault per 4 KB on the audio
// thread), and the first "Delay Time (secs)" event finds it clean.
TEST(Delay, OpenTouchesTheLineOfTheFirstDelayTime) {
    graph_test::graph g;
    auto* d = g.Add(new ug_delay2());
    d->GetPlug(ug_delay::PN_TIME)->SetValueFromText(u"2.5");
    g.Build();
    g.master.Start(g.root.get());
    ASSERT_NE(d->Line(), nullptr);
    EXPECT_EQ(d->Length(), 110250);
    EXPECT_TRUE(Resident(d->Line(), d->Length()));
    g.master.ProcessBlock(64);
    EXPECT_EQ(d->Length(), 110250);
}

}  // namespace
