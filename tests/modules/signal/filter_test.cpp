// The voltage-controlled filters: coefficient tables, magnitude responses against a
// double-precision model of each recursion, settling and sleeping.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <functional>
#include <numbers>
#include <vector>

#include "modules/signal/ug_filter_1pole.h"
#include "modules/signal/ug_filter_allpass.h"
#include "modules/signal/ug_filter_biquad.h"
#include "modules/signal/ug_filter_eq_parametric.h"
#include "modules/signal/ug_filter_sv.h"
#include "support/TestGraph.h"

namespace {

// Matches the 64-sample graphs below that are built without a rate. The tests at 22050 and 8000 Hz
// pass their own rate to TestGraph and to the formulas, so Amplitude, RunModel and EqMagnitude,
// which read this constant, apply to 44100 Hz graphs.
constexpr double kRate = 44100.0;
constexpr double kPi = std::numbers::pi;

// Pin values are a tenth of the voltage, and each volt is an octave with 5 V at 440 Hz: 0.5 gives
// 440 Hz, 0.3 gives 440 x 2^-2 = 110 Hz, 0.6 gives 880 Hz and 1.0 gives 14080 Hz. Nothing is
// limited here, so a module that holds its frequency below some limit departs from this curve near
// the top.
double PitchHz(double p) {
    return 440.0 * std::exp2(10.0 * p - 5.0);
}

// Amplitude of the `hz` component of y over [from, from + n) (n a whole number of periods).
double Amplitude(const std::vector<double>& y, int64_t from, int64_t n, double hz) {
    // Correlates y with a complex exponential at `hz`. A sine of amplitude A sums to a magnitude
    // of A x n / 2, hence the 2 / n at the end. Over whole periods a constant offset and the other
    // whole-period frequencies cancel; a window that cut a period would let them leak into the
    // result. Taking the magnitude drops the phase, so the window may begin anywhere.
    std::complex<double> acc;
    for (int64_t i = from; i < from + n; ++i)
        acc += y[static_cast<size_t>(i)] * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / kRate);
    return 2.0 * std::abs(acc) / static_cast<double>(n);
}

std::vector<double> ToDouble(const std::vector<float>& v) {
    return {v.begin(), v.end()};
}

// One sine through a model of a recursion: x(n) -> y(n).
using model = std::function<double(double)>;

// `step` is taken by value, so the run works on its own copy of the recursion's state. The input
// must stay the sine that ExpectSweepMatches streams into the module, 0.1 peak from sample 0,
// because the two amplitudes are divided by each other.
std::vector<double> RunModel(model step, double hz, int64_t length) {
    std::vector<double> y(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i) y[static_cast<size_t>(i)] = step(0.1 * std::sin(2.0 * kPi * hz * i / kRate));
    return y;
}

const double kSweep[] = {20, 50, 100, 200, 440, 1000, 2000, 3000, 5000, 8000, 12000, 16000, 20000};
// A quarter of a second for the starting transient to die out before Amplitude starts measuring.
constexpr int64_t kSettle = 11025;
constexpr int64_t kWindow = 44100;  // one second: every sweep frequency fits whole periods

// Drives `module` with a 1 V sine on input 0 and static values on the listed inputs, records
// output `output`, and compares the measured magnitude with the model's at every sweep
// frequency.
void ExpectSweepMatches(const std::function<ug_base*()>& make, const std::vector<std::pair<int32_t, float>>& statics,
                        int32_t output, const std::function<model()>& make_model, const char* what) {
    // Each frequency gets a new graph and a new model, so no filter state passes from one sweep
    // point to the next.
    for (const double hz : kSweep) {
        TestGraph g(64);
        ug_base* m = g.Add(make());
        g.Stream(m, 0, [hz](int64_t t) {
            return static_cast<float>(0.1 * std::sin(2.0 * kPi * hz * static_cast<double>(t) / kRate));
        });
        for (const auto& [pin, v] : statics) g.Static(m, pin, v);
        test_sink* sink = g.Sink(m, output);
        g.Start();
        // (11025 + 44100) / 64 is 861 whole sub-blocks, which ends short of the window; the extra
        // one makes 862 x 64 = 55168 samples, enough for the 55125 that Amplitude reads.
        g.Run(static_cast<int32_t>((kSettle + kWindow) / 64 + 1));
        const double got = Amplitude(ToDouble(sink->samples), kSettle, kWindow, hz);
        const double want = Amplitude(RunModel(make_model(), hz, kSettle + kWindow), kSettle, kWindow, hz);
        // The ratio of the two amplitudes in decibels has to stay within 0.1 dB, about 1.2 percent
        // either way, whether the filter passes or strongly attenuates the frequency. Phase plays
        // no part in it; the sample-by-sample tests further down cover timing.
        EXPECT_NEAR(20.0 * std::log10(got / want), 0.0, 0.1) << what << " at " << hz << " Hz";
    }
}

// ---- One-pole ----

TEST(OnePoleFilter, PoleFromTableAndDirectPath) {
    // The expected pole is exp(-2 pi f / rate). For 5 V that is exp(-2 pi x 440 / 44100) =
    // 0.939235. A tolerance of 0 asks for the exact float.
    struct pole_case {
        float pitch;
        int16_t scale;
        float want;
        float tolerance;
    } cases[] = {
        {0.5f, 0, 0.93923515f, 0.0f},   // 5 V: table entry 256
        {0.1f, 1, 0.8672085f, 1e-7f},   // 1 V in 1 V/kHz: 1000 Hz
        {2.0f, 0, 0.0f, 0.0f},          // above 10 V: read at 10 V (checked below)
        {-0.1f, 0, static_cast<float>(std::exp(-2.0 * kPi * 6.875 / kRate)), 1e-6f},
        {-0.3f, 1, 1.0f, 0.0f},         // negative frequency held at 0 Hz: a = 1, never above
    };
    for (const auto& c : cases) {
        TestGraph g(64);
        auto* m = g.Add(new ug_filter_1pole());
        m->GetPlug(ug_filter_1pole::PN_SCALE)->EnumValue() = c.scale;
        g.Static(m, 0, 0.0f);
        g.Static(m, 1, c.pitch);
        g.Sink(m, ug_filter_1pole::PN_OUT);
        g.Start();
        g.Run(1);
        // The 2.0 row has no number of its own: its 0.0f is a placeholder that is replaced by the
        // pole the module gives for 10 V, so the row checks that a pitch of 20 V reads the same as
        // the top of the range.
        const float want = c.pitch == 2.0f ? m->PoleFor(1.0f) : c.want;
        EXPECT_NEAR(m->Pole(), want, c.tolerance) << "pitch " << c.pitch << " scale " << c.scale;
        // A pole above 1 makes y = x + a * (y - x) grow without end. Without the hold at 0 Hz, the
        // -0.3 row would mean -3000 Hz and a pole of exp(0.427) = 1.53.
        EXPECT_LE(m->Pole(), 1.0f);
    }
}

// At a 22050 Hz rate the top of the pitch range passes the Nyquist frequency: 10 V is 14080 Hz and
// 9.9 V is about 13137 Hz, against 11025 Hz. Both must read as the pole for 10914.75 Hz, which is
// 0.495 of the rate.
TEST(OnePoleFilter, TableAtHalfRateHoldsTheNyquistLimit) {
    TestGraph g(64, 22050.0f);
    auto* m = g.Add(new ug_filter_1pole());
    g.Static(m, 0, 0.0f);
    g.Static(m, 1, 0.5f);
    g.Sink(m, ug_filter_1pole::PN_OUT);
    g.Start();
    g.Run(1);
    const float at_limit = static_cast<float>(std::exp(-2.0 * kPi * 10914.75 / 22050.0));
    EXPECT_NEAR(m->PoleFor(1.0f), at_limit, 1e-6f);
    EXPECT_NEAR(m->PoleFor(0.99f), at_limit, 1e-6f);  // 10 V x 0.99 is above the limit too
}

