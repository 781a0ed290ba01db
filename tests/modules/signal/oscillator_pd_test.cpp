// "Phase Dist Osc": the bent phase per shape, the DC tracker, silence above the band.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/UPlug.h"
#include "modules/signal/ug_oscillator_pd.h"
#include "modules/signal/wavetable_set.h"
#include "support/TestGraph.h"

namespace {

using pd = ug_oscillator_pd;

struct pd_rig {
    pd_rig(int16_t wave1, int16_t wave2, float pitch, float depth, float rate = 44100.0f) : graph(64, rate) {
        o = graph.Add(new pd());
        o->GetPlug(pd::PN_WAVE1)->EnumValue() = wave1;
        o->GetPlug(pd::PN_WAVE2)->EnumValue() = wave2;
        graph.Static(o, pd::PN_PITCH, pitch);
        graph.Static(o, pd::PN_DEPTH, depth);
        sink = graph.Sink(o, pd::PN_OUT);
    }
    const std::vector<float>& Run(int32_t samples) {
        graph.Start();
        graph.Run((samples + 63) / 64);
        return sink->samples;
    }
    // The waveform before the DC tracker: out = w - d, d' = d - c (d - w) = d + c out, d0 = 0.
    std::vector<double> Undo(const std::vector<float>& out) const {
        std::vector<double> w(out.size());
        float d = 0.0f;
        for (std::size_t k = 0; k < out.size(); ++k) {
            w[k] = static_cast<double>(out[k]) + d;
            d = d + o->DcCoefficient() * out[k];
        }
        return w;
    }
    TestGraph graph;
    pd* o = nullptr;
    test_sink* sink = nullptr;
};

// The phase (cycles) the curve reads at phase fraction p: piecewise linear through
// (position, value) points.
double Bend(const std::vector<std::pair<double, double>>& points, double p) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto [x0, y0] = points[i];
        const auto [x1, y1] = points[i + 1];
        if (p >= x0 && p < x1) return y0 + (y1 - y0) * (p - x0) / (x1 - x0);
    }
    return points.back().second;
}

}  // namespace

TEST(PhaseDistOsc, ShapesBendTheCosineAlongTheirBreakpoints) {
    struct shape_case {
        const char* what;
        int16_t wave;
        float depth;
        std::vector<std::pair<double, double>> curve;  // (position, phase read)
    };
    const double m = 0.97;
    const shape_case cases[] = {
        {"saw at m = 0 is a cosine", pd::W_SAW, 0.0f, {{0, 0}, {0.5, 0.5}, {1, 1}}},
        {"square at m = 0 is a cosine", pd::W_SQUARE, 0.0f, {{0, 0}, {0.5, 0.5}, {1, 1}}},
        {"square at m = 0.97", pd::W_SQUARE, 0.97f,
         {{0, 0}, {0.25 * m, 0}, {0.5 - 0.25 * m, 0.5}, {0.5 + 0.25 * m, 0.5}, {1 - 0.25 * m, 1}, {1, 1}}},
        {"saw at m = 0.5", pd::W_SAW, 0.5f, {{0, 0}, {0.25, 0.5}, {1, 1}}},
        {"depth above 0.97 is limited", pd::W_PULSE, 3.0f, {{0, 0}, {0.5 * m, 0}, {1 - 0.5 * m, 1}, {1, 1}}},
        {"dbl sine reads two cycles", pd::W_DBL_SINE, 0.0f, {{0, 0}, {0.5, 1}, {1, 2}}},
    };
    for (const auto& c : cases) {
        pd_rig rig(c.wave, pd::W_NONE, 0.3f, c.depth);  // 3 V: 110 Hz
        const auto& out = rig.Run(4000);
        const auto w = rig.Undo(out);
        const double inc = rig.o->Increment() / 4294967296.0;
        for (int k = 0; k < 4000; ++k) {
            const double p = std::fmod(k * inc, 1.0);
            const double expected = 0.5 * std::cos(2 * std::numbers::pi * Bend(c.curve, p));
            ASSERT_NEAR(w[k], expected, 2e-3) << c.what << " at p = " << p;
        }
    }
}

TEST(PhaseDistOsc, WavesAlternateByCycle) {
    // Saw at m = 0 reads a cosine; Dbl Sine reads two cycles per period: cycles alternate.
    pd_rig rig(pd::W_SAW, pd::W_DBL_SINE, 0.3f, 0.0f);
    const auto& out = rig.Run(2000);
    const auto w = rig.Undo(out);
    const double inc = rig.o->Increment() / 4294967296.0;
    for (int k = 0; k < 2000; ++k) {
        const double cycles = k * inc;
        const double p = std::fmod(cycles, 1.0);
        const bool second = static_cast<int64_t>(cycles) % 2 == 1;
        const double expected = 0.5 * std::cos(2 * std::numbers::pi * (second ? 2 * p : p));
        ASSERT_NEAR(w[k], expected, 2e-3) << k;
    }
}

