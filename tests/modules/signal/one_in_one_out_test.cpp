// "Clipper", the one-in-one-out family ("Inverter", the denormal pair, "Ceil", "Floor") and
// the module pattern they share: routine choice by input state, static output then sleep,
// waking on a new value.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "modules/signal/ug_clipper.h"
#include "modules/signal/ug_denormal_detect.h"
#include "modules/signal/ug_denormal_stop.h"
#include "modules/signal/ug_inverter.h"
#include "modules/signal/ug_math_ceil.h"
#include "modules/signal/ug_math_floor.h"
#include "support/TestGraph.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Float comparison is no use here: NaN never equals itself, and -0.0 equals 0.0 although their
// bits differ.
bool SameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Runs `module` with every input fed a constant (static sources, or streaming sources that
// repeat the constant) and answers the output sample at `at`.
float RunConstantInputs(TestGraph& g, ug_base* m, const std::vector<float>& inputs, bool streaming,
                        int32_t output, test_sink** sink_out = nullptr, int64_t at = 100) {
    // The index is also the pin number, so `inputs` must follow the module's pin order.
    for (size_t i = 0; i < inputs.size(); ++i) {
        const float v = inputs[i];
        // A streaming constant has the same values as a static one but a running input state, so
        // the same case exercises the per-sample routine as well.
        if (streaming)
            g.Stream(m, static_cast<int32_t>(i), [v](int64_t) { return v; });
        else
            g.Static(m, static_cast<int32_t>(i), v);
    }
    test_sink* sink = g.Sink(m, output);
    g.Start();
    g.Run(4);
    if (sink_out != nullptr) *sink_out = sink;
    // Four blocks give samples 0 to 255; at() throws beyond that. The default of 100 lies in the
    // second block, after a module with static inputs has done its first block, so it also checks
    // that the static output lasts.
    return sink->samples.at(at);
}

struct clip_case {
    const char* what;
    // The values follow pins 0, 1 and 2. A NaN in `expected` means the input must come through
    // with its bits unchanged.
    float in, hi, lo, expected;
};

// The bool chooses streaming inputs; Combine runs every table row both ways.
class ClipperCases : public ::testing::TestWithParam<std::tuple<clip_case, bool>> {};

TEST_P(ClipperCases, ClipsStaticAndStreamingAlike) {
    const auto& [c, streaming] = GetParam();
    TestGraph g(64);
    auto* m = g.Add(new ug_clipper());
    const float out = RunConstantInputs(g, m, {c.in, c.hi, c.lo}, streaming, ug_clipper::PN_OUT);
    if (std::isnan(c.expected))
        EXPECT_TRUE(SameBits(out, c.in)) << c.what;
    else
        EXPECT_EQ(out, c.expected) << c.what;
}

// The crossed rows fix the order of the tests. With upper 0.2 and lower 0.5, an input of 0.3 is
// above the upper limit and gives 0.2, with no second test against the lower one; 0.1 is not above
// it, but is below the lower limit and gives 0.5. A chained min and max would give one answer for
// both. NaN fails either comparison and so passes through.
const clip_case kClipCases[] = {
    {"inside", 0.1f, 0.5f, -0.2f, 0.1f},
    {"above", 0.7f, 0.5f, -0.2f, 0.5f},
    {"below", -0.7f, 0.5f, -0.2f, -0.2f},
    {"equal to upper", 0.5f, 0.5f, -0.2f, 0.5f},
    {"equal to lower", -0.2f, 0.5f, -0.2f, -0.2f},
    {"crossed, above upper", 0.3f, 0.2f, 0.5f, 0.2f},
    {"crossed, below upper", 0.1f, 0.2f, 0.5f, 0.5f},
    {"NaN passes", kNaN, 0.5f, -0.2f, kNaN},
};

INSTANTIATE_TEST_SUITE_P(Table, ClipperCases,
                         ::testing::Combine(::testing::ValuesIn(kClipCases), ::testing::Bool()));

TEST(Clipper, StaticInputsGiveStaticOutputAndSleepAfterOneSubBlock) {
    TestGraph g(64);
    auto* m = g.Add(new ug_clipper());
    g.Static(m, 0, 0.9f);
    g.Static(m, 1, 0.5f);
    g.Static(m, 2, -0.2f);
    auto* sink = g.Sink(m, ug_clipper::PN_OUT);
    g.Start();
    g.Run(1);
    // Going to sleep takes two steps: the first block writes the static output and installs the
    // sleep routine, and the second takes the module off the run list.
    EXPECT_EQ(m->process_function, static_cast<process_routine>(&ug_base::SleepWhenIdle));
    g.Run(1);
    EXPECT_FALSE(g.InRunList(m));
    ASSERT_FALSE(sink->states.empty());
    EXPECT_EQ(sink->states.front().state, ST_STATIC);
    for (int64_t t = 0; t < 128; ++t) ASSERT_EQ(sink->samples[t], 0.5f) << t;
}

TEST(Clipper, NewValueWakesItAtThatSample) {
    TestGraph g(64);
    auto* m = g.Add(new ug_clipper());
    test_source* in = g.Static(m, 0, 0.9f);
    // Sample 300 is 44 samples into the fifth block, so the change must take effect inside a
    // block: 299 still has the old value and 300 the new one.
    in->StaticAt(300, 0.1f);
    g.Static(m, 1, 0.5f);
    g.Static(m, 2, -0.2f);
    auto* sink = g.Sink(m, ug_clipper::PN_OUT);
    g.Start();
    g.Run(4);
    EXPECT_FALSE(g.InRunList(m));
    g.Run(2);
    EXPECT_EQ(sink->samples[299], 0.5f);
    EXPECT_EQ(sink->samples[300], 0.1f);
    EXPECT_EQ(sink->samples[383], 0.1f);
    // After the change the module must settle again and leave the run list a second time.
    g.Run(3);
    EXPECT_FALSE(g.InRunList(m));
    EXPECT_EQ(sink->samples.back(), 0.1f);
}

TEST(Clipper, OneStreamingLimitMakesItStream) {
    TestGraph g(64);
    auto* m = g.Add(new ug_clipper());
    // The limit peaks at 0.9, so the input is always clipped and the output equals the limit
    // sample by sample, compared exactly.
    g.Static(m, 0, 0.95f);  // above every value of the streaming upper limit
    g.Stream(m, 1, [](int64_t t) { return (t % 10) * 0.1f; });
    g.Static(m, 2, -0.2f);
    auto* sink = g.Sink(m, ug_clipper::PN_OUT);
    g.Start();
    g.Run(4);
    EXPECT_TRUE(g.InRunList(m));
    EXPECT_EQ(sink->states.front().state, ST_RUN);
    for (int64_t t = 0; t < 256; ++t) ASSERT_EQ(sink->samples[t], (t % 10) * 0.1f) << t;
}

// ---- one-in-one-out members ----

struct unary_case {
    const char* what;
    // A factory instead of an instance, since each case needs a fresh module for its own graph.
    ug_base* (*factory)();
    // Held as bits so that NaN payloads, signed zeros and denormals can be written exactly.
    uint32_t in_bits;
    uint32_t expected_bits;
};

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// The inverter flips the sign bit alone, so 0.0 becomes -0.0 and a NaN keeps its payload; 0 - x
// would not do that. The detector gives 5.0 only for a nonzero denormal that fits in the low 20
// bits. The cleaner turns any value with a zero exponent into +0.0, up to 0x007FFFFF. Ceil and
// floor round in volts, where 0.1 is 1 V: 0.25 is 2.5 V and goes to 0.3 or 0.2. Since 0.3f is
// slightly more than 0.3, the 3 V rows check that whole volts are not pushed on to the next one.
const unary_case kUnaryCases[] = {
    {"inverter 0.0", &ug_inverter::CreateInstance, Bits(0.0f), Bits(-0.0f)},
    {"inverter -0.0", &ug_inverter::CreateInstance, Bits(-0.0f), Bits(0.0f)},
    {"inverter 0.25", &ug_inverter::CreateInstance, Bits(0.25f), Bits(-0.25f)},
    {"inverter NaN payload", &ug_inverter::CreateInstance, 0x7FC01234u, 0xFFC01234u},
    {"detector smallest denormal", &ug_denormal_detect::CreateInstance, 0x00000001u, Bits(5.0f)},
    {"detector negative denormal", &ug_denormal_detect::CreateInstance, 0x800FFFFFu, Bits(5.0f)},
    {"detector bit 20 set", &ug_denormal_detect::CreateInstance, 0x00100000u, Bits(0.0f)},
    {"detector bit 22 (float denormal, outside mask)", &ug_denormal_detect::CreateInstance, 0x00400000u,
     Bits(0.0f)},
    {"detector 0.0", &ug_denormal_detect::CreateInstance, Bits(0.0f), Bits(0.0f)},
    {"detector -0.0", &ug_denormal_detect::CreateInstance, Bits(-0.0f), Bits(0.0f)},
    {"detector 1.0", &ug_denormal_detect::CreateInstance, Bits(1.0f), Bits(0.0f)},
    {"cleaner negative denormal", &ug_denormal_stop::CreateInstance, 0x80000001u, Bits(0.0f)},
    {"cleaner -0.0", &ug_denormal_stop::CreateInstance, Bits(-0.0f), Bits(0.0f)},
    {"cleaner bit 22 subnormal", &ug_denormal_stop::CreateInstance, 0x00400000u, Bits(0.0f)},
    {"cleaner largest subnormal", &ug_denormal_stop::CreateInstance, 0x007FFFFFu, Bits(0.0f)},
    {"cleaner negative bit 21 subnormal", &ug_denormal_stop::CreateInstance, 0x80200000u, Bits(0.0f)},
    {"cleaner smallest normal passes", &ug_denormal_stop::CreateInstance, 0x00800000u, 0x00800000u},
    {"cleaner 1.0 passes", &ug_denormal_stop::CreateInstance, Bits(1.0f), Bits(1.0f)},
    {"ceil 3 V", &ug_math_ceil::CreateInstance, Bits(0.3f), Bits(0.3f)},
    {"floor 3 V", &ug_math_floor::CreateInstance, Bits(0.3f), Bits(0.3f)},
    {"ceil -2.5 V", &ug_math_ceil::CreateInstance, Bits(-0.25f), Bits(-0.2f)},
    {"floor -2.5 V", &ug_math_floor::CreateInstance, Bits(-0.25f), Bits(-0.3f)},
    {"ceil 2.5 V", &ug_math_ceil::CreateInstance, Bits(0.25f), Bits(0.3f)},
    {"floor 2.5 V", &ug_math_floor::CreateInstance, Bits(0.25f), Bits(0.2f)},
    {"ceil -3 V", &ug_math_ceil::CreateInstance, Bits(-0.3f), Bits(-0.3f)},
    {"floor -3 V", &ug_math_floor::CreateInstance, Bits(-0.3f), Bits(-0.3f)},
};

class UnaryCases : public ::testing::TestWithParam<std::tuple<unary_case, bool>> {};

TEST_P(UnaryCases, BitExactOutput) {
    const auto& [c, streaming] = GetParam();
    TestGraph g(64);
    ug_base* m = g.Add(c.factory());
    const float out = RunConstantInputs(g, m, {std::bit_cast<float>(c.in_bits)}, streaming, 1);
    // Compared as bits, because a float comparison would accept 0.0 for -0.0 and reject a correct
    // NaN.
    EXPECT_EQ(Bits(out), c.expected_bits) << c.what << std::hex << " got 0x" << Bits(out);
}

INSTANTIATE_TEST_SUITE_P(Table, UnaryCases,
                         ::testing::Combine(::testing::ValuesIn(kUnaryCases), ::testing::Bool()));

TEST(OneInOneOut, OutputFollowsInputStateAndSleepsWhenStatic) {
    TestGraph g(64);
    auto* m = g.Add(new ug_inverter());
    // One source both streams and turns static, so it is wired by hand, including its place in the
    // sort order relative to the inverter.
    test_source* in = g.Add(new test_source());
    in->sort_order = m->sort_order + 1;
    in->StreamAt(0, [](int64_t t) { return static_cast<float>(t); });
    // 130 is two samples into the third block, so the input changes state in the middle of a
    // block, after the two blocks run first.
    in->StaticAt(130, 0.5f);
    TestGraph::Connect(in, 0, m, 0);
    auto* sink = g.Sink(m, 1);
    g.Start();
    g.Run(2);
    EXPECT_TRUE(g.InRunList(m));
    g.Run(3);
    EXPECT_FALSE(g.InRunList(m));
    // Exactly two state changes reach the sink: running at the start and static at 130. A repeated
    // message would fail here.
    ASSERT_EQ(sink->states.size(), 2u);
    EXPECT_EQ(sink->states[0].state, ST_RUN);
    EXPECT_EQ(sink->states[1].time, 130);
    EXPECT_EQ(sink->states[1].state, ST_STATIC);
    EXPECT_EQ(sink->samples[129], -129.0f);
    // The value must fill the rest of the third block and last through the blocks in which the
    // module sleeps.
    for (int64_t t = 130; t < 320; ++t) ASSERT_EQ(sink->samples[t], -0.5f) << t;
}

TEST(OneInOneOut, PinsKeepTheirProjectNames) {
    ug_inverter m;
    std::vector<InterfaceObject*> pins;
    m.ListInterface(pins);
    ASSERT_EQ(pins.size(), 2u);
    // The match is exact, so the small "in" and the capital "Out" both count.
    EXPECT_EQ(pins[0]->GetName(), u"Signal in");
    EXPECT_EQ(pins[1]->GetName(), u"Signal Out");
    EXPECT_EQ(pins[0]->GetFlags(), 0x1u);
    // ListInterface hands over objects that the caller has to delete.
    for (auto* p : pins) delete p;
}

}  // namespace