// The model computes its pole in double from PitchHz and not from the module, so an error in the
// module's pole shows up here as well as one in its loop. The pitches stand for 110, 440 and about
// 2859 Hz.
TEST(OnePoleFilter, ResponseMatchesRecursion) {
    for (const bool low : {true, false}) {
        for (const float pitch : {0.5f, 0.3f, 0.77f}) {
            const double a = std::exp(-2.0 * kPi * PitchHz(pitch) / kRate);
            ExpectSweepMatches(
                [low]() -> ug_base* { return low ? new ug_filter_1pole() : new ug_filter_1pole_hp(); },
                {{1, pitch}}, ug_filter_1pole::PN_OUT,
                [a, low]() -> model {
                    // `y` is the low-pass state in both modes; the high pass is what the low pass
                    // leaves of the input. The lambda is mutable so that the state lasts between
                    // calls, and every call of the outer lambda starts it at 0 again.
                    return [a, low, y = 0.0](double x) mutable {
                        y = x + a * (y - x);
                        return low ? y : x - y;
                    };
                },
                low ? "1 Pole LP" : "1 Pole HP");
        }
    }
}

// The fixed-pole loops take 32, 16, 8 or 4 samples per step and the rest one by one; every
// sample, whatever the stretch length, must still be the recursion's, tiny values flushed
// included.
TEST(OnePoleFilter, EveryStretchLengthFollowsTheRecursionSampleBySample) {
    for (const bool low : {true, false}) {
        // The lengths mix the step sizes: 64 is 32 + 32, 61 is 32 + 16 + 8 + 4 + 1, 47 is 32 + 8 +
        // 4 + 3, 13 is 8 + 4 + 1, 7 is 4 + 3, and 1 leaves just the single-sample loop. A new step
        // size in the module needs a length here that reaches it.
        for (const int32_t sub_block : {64, 61, 47, 13, 7, 1}) {
            TestGraph g(sub_block);
            // Both branches must yield one pointer type, and Pole() is called through it below, so
            // this line relies on the high pass deriving from ug_filter_1pole.
            auto* m = low ? g.Add(new ug_filter_1pole()) : g.Add(new ug_filter_1pole_hp());
            const auto input = [](int64_t t) {
                if (t >= 3000) return 1e-30f;  // decays into the flushed range
                const double x = static_cast<double>(t);
                return static_cast<float>(0.3 * std::sin(0.013 * x) + 0.2 * std::sin(0.7 * x) + (t % 900 < 450 ? 0.1 : -0.1));
            };
            g.Stream(m, 0, input);
            g.Static(m, 1, 0.62f);
            test_sink* out = g.Sink(m, ug_filter_1pole::PN_OUT);
            g.Start();
            g.Run(6000 / sub_block + 1);
            // The pole comes from the module in float, so the comparison measures the rounding of
            // the recursion alone and not that of the table.
            const double a = m->Pole();
            double y = 0.0, worst = 0.0;
            for (std::size_t i = 0; i < out->samples.size(); ++i) {
                const double x = input(static_cast<int64_t>(i));
                y = x + a * (y - x);
                const double want = low ? y : x - y;
                worst = std::max(worst, std::fabs(want - out->samples[i]));
                // At 0.62 the pole is about 0.866, so 2000 samples after the signal ends at 3000
                // its remains have shrunk by a factor of about e^-288. A state that was not
                // flushed could have gone through the subnormal range, where arithmetic is slow on
                // many processors.
                if (i >= 5000) {
                    ASSERT_FALSE(std::fpclassify(out->samples[i]) == FP_SUBNORMAL) << i;
                }
            }
            EXPECT_LT(worst, 2e-6) << (low ? "low" : "high") << " pass, sub-block " << sub_block;
        }
    }
}

TEST(OnePoleFilter, StreamingPitchFollowsEverySample) {
    // A pitch that streams a constant gives the same output as the static pitch.
    std::vector<float> out[2];
    // The two passes differ in how the pitch arrives: static for the first, streaming for the
    // second. The outputs are compared exactly, so the per-sample path must arrive at the same
    // float pole, and use it in the same arithmetic, as the fixed-pole path.
    for (int streaming = 0; streaming < 2; ++streaming) {
        TestGraph g(64);
        auto* m = g.Add(new ug_filter_1pole());
        g.Stream(m, 0, [](int64_t t) { return t % 7 == 0 ? 0.5f : -0.25f; });
        if (streaming)
            g.Stream(m, 1, [](int64_t) { return 0.61f; });
        else
            g.Static(m, 1, 0.61f);
        auto* sink = g.Sink(m, ug_filter_1pole::PN_OUT);
        g.Start();
        g.Run(4);
        out[streaming] = sink->samples;
    }
    EXPECT_EQ(out[0], out[1]);
}

// A constant at the input and the value the output must hold afterwards. The low pass ends at the
// constant itself, the high pass at 0, since its output is the input minus a low-pass state that
// has reached the input.
struct settle_case {
    bool low;
    float constant;
    float held;
};

// Follows a filter from streaming input to sleep. The input turns static at sample 1000 and the
// run lasts 2067 sub-blocks, just under three seconds, which leaves room for the latest allowed
// stop. The held value is compared exactly, so ending merely close to it is not enough.
TEST(OnePoleFilter, StaticInputSettlesReportsStopAndSleeps) {
    for (const settle_case c : {settle_case{true, 1.0f, 1.0f}, settle_case{false, 1.0f, 0.0f}}) {
        TestGraph g(64);
        ug_base* m = g.Add(c.low ? new ug_filter_1pole() : new ug_filter_1pole_hp());
        auto* src = g.Stream(m, 0, [](int64_t t) { return std::sin(0.01f * static_cast<float>(t)); });
        src->StaticAt(1000, c.constant);
        g.Static(m, 1, 0.5f);
        auto* sink = g.Sink(m, ug_filter_1pole::PN_OUT);
        g.Start();
        g.Run(44100 * 3 / 64);
        EXPECT_FALSE(g.InRunList(m));
        ASSERT_FALSE(sink->states.empty());
        // A stopped output reaches its receiver as a static report.
        EXPECT_EQ(sink->states.back().state, ST_STATIC);
        EXPECT_EQ(sink->samples.back(), c.held);
        // The check finds convergence one second after the input stopped, at the latest
        // two; the stop follows one sub-block after the hold.
        EXPECT_GT(sink->states.back().time, 1000);
        // 1000 + 88200 + 64 = 89264: the input's stop, two check periods of a second each, and the
        // one sub-block by which the report follows the hold.
        EXPECT_LE(sink->states.back().time, 1000 + 2 * 44100 + 64);
    }
}

// A constant present from the start is taken as the filter's steady state. Starting from 0, the
// first output would be 0.2 x (1 - 0.939) = 0.012, an audible fade-in. The streaming tests above
// start their model at 0, so this presetting must not happen for a streaming input.
TEST(OnePoleFilter, OpenedOnAConstantStartsAtIt) {
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_1pole());
    g.Static(m, 0, 0.2f);
    g.Static(m, 1, 0.5f);
    auto* sink = g.Sink(m, ug_filter_1pole::PN_OUT);
    g.Start();
    g.Run(4);
    EXPECT_EQ(sink->samples[0], 0.2f);
    EXPECT_EQ(sink->samples[200], 0.2f);
}

// ---- Moog ----

TEST(MoogFilter, CoefficientsAt5Volts) {
    // With w = 2 x 440 / 44100 = 0.01995, K is 3.6 w - 1.6 w^2 - 1 = -0.9288, P is (K + 1) / 2 =
    // 0.0356 and Scale is exp((1 - P) x 1.386249) = 3.807. R is Scale times the resonance pin,
    // here 3.807 x 0.5 = 1.9036.
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_biquad());
    g.Static(m, 0, 0.0f);
    g.Static(m, 1, 0.5f);
    g.Static(m, 2, 0.5f);
    g.Sink(m, ug_filter_biquad::PN_OUT);
    g.Start();
    g.Run(1);
    EXPECT_FLOAT_EQ(m->K(), -0.92880034f);
    EXPECT_FLOAT_EQ(m->P(), 0.035599828f);
    EXPECT_FLOAT_EQ(m->Scale(), 3.8072178f);
    EXPECT_FLOAT_EQ(m->R(), 1.9036089f);
    // Checks the test's own arithmetic and not the module: this is the w from which the four
    // values above are derived.
    EXPECT_FLOAT_EQ(2.0f * 440.0f / 44100.0f, 0.019954648f);
}