TEST(PhaseDistOsc, ResonantShapeScalesAFasterCosine) {
    // Reso1: envelope from 1 down to 0 across the cycle, cosine at (10 m + 1) x the phase.
    const float depth = 0.5f;
    pd_rig rig(pd::W_RESO1, pd::W_NONE, 0.3f, depth);
    const auto& out = rig.Run(1000);
    const auto w = rig.Undo(out);
    const double inc = rig.o->Increment() / 4294967296.0;
    for (int k = 0; k < 1000; ++k) {
        const double p = std::fmod(k * inc, 1.0);
        const double e = 1.0 - p;
        const double c = 0.5 * std::cos(2 * std::numbers::pi * p * (10 * depth + 1));
        ASSERT_NEAR(w[k], e * c + (0.5 - 0.5 * e), 2e-3) << k;
    }
}

TEST(PhaseDistOsc, DcTrackerCoefficientFollowsEachModulesRate) {
    pd_rig at_44k(pd::W_SQUARE, pd::W_NONE, 0.5f, 0.5f, 44100.0f);
    at_44k.Run(64);
    EXPECT_NEAR(at_44k.o->DcCoefficient(), 0.000997, 0.000001);
    // A second instance at another rate keeps its own coefficient; the first keeps its.
    pd_rig at_96k(pd::W_SQUARE, pd::W_NONE, 0.5f, 0.5f, 96000.0f);
    at_96k.Run(64);
    EXPECT_NEAR(at_96k.o->DcCoefficient(), 2 * std::sin(7 * M_PI / 96000.0), 1e-7);
    EXPECT_NEAR(at_44k.o->DcCoefficient(), 0.000997, 0.000001);
    // The tracker takes the offset away: Pulse at high depth sits mostly at +0.5.
    pd_rig pulse(pd::W_PULSE, pd::W_NONE, 0.5f, 0.9f);
    const auto& out = pulse.Run(44100);
    double mean = 0;
    for (int k = 22050; k < 44100; ++k) mean += out[k];
    EXPECT_NEAR(mean / 22050, 0.0, 0.01);
}

TEST(PhaseDistOsc, SilentAboveTheBandAndBackBelowIt) {
    TestGraph g(64);
    auto* o = g.Add(new pd());
    auto* pitch = g.Static(o, pd::PN_PITCH, 1.05f);  // 10.5 V: above 0.891 of the Nyquist frequency
    pitch->StaticAt(640, 0.5f);
    auto* sink = g.Sink(o, pd::PN_OUT);
    g.Start();
    g.Run(5);
    EXPECT_TRUE(o->TooHigh());
    g.Run(10);
    EXPECT_FALSE(o->TooHigh());
    for (int k = 0; k < 640; ++k) ASSERT_EQ(sink->samples[k], 0.0f) << k;
    float peak = 0.0f;
    for (int k = 640; k < 640 + 200; ++k) peak = std::fmax(peak, std::fabs(sink->samples[k]));
    EXPECT_GT(peak, 0.3f);
    // A streaming pitch crossing the band switches within the call after.
    TestGraph s(64);
    auto* so = s.Add(new pd());
    s.Stream(so, pd::PN_PITCH, [](int64_t t) { return t < 300 ? 0.5f : 1.05f; });
    auto* ssink = s.Sink(so, pd::PN_OUT);
    s.Start();
    s.Run(10);
    EXPECT_TRUE(so->TooHigh());
    for (int k = 384; k < 640; ++k) ASSERT_EQ(ssink->samples[k], 0.0f) << k;
}

// A pitch that is no number, or infinite, is silent as in "Oscillator" (a cycle frozen at its
// start gave a 5 V step that the DC tracker let down slowly), static or streaming, and the
// wave comes back with the next usable pitch.
TEST(PhaseDistOsc, PitchThatIsNoNumberIsSilent) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (const float bad : {std::nanf(""), kInf, -kInf}) {
        for (const bool streams : {false, true}) {
            TestGraph g(64);
            auto* o = g.Add(new pd());
            if (streams) {
                g.Stream(o, pd::PN_PITCH, [bad](int64_t t) { return t < 640 ? bad : 0.5f; });
            } else {
                g.Static(o, pd::PN_PITCH, bad)->StaticAt(640, 0.5f);
            }
            auto* sink = g.Sink(o, pd::PN_OUT);
            g.Start();
            g.Run(20);
            for (int k = 0; k < 640; ++k)
                ASSERT_EQ(sink->samples[k], 0.0f) << bad << " streams " << streams << " at " << k;
            float peak = 0.0f;
            for (int k = 640; k < 1280; ++k) peak = std::fmax(peak, std::fabs(sink->samples[k]));
            EXPECT_GT(peak, 0.3f) << bad << " streams " << streams;
        }
    }
}