// -0.5 at 1 V/kHz asks for -5000 Hz. Put straight into the formulas, w = -0.227 would give K =
// -1.9, and each stage, which adds -K times its last output, would nearly double every sample.
// Held at 0 Hz, K is -1 and the stages no longer grow.
TEST(MoogFilter, NegativeKilohertzPitchStaysStable) {
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_biquad());
    m->GetPlug(ug_filter_biquad::PN_SCALE)->EnumValue() = 1;
    g.Stream(m, 0, [](int64_t t) { return 0.1f * std::sin(0.05f * static_cast<float>(t)); });
    g.Static(m, 1, -0.5f);
    g.Static(m, 2, 0.5f);
    auto* sink = g.Sink(m, ug_filter_biquad::PN_OUT);
    g.Start();
    g.Run(200);
    EXPECT_GE(m->K(), -1.0f);
    for (const float v : sink->samples) ASSERT_LE(std::fabs(v), 1.0f);
}

// One sample of the four-stage cascade in double. `s` holds the previous cascade input, the first
// three stages' outputs each with its previous value, and the limited fourth output; it must start
// at zero. With p = (k + 1) / 2 each stage passes a constant at gain 2p / (1 + k) = 1.
double MoogModelStep(double x, double k, double p, double r, double (&s)[8]) {
    double& xp = s[0];
    double &y1 = s[1], &y1p = s[2], &y2 = s[3], &y2p = s[4], &y3 = s[5], &y3p = s[6], &y4 = s[7];
    // y4 still holds the previous sample's output here, so the resonance feedback is one sample
    // late. That delay is part of the response being modelled.
    const double c = x - y4 * r;
    y1 = (xp + c) * p - k * y1;
    y2 = (y1 + y1p) * p - k * y2;
    y3 = (y2 + y2p) * p - k * y3;
    y4 = (y3 + y3p) * p - k * y4;
    const double t = y4;
    // A soft limiter: t = 1 gives 0.833. Beyond the square root of 6, about 2.45, the cubic term
    // wins and the sign would flip, as t = 3 gives -1.5; the next line then makes the output 0.
    // The limited value is what is stored, so it enters both the feedback and the fourth stage's
    // own recursion.
    y4 = t - t * t * t / 6.0;
    if (std::signbit(y4) != std::signbit(t)) y4 = 0.0;
    // The previous values are moved on last, because each stage above needs its input from this
    // sample and from the one before.
    y1p = y1, xp = c, y2p = y2, y3p = y3;
    return y4;
}

TEST(MoogFilter, ResponseMatchesRecursion) {
    for (const float res : {0.0f, 0.3f, 0.5f}) {
        for (const float pitch : {0.8f, 0.6f}) {
            // Derives the coefficients in double by the same formulas as the module, including the
            // resonance factor in r, so the sweep checks them as well as the loop. At these
            // pitches, 3520 and 880 Hz, w is 0.16 and 0.04.
            const double w = 2.0 * PitchHz(pitch) / kRate;
            const double k = 3.6 * w - 1.6 * w * w - 1.0;
            const double p = (k + 1.0) * 0.5;
            const double r = std::exp((1.0 - p) * 1.386249) * res;
            ExpectSweepMatches([] { return new ug_filter_biquad(); }, {{1, pitch}, {2, res}, {5, 0.0f}},
                               ug_filter_biquad::PN_OUT,
                               [=]() -> model {
                                   // MoogModelStep takes a reference to an array of exactly eight
                                   // doubles, so the state is copied out of the captured vector
                                   // and back around every call. Without the copy back each sample
                                   // would start from silence.
                                   return [=, s = std::vector<double>(8)](double x) mutable {
                                       double state[8];
                                       std::copy(s.begin(), s.end(), state);
                                       const double y = MoogModelStep(x, k, p, r, state);
                                       std::copy(state, state + 8, s.begin());
                                       return y;
                                   };
                               },
                               "Moog Filter");
        }
    }
}

// The tail of a strongly resonant note has to end in exact zeros and let the module leave the run
// list. The input becomes 0 at sample 2000, and the run of 1722 sub-blocks, about 2.5 seconds, is
// long enough for the once-a-second check to pass at least once after that.
TEST(MoogFilter, SilenceAfterANoteSleeps) {
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_biquad());
    auto* src = g.Stream(m, 0, [](int64_t t) { return 0.3f * std::sin(0.03f * static_cast<float>(t)); });
    src->StaticAt(2000, 0.0f);
    g.Static(m, 1, 0.5f);
    g.Static(m, 2, 0.9f);
    auto* sink = g.Sink(m, ug_filter_biquad::PN_OUT);
    g.Start();
    // While the input streams the check runs once a second; after that every 4 sub-blocks.
    g.Run(44100 * 5 / 2 / 64);
    EXPECT_FALSE(g.InRunList(m));
    ASSERT_FALSE(sink->states.empty());
    EXPECT_EQ(sink->states.back().state, ST_STATIC);
    EXPECT_EQ(sink->samples.back(), 0.0f);
}

TEST(MoogFilter, ConstantInputSleepsOnAConstantBlock) {
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_biquad());
    g.Static(m, 0, 0.25f);
    g.Static(m, 1, 0.5f);
    g.Static(m, 2, 0.2f);
    auto* sink = g.Sink(m, ug_filter_biquad::PN_OUT);
    g.Start();
    g.Run(44100 / 64);
    EXPECT_FALSE(g.InRunList(m));
    EXPECT_EQ(sink->states.back().state, ST_STATIC);
    // Compares the first and last sample of the final sub-block with a tolerance of 0. The level
    // itself is not stated, because the feedback and the cubic limiter settle it somewhere other
    // than the input's 0.25.
    EXPECT_NEAR(sink->samples.back(), sink->samples[sink->samples.size() - 64], 0.0f);
}

// ---- State-variable ----

struct sv_model {
    double f, q;
    double l = 0, b = 0;
    double Step(double x, int32_t output) {
        l = l + f * b;
        const double h = x - q * b - l;
        b = b + f * h;
        switch (output) {
            case ug_filter_sv::PN_LOW: return l;
            case ug_filter_sv::PN_HIGH: return h;
            case ug_filter_sv::PN_BAND: return b;
            // Band reject, the sum of the high and low outputs.
            default: return h + l;
        }
    }
};

TEST(SvFilter, CoefficientsAndLimits) {
    // F is 2 pi f / rate but at most Limit, and Limit depends on the damping Q = 2 - 2 x
    // resonance: 0.78 at Q = 2, 1.174 at Q = 1 and 1.893 near Q = 0. In the second row the wanted
    // F would be 2.006, so it stops at 0.78. Resonance is held between 0 and 0.9992, which keeps Q
    // at 0.0016 or more.
    struct sv_case {
        float pitch, res;
        float f, q, limit;
    } cases[] = {
        {0.5f, 0.5f, 0.06268938f, 1.0f, 1.17424f},
        {1.0f, 0.0f, 0.78f, 2.0f, 0.78f},               // 14080 Hz held by the limit
        {0.5f, 1.5f, 0.06268938f, 2.0f - 2.0f * 0.9992f, 1.8927025f},
        {0.5f, -0.4f, 0.06268938f, 2.0f, 0.78f},        // negative resonance reads as 0
    };
    for (const auto& c : cases) {
        TestGraph g(64);
        auto* m = g.Add(new ug_filter_sv());
        g.Static(m, 0, 0.0f);
        g.Static(m, 1, c.pitch);
        g.Static(m, 2, c.res);
        g.Sink(m, ug_filter_sv::PN_LOW);
        g.Start();
        g.Run(1);
        EXPECT_FLOAT_EQ(m->F(), c.f) << c.pitch << " " << c.res;
        EXPECT_FLOAT_EQ(m->Q(), c.q);
        EXPECT_FLOAT_EQ(m->Limit(), c.limit);
    }
}

TEST(SvFilter, ResponseOfEveryOutputMatchesRecursion) {
    for (const int32_t out : {ug_filter_sv::PN_LOW, ug_filter_sv::PN_HIGH, ug_filter_sv::PN_BAND, ug_filter_sv::PN_REJECT}) {
        for (const float res : {0.0f, 0.5f, 0.9f}) {
            const float pitch = 0.55f;
            // 0.55 is 622 Hz and f is 0.089, far below the smallest limit in the table above, so
            // the model can do without the module's limiting. Raising the pitch here could call
            // for it.
            const double f = 2.0 * kPi * PitchHz(pitch) / kRate;
            const double q = 2.0 - 2.0 * res;
            ExpectSweepMatches([] { return new ug_filter_sv(); }, {{1, pitch}, {2, res}}, out,
                               [=]() -> model {
                                   return [m = sv_model{f, q}, out](double x) mutable { return m.Step(x, out); };
                               },
                               "SV Filter");
        }
    }
}

TEST(SvFilter, BandRejectIsHighPlusLow) {
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_sv());
    g.Stream(m, 0, [](int64_t t) { return 0.2f * std::sin(0.07f * static_cast<float>(t)); });
    // Pitch streams a sawtooth from 4 V to 4.099 V so that the coefficient changes from sample to
    // sample, and all four outputs are connected. The comparison below is exact: the reject output
    // has to be the float sum of the two values that are written out.
    g.Stream(m, 1, [](int64_t t) { return 0.4f + 0.0001f * static_cast<float>(t % 100); });
    g.Static(m, 2, 0.7f);
    auto* lo = g.Sink(m, ug_filter_sv::PN_LOW);
    auto* hi = g.Sink(m, ug_filter_sv::PN_HIGH);
    g.Sink(m, ug_filter_sv::PN_BAND);
    auto* br = g.Sink(m, ug_filter_sv::PN_REJECT);
    g.Start();
    g.Run(8);
    for (size_t i = 0; i < br->samples.size(); ++i) ASSERT_EQ(br->samples[i], hi->samples[i] + lo->samples[i]) << i;
}

// The low-pass-alone routine takes several samples per step; every sample, whatever the
// stretch length, must still be the recursion's.
TEST(SvFilter, LowPassAloneFollowsTheRecursionSampleBySample) {
    // Sub-blocks of 13, 7 and 1 leave samples over after the several-sample steps. The row at 0.95
    // is about 9956 Hz, where F is held at its limit of 1.174 for resonance 0.5; the model reads
    // F() and Q() from the module and so follows that too.
    struct sv_case {
        int32_t sub_block;
        float pitch, res;
    } cases[] = {{64, 0.55f, 0.0f}, {13, 0.55f, 0.9f}, {7, 0.3f, 0.99f}, {96, 0.95f, 0.5f}, {1, 0.6f, 0.7f}};
    for (const sv_case& c : cases) {
        TestGraph g(c.sub_block);
        auto* m = g.Add(new ug_filter_sv());
        const auto input = [](int64_t t) {
            const double x = static_cast<double>(t);
            return static_cast<float>(0.3 * std::sin(0.013 * x) + 0.2 * std::sin(0.7 * x) + (t % 1000 < 500 ? 0.1 : -0.1));
        };
        g.Stream(m, 0, input);
        g.Static(m, 1, c.pitch);
        g.Static(m, 2, c.res);
        test_sink* lo = g.Sink(m, ug_filter_sv::PN_LOW);
        g.Start();
        g.Run(4000 / c.sub_block + 1);
        sv_model model{m->F(), m->Q()};
        double peak = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < lo->samples.size(); ++i) {
            const double want = model.Step(input(static_cast<int64_t>(i)), ug_filter_sv::PN_LOW);
            peak = std::max(peak, std::fabs(want));
            worst = std::max(worst, std::fabs(want - lo->samples[i]));
        }
        // The bound is relative to the loudest expected sample, because a high resonance raises
        // the output and its float rounding with it.
        EXPECT_LT(worst, 1e-4 * peak) << "sub-block " << c.sub_block << ", resonance " << c.res;
    }
}

// A new static pitch mid-stretch: the several-sample step must be made again for the new
// coefficient from that sample on.
TEST(SvFilter, LowPassAloneFollowsAPitchStep) {
    // The step falls inside a sub-block for both lengths: 1500 is 23 x 64 + 28 and 115 x 13 + 5.
    // The module therefore has to split the block and change its coefficient at that very sample.
    const int64_t step = 1500;
    for (const int32_t sub_block : {64, 13}) {
        TestGraph g(sub_block);
        auto* m = g.Add(new ug_filter_sv());
        const auto input = [](int64_t t) { return static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(t))); };
        g.Stream(m, 0, input);
        test_source* pitch = g.Static(m, 1, 0.4f);
        pitch->StaticAt(step, 0.7f);
        g.Static(m, 2, 0.8f);
        test_sink* lo = g.Sink(m, ug_filter_sv::PN_LOW);
        g.Start();
        // Stops before the step, at sample 960 or 988, so that F() still gives the coefficient of
        // the first pitch; the second run goes well past it. The two values are about 0.031 and
        // 0.251.
        g.Run(1000 / sub_block);
        const double f_before = m->F();
        g.Run(3000 / sub_block);
        const double f_after = m->F();
        ASSERT_NE(f_before, f_after);
        sv_model model{f_before, m->Q()};
        double worst = 0.0;
        for (std::size_t i = 0; i < lo->samples.size(); ++i) {
            // Only the coefficient changes. The low and band states carry over, as they must in
            // the module, or the output would jump at the step.
            if (static_cast<int64_t>(i) == step) model.f = f_after;
            worst = std::max(worst, std::fabs(model.Step(input(static_cast<int64_t>(i)), ug_filter_sv::PN_LOW) - lo->samples[i]));
        }
        EXPECT_LT(worst, 1e-4) << "sub-block " << sub_block;
    }
}

TEST(SvFilter, LowPassOnlyWritesOneBlock) {
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_sv());
    g.Stream(m, 0, [](int64_t t) { return 0.2f * std::sin(0.07f * static_cast<float>(t)); });
    g.Static(m, 1, 0.5f);
    g.Static(m, 2, 0.5f);
    auto* lo = g.Sink(m, ug_filter_sv::PN_LOW);
    g.Start();
    g.Run(4);
    EXPECT_NE(lo->samples[100], 0.0f);
    // These outputs have no sink, so their buffers are read directly and must still hold zeros:
    // with just the low pass connected the module is expected to leave the others alone. The loop
    // relies on the output pins from PN_HIGH to PN_REJECT being numbered consecutively.
    for (int32_t o = ug_filter_sv::PN_HIGH; o <= ug_filter_sv::PN_REJECT; ++o) {
        const float* block = m->GetPlug(o)->GetSamples();
        for (int32_t i = 0; i < g.SubBlockSize(); ++i) ASSERT_EQ(block[i], 0.0f);
    }
}

TEST(SvFilter, ConstantSettlesOnEveryOutputAndSleeps) {
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_sv());
    auto* src = g.Stream(m, 0, [](int64_t t) { return 0.3f * std::sin(0.03f * static_cast<float>(t)); });
    src->StaticAt(500, 1.0f);
    g.Static(m, 1, 0.5f);
    g.Static(m, 2, 0.5f);
    test_sink* sinks[4];
    for (int32_t o = 0; o < 4; ++o) sinks[o] = g.Sink(m, ug_filter_sv::PN_LOW + o);
    g.Start();
    g.Run(44100 * 3 / 64);
    EXPECT_FALSE(g.InRunList(m));
    // In the order low, high, band, reject. At rest the band and high parts are 0 and the low part
    // equals the constant 1, so reject, being high plus low, is 1 too.
    const float held[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (int32_t o = 0; o < 4; ++o) {
        EXPECT_EQ(sinks[o]->samples.back(), held[o]) << o;
        EXPECT_EQ(sinks[o]->states.back().state, ST_STATIC) << o;
    }
}

// The pitch streams, so this runs the per-sample coefficient path. -5000 Hz would make F about
// -0.71, and a negative F reverses the sign of the damping term, so the band state would feed
// itself and grow instead of dying away.
TEST(SvFilter, NegativeKilohertzPitchStaysStable) {
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_sv());
    m->GetPlug(ug_filter_sv::PN_SCALE)->EnumValue() = 1;
    g.Stream(m, 0, [](int64_t t) { return 0.1f * std::sin(0.05f * static_cast<float>(t)); });
    g.Stream(m, 1, [](int64_t) { return -0.5f; });
    g.Static(m, 2, 0.5f);
    auto* sink = g.Sink(m, ug_filter_sv::PN_LOW);
    g.Start();
    g.Run(200);
    for (const float v : sink->samples) ASSERT_LE(std::fabs(v), 1.0f);
}

// ---- All-pass ----

TEST(AllPassFilter, BandwidthFromResonance) {
    const std::pair<float, float> cases[] = {{0.0f, 0.5f}, {0.5f, 1.25f}, {1.0f, 2.0f}, {3.0f, 4.0f}, {-0.2f, 0.5f}};
    // The bandwidth is 0.5 + 1.5 x resonance held within 0.5 to 4: resonance 0.5 gives 1.25, 3.0
    // would give 5 and stops at 4, and a negative value reads as 0.
    for (const auto& [r, q] : cases) EXPECT_FLOAT_EQ(ug_filter_allpass::Bandwidth(r), q) << r;
}

TEST(AllPassFilter, CoefficientsFromTablesAndDirectly) {
    struct ap_case {
        const char* what;
        float pitch;
        int16_t scale;
        double w;  // expected normalised frequency
    } cases[] = {
        {"5 V from the tables", 0.5f, 0, 440.0 / kRate},
        {"-1 V computed directly", -0.1f, 0, 6.875 / kRate},
        {"above half the rate reads 0.5", 1.5f, 0, 0.5},
        {"negative kHz pitch is 0 Hz", -0.2f, 1, 0.0},
    };
    for (const auto& c : cases) {
        TestGraph g(64);
        auto* m = g.Add(new ug_filter_allpass());
        m->GetPlug(ug_filter_allpass::PN_SCALE)->EnumValue() = c.scale;
        g.Static(m, 0, 0.0f);
        g.Static(m, 1, c.pitch);
        g.Static(m, 2, 0.5f);  // q = 1.25
        g.Sink(m, ug_filter_allpass::PN_OUT);
        g.Start();
        g.Run(1);
        // The poles sit at this radius and at the angle 2 pi w. For 5 V, w is 0.00998 and the
        // radius 0.9616, so A1 is about 1.919 and A2 0.9246. The other rows check the ends of the
        // range, w = 0 and w = 0.5.
        const double radius = std::exp(-kPi * c.w * 1.25);
        EXPECT_NEAR(m->A1(), 2.0 * radius * std::cos(2.0 * kPi * c.w), 2e-5) << c.what;
        EXPECT_NEAR(m->A2(), radius * radius, 2e-5) << c.what;
    }
}

TEST(AllPassFilter, UnitMagnitudeAndImpulseEnergy) {
    for (const float res : {0.0f, 0.5f, 1.0f}) {
        const float pitch = 0.6f;
        const double w = PitchHz(pitch) / kRate;
        const double radius = std::exp(-kPi * w * ug_filter_allpass::Bandwidth(res));
        const double a1 = 2.0 * radius * std::cos(2.0 * kPi * w), a2 = radius * radius;
        ExpectSweepMatches([] { return new ug_filter_allpass(); }, {{1, pitch}, {2, res}}, ug_filter_allpass::PN_OUT,
                           [=]() -> model {
                               return [=, s1 = 0.0, s2 = 0.0](double x) mutable {
                                   // Written out, the numerator is a2 - a1 z^-1 + z^-2 and the
                                   // denominator 1 - a1 z^-1 + a2 z^-2. The same coefficients in
                                   // reverse order give a gain of 1 at every frequency. Note that
                                   // a1 is added back here, while the parametric EQ's a1 is
                                   // subtracted.
                                   const double g = a1 * s1;
                                   const double h = x + g - a2 * s2;
                                   const double y = s2 + a2 * h - g;
                                   s2 = s1;
                                   s1 = h;
                                   return y;
                               };
                           },
                           "All Pass");
        TestGraph g(64);
        auto* m = g.Add(new ug_filter_allpass());
        g.Stream(m, 0, [](int64_t t) { return t == 10 ? 1.0f : 0.0f; });
        g.Static(m, 1, pitch);
        g.Static(m, 2, res);
        auto* sink = g.Sink(m, ug_filter_allpass::PN_OUT);
        g.Start();
        g.Run(200);
        // A filter of gain 1 at all frequencies keeps the energy of a signal, so the squares of
        // its response to a single 1.0 must add up to 1. This also catches errors between the
        // sweep frequencies. 200 sub-blocks are far longer than the ringing at these radii.
        double energy = 0.0;
        for (const float v : sink->samples) energy += static_cast<double>(v) * v;
        EXPECT_NEAR(energy, 1.0, 1e-4) << res;
    }
}

// ---- Settling (SV and all-pass) ----

struct settled_case {
    const char* what;
    std::function<ug_base*()> make;
    int32_t output;  // the one connected output
    // The resume test's pitch, and the largest output change it allows: the all-pass holds
    // states of about 1 / (1 - a1 + a2) x the input (x 1,400 at 110 Hz, x 80 at 440 Hz), whose
    // float steps are the output's own grain while it streams.
    float resume_pitch;
    double resume_tolerance;
};

std::vector<settled_case> SettledCases() {
    return {
        {"SV low pass alone", [] { return new ug_filter_sv(); }, ug_filter_sv::PN_LOW, 0.3f, 1e-5},
        {"SV high pass alone", [] { return new ug_filter_sv(); }, ug_filter_sv::PN_HIGH, 0.3f, 1e-5},
        {"All Pass at 110 Hz", [] { return new ug_filter_allpass(); }, ug_filter_allpass::PN_OUT, 0.3f, 1e-3},
        {"All Pass at 440 Hz", [] { return new ug_filter_allpass(); }, ug_filter_allpass::PN_OUT, 0.5f, 1e-4},
    };
}

// What the connected output of a filter gives for a constant input once settled.
float HeldOutput(int32_t output, float v) {
    // Holds for the all-pass as long as its output pin has a different number from PN_HIGH. Low
    // pass and all-pass both pass a constant at gain 1; the high pass removes it.
    return output == ug_filter_sv::PN_HIGH ? 0.0f : v;  // the all-pass's output is 3 as well
}

// A settled (sleeping) filter given a new static value filters the step: the step neither
// passes unfiltered (low pass, all-pass) nor is lost (high pass), and the filter settles again
// on the new value.
TEST(SettledFilters, NewStaticStepIsFiltered) {
    // More than three seconds, so that every case can settle and fall asleep first. The first run
    // stops after 2067 sub-blocks, at sample 132288, which is 112 samples before the step at
    // 132400.
    constexpr int64_t kStep = 3 * 44100 + 100;
    for (const settled_case& c : SettledCases()) {
        TestGraph g(64);
        ug_base* m = g.Add(c.make());
        auto* src = g.Stream(m, 0, [](int64_t t) { return 0.3f * std::sin(0.03f * static_cast<float>(t)); });
        src->StaticAt(500, 0.2f);
        src->StaticAt(kStep, 0.6f);
        g.Static(m, 1, 0.5f);
        g.Static(m, 2, 0.5f);
        test_sink* sink = g.Sink(m, c.output);
        g.Start();
        g.Run(static_cast<int32_t>(kStep / 64) - 1);
        ASSERT_FALSE(g.InRunList(m)) << c.what;
        ASSERT_EQ(sink->samples.back(), HeldOutput(c.output, 0.2f)) << c.what;
        g.Run(44100 * 3 / 64);
        double departure = 0.0;  // largest distance from the new held value just after the step
        for (int64_t i = kStep; i < kStep + 200; ++i)
            departure = std::max(departure, std::fabs(static_cast<double>(sink->samples[static_cast<size_t>(i)]) -
                                                      HeldOutput(c.output, 0.6f)));
        // A step that went straight through would put the low pass or all-pass at 0.6 at once, and
        // a lost step would leave the high pass at 0; either gives a departure of 0. A filtered
        // step must show a transient within its first 200 samples.
        EXPECT_GT(departure, 0.01) << c.what;
        EXPECT_FALSE(g.InRunList(m)) << c.what;
        EXPECT_EQ(sink->samples.back(), HeldOutput(c.output, 0.6f)) << c.what;
    }
}

// A settled filter whose input streams again from the held value goes on from its steady
// state: no jump at the resume.
TEST(SettledFilters, ResumeFromTheHeldValueWithoutAJump) {
    constexpr int64_t kResume = 3 * 44100 + 100;
    for (const settled_case& c : SettledCases()) {
        for (const float v : {0.4f, -0.7f}) {
            TestGraph g(64);
            ug_base* m = g.Add(c.make());
            auto* src = g.Stream(m, 0, [](int64_t t) { return 0.3f * std::sin(0.03f * static_cast<float>(t)); });
            src->StaticAt(500, v);
            // The stream repeats the held value, so the right output does not move at all. If
            // falling asleep left the internal states anywhere but at their steady values for v,
            // waking up would show that as a transient.
            src->StreamAt(kResume, [v](int64_t) { return v; });
            g.Static(m, 1, c.resume_pitch);
            g.Static(m, 2, 0.2f);
            test_sink* sink = g.Sink(m, c.output);
            g.Start();
            g.Run(static_cast<int32_t>(kResume / 64) - 1);
            // Reports the failure and moves on instead of asserting, so one case that stays awake
            // does not hide the results of the rest.
            if (g.InRunList(m)) {
                ADD_FAILURE() << c.what << " " << v << ": not settled";
                continue;
            }
            g.Run(20);
            double jump = 0.0;
            // Starts one sub-block before the resume, while the filter still sleeps, and covers
            // 1000 samples after it. The 20 extra sub-blocks reach sample 133568, past the last
            // index read.
            for (int64_t i = kResume - 64; i < kResume + 1000; ++i)
                jump = std::max(jump, std::fabs(static_cast<double>(sink->samples[static_cast<size_t>(i)]) -
                                                HeldOutput(c.output, v)));
            EXPECT_LT(jump, c.resume_tolerance) << c.what << " " << v;
        }
    }
}

// At the highest resonances the SV recursion ends in a float limit cycle around the held
// value, far below hearing but above an absolute 1e-6: the filter still settles and sleeps.
TEST(SvFilter, HighResonanceSettlesOnAConstant) {
    for (const float res : {0.99f, 0.995f, 1.0f}) {
        for (const float pitch : {0.5f, 0.9f}) {
            TestGraph g(64);
            auto* m = g.Add(new ug_filter_sv());
            auto* src = g.Stream(m, 0, [](int64_t t) { return 0.3f * std::sin(0.03f * static_cast<float>(t)); });
            src->StaticAt(500, 0.7f);
            g.Static(m, 1, pitch);
            g.Static(m, 2, res);
            test_sink* lo = g.Sink(m, ug_filter_sv::PN_LOW);
            g.Start();
            // Twelve seconds, because low damping decays slowly: the states shrink by a factor of
            // the square root of 1 - F x Q per sample. At 440 Hz and the smallest Q, 0.0627 x
            // 0.0016 gives a time constant of about 20,000 samples, nearly half a second, so the
            // run holds some 26 of them.
            g.Run(44100 * 12 / 64);
            EXPECT_FALSE(g.InRunList(m)) << res << " " << pitch;
            EXPECT_EQ(lo->samples.back(), 0.7f) << res << " " << pitch;
        }
    }
}

// ---- Parametric EQ ----

double EqMagnitude(const ug_filter_eq_parametric::coefficients& c, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / kRate), z2 = z1 * z1;
    const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

TEST(ParametricEq, GainAtTheCentre) {
    // A boost pin of 0.1 is 1 V and stands for 10 dB, a gain of 10^0.5 = 3.1623. The cut must be
    // its reciprocal at the centre, and far from the centre the band must leave the signal alone.
    const auto boost = ug_filter_eq_parametric::Design(1000.0, 1.0, 0.1f, 44100.0f);
    EXPECT_NEAR(EqMagnitude(boost, 1000.0), 3.1623, 1e-3);
    EXPECT_NEAR(EqMagnitude(boost, 20.0), 1.0, 1e-2);
    EXPECT_NEAR(EqMagnitude(boost, 18000.0), 1.0, 2e-2);
    const auto cut = ug_filter_eq_parametric::Design(1000.0, 1.0, -0.1f, 44100.0f);
    EXPECT_NEAR(EqMagnitude(cut, 1000.0), 1.0 / 3.1623, 1e-3);
    // A centre at 0 Hz (a negative kHz pitch) or at the Nyquist frequency: the flat filter.
    for (const double hz : {0.0, 22050.0}) {
        const auto c = ug_filter_eq_parametric::Design(hz, 1.0, 0.1f, 44100.0f);
        EXPECT_TRUE(std::isfinite(c.b0) && std::isfinite(c.a2)) << hz;
        EXPECT_NEAR(EqMagnitude(c, 1000.0), 1.0, 1e-3) << hz;
    }
}

TEST(ParametricEq, FlatSettingsPassTheInputUnchanged) {
    // Two separate ways to a flat band: no gain at a normal bandwidth, and no bandwidth at a gain
    // of 0.3. The output is compared with the input of the same sample, so it may not come late
    // either.
    for (const auto& [res, gain] : {std::pair{0.1f, 0.0f}, std::pair{0.0f, 0.3f}}) {
        TestGraph g(64);
        auto* m = g.Add(new ug_filter_eq_parametric());
        auto in = [](int64_t t) { return 0.3f * std::sin(0.05f * static_cast<float>(t)); };
        g.Stream(m, 0, in);
        g.Static(m, 1, 0.5f);
        g.Static(m, 2, res);
        g.Static(m, 5, gain);
        auto* sink = g.Sink(m, ug_filter_eq_parametric::PN_OUT);
        g.Start();
        g.Run(10);
        for (int64_t t = 0; t < 640; ++t) ASSERT_NEAR(sink->samples[static_cast<size_t>(t)], in(t), 1e-5f) << t;
    }
}

TEST(ParametricEq, ResponseMatchesRecursion) {
    for (const float gain : {0.1f, -0.15f}) {
        // The model uses the coefficients of Design itself, so this test checks the recursion and
        // the way the pins reach Design, while GainAtTheCentre judges the design. The pitch
        // expression inverts PitchHz: 0.5 + log2(1000 / 440) / 10 = 0.6184 is 1000 Hz, and 0.1 on
        // pin 2 is one octave.
        const auto c = ug_filter_eq_parametric::Design(1000.0, 1.0, gain, 44100.0f);
        ExpectSweepMatches([] { return new ug_filter_eq_parametric(); }, {{1, 0.5f + std::log2(1000.0f / 440.0f) / 10.0f}, {2, 0.1f}, {5, gain}},
                           ug_filter_eq_parametric::PN_OUT,
                           [=]() -> model {
                               const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
                               return [=, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0](double x) mutable {
                                   const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                                   // The older values are overwritten first: x2 has to take x1
                                   // before x1 takes the new sample, and likewise for y.
                                   x2 = x1, x1 = x, y2 = y1, y1 = y;
                                   return y;
                               };
                           },
                           "Parametric EQ");
    }
}

TEST(ParametricEq, StaticInputSettlesAfterASecond) {
    TestGraph g(64);
    auto* m = g.Add(new ug_filter_eq_parametric());
    auto* src = g.Stream(m, 0, [](int64_t t) { return 0.3f * std::sin(0.03f * static_cast<float>(t)); });
    src->StaticAt(500, 0.4f);
    g.Static(m, 1, 0.5f);
    g.Static(m, 2, 0.1f);
    g.Static(m, 5, 0.1f);
    auto* sink = g.Sink(m, ug_filter_eq_parametric::PN_OUT);
    g.Start();
    g.Run(44100 * 3 / 64);
    EXPECT_FALSE(g.InRunList(m));
    EXPECT_EQ(sink->samples.back(), 0.4f);
    EXPECT_EQ(sink->states.back().state, ST_STATIC);
}

}  // namespace

namespace {

// The shortcut of the denormal flush must give exactly the double-precision offset's result
// for every float: sweep every exponent with several mantissas, both signs, and the edges.
TEST(DenormalFlush, ShortcutMatchesTheOffsetForEveryExponent) {
    std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::infinity(), 1e-18f, 0x1p-88f, 0x1p-89f};
    // From the smallest subnormal, 2^-149, to the top exponent, where 1.9999999 x 2^127 is the
    // largest finite float. Near the bottom ldexp rounds some of the mantissas to the same value,
    // which merely repeats a case.
    for (int e = -149; e <= 127; ++e)
        for (const float m : {1.0f, 1.1234567f, 1.5f, 1.9999999f})
            values.push_back(std::ldexp(m, e));
    for (const float v : values) {
        for (const float s : {v, -v}) {
            const float fast = filter_math::Flush(s), exact = filter_math::FlushExact(s);
            // Compares the bits, since == would take -0.0 for 0.0 and miss a result with the wrong
            // sign of zero.
            ASSERT_EQ(std::memcmp(&fast, &exact, sizeof fast), 0) << s;
        }
    }
    // 1e-36 is still a normal float, whose range goes down to about 1.2e-38, so the flush begins
    // well above the subnormal numbers. NaN must come through unchanged in kind: the flush does
    // not hide it.
    EXPECT_EQ(filter_math::Flush(1e-36f), 0.0f);
    EXPECT_EQ(filter_math::Flush(0.25f), 0.25f);
    EXPECT_TRUE(std::isnan(filter_math::Flush(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace

namespace {

// The fixed-coefficient loops run the recursions several samples per step (a lane scan for
// the one-pole filters, two steps at once for the state-variable low pass, the Moog cascade
// solved for the previous output). Each output sample must still follow the plain cascade,
// computed here in double with the module's own coefficients, to float rounding, at host
// blocks that leave every kind of remainder after the steps.
struct recursion_case {
    const char* what;
    std::function<ug_base*()> make;
    int32_t output;
    std::vector<std::pair<int32_t, float>> statics;
    // The next output for input x, from the module's coefficients (read after the run).
    std::function<std::function<double(double)>(ug_base*)> reference;
};

float Wiggle(int64_t t) {
    const float s = static_cast<float>(t);
    // The square part repeats every 97 samples. 97 is prime and shares no factor with the block
    // lengths 64, 29 and 5, so its jumps fall at changing positions within a block.
    return 0.3f * std::sin(0.05f * s) + 0.2f * std::sin(0.31f * s) + (t % 97 < 40 ? 0.25f : -0.1f);
}

TEST(FilterRecursions, FixedCoefficientLoopsFollowTheCascadeSampleBySample) {
    const recursion_case cases[] = {
        {"1 Pole LP", [] { return new ug_filter_1pole(); }, ug_filter_1pole::PN_OUT, {{1, 0.6f}},
         [](ug_base* m) -> std::function<double(double)> {
             const double a = static_cast<ug_filter_1pole*>(m)->Pole();
             return [a, y = 0.0](double x) mutable { return y = x + a * (y - x); };
         }},
        {"1 Pole HP", [] { return new ug_filter_1pole_hp(); }, ug_filter_1pole::PN_OUT, {{1, 0.45f}},
         [](ug_base* m) -> std::function<double(double)> {
             const double a = static_cast<ug_filter_1pole*>(m)->Pole();
             return [a, y = 0.0](double x) mutable {
                 y = x + a * (y - x);
                 return x - y;
             };
         }},
        {"SV low pass", [] { return new ug_filter_sv(); }, ug_filter_sv::PN_LOW, {{1, 0.6f}, {2, 0.5f}},
         [](ug_base* m) -> std::function<double(double)> {
             auto* sv = static_cast<ug_filter_sv*>(m);
             return [s = sv_model{sv->F(), sv->Q()}](double x) mutable { return s.Step(x, ug_filter_sv::PN_LOW); };
         }},
        {"SV high pass", [] { return new ug_filter_sv(); }, ug_filter_sv::PN_HIGH, {{1, 0.6f}, {2, 0.8f}},
         [](ug_base* m) -> std::function<double(double)> {
             auto* sv = static_cast<ug_filter_sv*>(m);
             return [s = sv_model{sv->F(), sv->Q()}](double x) mutable { return s.Step(x, ug_filter_sv::PN_HIGH); };
         }},
        {"Moog", [] { return new ug_filter_biquad(); }, ug_filter_biquad::PN_OUT, {{1, 0.65f}, {2, 0.5f}},
         [](ug_base* m) -> std::function<double(double)> {
             auto* f = static_cast<ug_filter_biquad*>(m);
             return [k = double{f->K()}, p = double{f->P()}, r = double{f->R()}, s = std::vector<double>(8)](
                        double x) mutable {
                 double state[8];
                 std::copy(s.begin(), s.end(), state);
                 const double y = MoogModelStep(x, k, p, r, state);
                 std::copy(state, state + 8, s.begin());
                 return y;
             };
         }},
    };
    for (const int32_t block : {64, 29, 5}) {
        for (const auto& c : cases) {
            TestGraph g(block);
            ug_base* m = g.Add(c.make());
            g.Stream(m, 0, Wiggle);
            for (const auto& [pin, value] : c.statics) g.Static(m, pin, value);
            auto* sink = g.Sink(m, c.output);
            g.Start();
            // Rounds up past 2000 samples for each length: 32 x 64 = 2048, 69 x 29 = 2001 and 401
            // x 5 = 2005.
            g.Run(2000 / block + 1);
            auto step = c.reference(m);
            ASSERT_GE(sink->samples.size(), 2000u) << c.what;
            double worst = 0.0;
            for (size_t i = 0; i < sink->samples.size(); ++i) {
                const double want = step(Wiggle(static_cast<int64_t>(i)));
                worst = std::max(worst, std::fabs(sink->samples[i] - want));
            }
            EXPECT_LT(worst, 2e-5) << c.what << " at host block " << block;
        }
    }
}

}  // namespace

namespace {

// ---- Non-finite values ----

// A filter routine, chosen by what streams and which output is connected.
struct hostile_case {
    const char* what;
    std::function<ug_base*()> make;
    int32_t output;
    std::vector<std::pair<int32_t, float>> statics;
    std::vector<int32_t> modulated;  // inputs that stream a slow wobble around 0.5
};

std::vector<hostile_case> HostileCases() {
    using sv = ug_filter_sv;
    using eq = ug_filter_eq_parametric;
    return {
        {"1 Pole LP, static pitch", [] { return new ug_filter_1pole(); }, ug_filter_1pole::PN_OUT, {{1, 0.5f}}, {}},
        {"1 Pole LP, streaming pitch", [] { return new ug_filter_1pole(); }, ug_filter_1pole::PN_OUT, {}, {1}},
        {"1 Pole HP, static pitch", [] { return new ug_filter_1pole_hp(); }, ug_filter_1pole::PN_OUT, {{1, 0.5f}}, {}},
        {"1 Pole HP, streaming pitch", [] { return new ug_filter_1pole_hp(); }, ug_filter_1pole::PN_OUT, {}, {1}},
        {"All Pass, static pitch", [] { return new ug_filter_allpass(); }, ug_filter_allpass::PN_OUT,
         {{1, 0.5f}, {2, 0.3f}}, {}},
        {"All Pass, streaming pitch", [] { return new ug_filter_allpass(); }, ug_filter_allpass::PN_OUT, {{2, 0.3f}},
         {1}},
        {"SV, streaming resonance", [] { return new sv(); }, sv::PN_BAND, {{1, 0.5f}}, {2}},
        {"SV low pass alone, static", [] { return new sv(); }, sv::PN_LOW, {{1, 0.5f}, {2, 0.9f}}, {}},
        {"SV low pass alone, streaming pitch", [] { return new sv(); }, sv::PN_LOW, {{2, 0.9f}}, {1}},
        {"SV high pass alone, static", [] { return new sv(); }, sv::PN_HIGH, {{1, 0.5f}, {2, 0.9f}}, {}},
        {"Parametric EQ, static pitch", [] { return new eq(); }, eq::PN_OUT,
         {{eq::PN_PITCH, 0.5f}, {eq::PN_RESONANCE, 0.1f}, {eq::PN_BOOST, 0.3f}}, {}},
        {"Parametric EQ, streaming pitch", [] { return new eq(); }, eq::PN_OUT,
         {{eq::PN_RESONANCE, 0.1f}, {eq::PN_BOOST, 0.3f}}, {eq::PN_PITCH}},
        {"Moog, static pitch", [] { return new ug_filter_biquad(); }, ug_filter_biquad::PN_OUT,
         {{1, 0.6f}, {2, 0.3f}}, {}},
        {"Moog, streaming pitch", [] { return new ug_filter_biquad(); }, ug_filter_biquad::PN_OUT, {{2, 0.3f}},
         {1}},
    };
}

// One NaN or infinite input sample may spoil the rest of its block, but no state keeps it:
// from the next block on every output is finite and the filter passes the signal at its
// normal level again (the level of a render that never saw the value).
TEST(FilterNonFiniteInput, NoStateKeepsTheValue) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf};
    // Sample 100 lies in the second sub-block, 64 to 127. The finiteness check therefore starts at
    // 128, the first sample of the next one.
    constexpr int64_t kBad = 100;
    const auto render = [](const hostile_case& c, bool hostile, float b) {
        TestGraph g(64);
        ug_base* m = g.Add(c.make());
        g.Stream(m, 0, [=](int64_t t) {
            return hostile && t == kBad ? b : 0.3f * std::sin(0.05f * static_cast<float>(t));
        });
        for (const auto& [pin, value] : c.statics) g.Static(m, pin, value);
        for (const int32_t pin : c.modulated)
            g.Stream(m, pin, [](int64_t t) { return 0.5f + 0.05f * std::sin(0.001f * static_cast<float>(t)); });
        test_sink* sink = g.Sink(m, c.output);
        g.Start();
        g.Run(2000 / 64);
        return sink->samples;
    };
    // Root mean square from sample 1000 on. A level is compared rather than samples, because a
    // filter whose states were cleared needs a while to swing in again and differs from the
    // undisturbed render until then.
    const auto level = [](const std::vector<float>& v) {
        double sum = 0.0;
        for (size_t i = 1000; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
        return std::sqrt(sum / static_cast<double>(v.size() - 1000));
    };
    for (const hostile_case& c : HostileCases()) {
        const double plain = level(render(c, false, 0.0f));
        // Makes sure the case passes a real signal: a silent output would make the division below
        // meaningless.
        ASSERT_GT(plain, 0.01) << c.what;
        for (const float b : bad) {
            const std::vector<float> out = render(c, true, b);
            ASSERT_GE(out.size(), 1984u);
            bool finite = true;
            for (size_t i = 128; i < out.size() && finite; ++i) {
                if (!std::isfinite(out[i])) {
                    ADD_FAILURE() << c.what << ", " << b << " at " << i;
                    finite = false;
                }
            }
            // Skipped after a non-finite output, which has already been reported and would turn
            // the level into a non-number.
            if (finite) EXPECT_NEAR(level(out) / plain, 1.0, 0.05) << c.what << ", " << b;
        }
    }
}

// Extreme but finite pin values keep the parametric band stable: a negative bandwidth (the
// poles outside the unit circle) counts as 0, the gain stays within +-10 V, and whatever the
// design gives, its poles are inside the unit circle or the band is flat.
TEST(ParametricEq, ExtremePinValuesStayStable) {
    using eq = ug_filter_eq_parametric;
    struct pins_case {
        const char* what;
        float pitch, resonance, boost;
        int16_t scale;
    };
    const pins_case cases[] = {
        {"-7 V on every input", -0.7f, -0.7f, -0.7f, 0},
        {"negative bandwidth", 0.5f, -0.7f, 0.3f, 0},
        {"negative bandwidth, 1 V/kHz", 0.3f, -1e30f, -0.5f, 1},
        {"huge boost", 0.5f, 0.1f, 1e30f, 0},
        {"huge cut", 0.5f, 0.1f, -1e30f, 0},
        {"huge bandwidth", 0.5f, 1e30f, 1.0f, 0},
        {"above the Nyquist frequency", 0.98f, 1.0f, -1.0f, 0},
        {"NaN everywhere", std::nanf(""), std::nanf(""), std::nanf(""), 0},
    };
    for (const pins_case& c : cases) {
        for (const float x : {0.3f, -0.7f}) {
            // At a rate of 8000 Hz the Nyquist frequency is 4000 Hz, so the 0.98 row, about 12257
            // Hz, lies far above it. The input carries a constant part, 0.3 or -0.7, which would
            // pile up if a pole near 0 Hz left the unit circle.
            TestGraph g(64, 8000.0f);
            auto* m = g.Add(new eq());
            m->GetPlug(eq::PN_SCALE)->EnumValue() = c.scale;
            g.Stream(m, eq::PN_SIGNAL, [x](int64_t t) { return x + 0.05f * std::sin(0.05f * static_cast<float>(t)); });
            g.Static(m, eq::PN_PITCH, c.pitch);
            g.Static(m, eq::PN_RESONANCE, c.resonance);
            g.Static(m, eq::PN_BOOST, c.boost);
            test_sink* sink = g.Sink(m, eq::PN_OUT);
            g.Start();
            g.Run(8000 / 64);
            const eq::coefficients& k = m->Coefficients();
            // |a2| < 1 together with |a1| < 1 + a2 is the condition for both roots of 1 + a1 z^-1
            // + a2 z^-2 to lie inside the unit circle. A NaN coefficient fails it as well, since
            // comparisons with NaN are false.
            EXPECT_LT(std::fabs(k.a2), 1.0f) << c.what;
            EXPECT_LT(std::fabs(k.a1), 1.0f + k.a2) << c.what;
            double loudest = 0.0;
            for (const float v : sink->samples) loudest = std::max(loudest, std::fabs(static_cast<double>(v)));
            EXPECT_LT(loudest, 1e6) << c.what << ", input " << x;  // +100 dB at most
        }
    }
    // Calls Design directly, past any limits on the pins, with centres up to 12000 Hz at a rate of
    // 8000 Hz and with negative and huge bandwidths, so the stability condition has to be met by
    // Design itself.
    for (const double octaves : {-70.0, -0.5, 0.0, 1.0, 100.0, 1e6})
        for (const double hz : {0.01, 1.0, 440.0, 4000.0, 7999.0, 12000.0})
            for (const float boost : {-1.0f, 0.0f, 1.0f}) {
                const eq::coefficients k = eq::Design(hz, octaves, boost, 8000.0f);
                EXPECT_TRUE(std::fabs(k.a2) < 1.0f && std::fabs(k.a1) < 1.0f + k.a2)
                    << hz << " Hz, " << octaves << " octaves, " << boost;
            }
}

}  // namespace
