// The noise waveforms of "Oscillator": the white generator, the pink filter's spectrum, the
// process-wide seed.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/UPlug.h"
#include "modules/signal/ug_oscillator2.h"
#include "support/Spectrum.h"
#include "support/TestGraph.h"

namespace {

using osc = ug_oscillator2;

std::vector<float> Render(int16_t waveform, int32_t samples, uint32_t seed) {
    TestGraph g(64);
    auto* o = g.Add(new osc());
    o->GetPlug(osc::PN_WAVEFORM)->EnumValue() = waveform;
    auto* sink = g.Sink(o, osc::PN_OUT);
    osc::noise_seed = seed;
    g.Start();
    g.Run((samples + 63) / 64);
    return std::vector<float>(sink->samples.begin(), sink->samples.begin() + samples);
}

}  // namespace

TEST(OscillatorNoise, WhiteSamplesFromTheSeed) {
    uint32_t seed = 0;
    const float first = osc::WhiteSample(seed);
    EXPECT_EQ(seed, 0x3C6EF35Fu);
    EXPECT_NEAR(first, 0.3668f, 0.0001f);
    // Mantissa bits 0 give exactly -0.5; all ones stay below +0.5.
    struct bound {
        uint32_t before;  // seed whose next step has the given low 23 bits
        float sample;
    };
    // The seed one step before a given one: multiply by the inverse of 1664525 modulo 2^32
    // (Newton's iteration doubles the correct low bits each round).
    uint32_t inverse = 1664525u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 1664525u * inverse;
    auto step_to = [inverse](uint32_t low23) { return (low23 - 1013904223u) * inverse; };
    for (const bound& b : {bound{step_to(0u), -0.5f}, bound{step_to(0x7FFFFFu), 0.5f - 1.0f / 8388608.0f}}) {
        uint32_t s = b.before;
        EXPECT_EQ(osc::WhiteSample(s), b.sample);
    }
    const auto white = Render(osc::WS_WHITE, 1 << 16, 0);
    EXPECT_FLOAT_EQ(white[0], first);
    double sum = 0, sum2 = 0;
    for (float v : white) {
        ASSERT_GE(v, -0.5f);
        ASSERT_LT(v, 0.5f);
        sum += v;
        sum2 += double(v) * v;
    }
    EXPECT_NEAR(sum / white.size(), 0.0, 0.01);
    EXPECT_NEAR(sum2 / white.size(), 1.0 / 12.0, 0.002);
}

TEST(OscillatorNoise, PinkFollowsItsSixSectionsWithinHalfADecibel) {
    const int n = 1 << 20;
    const auto pink = Render(osc::WS_PINK, n, 0);
    // Welch estimate: Hann segments of 16384, half overlapping.
    const int seg = 16384;
    std::vector<double> window(seg), psd(seg / 2 + 1, 0.0);
    double w2 = 0;
    for (int i = 0; i < seg; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / seg);
        w2 += window[i] * window[i];
    }
    int segments = 0;
    for (int at = 0; at + seg <= n; at += seg / 2, ++segments) {
        std::vector<std::complex<double>> a(seg);
        for (int i = 0; i < seg; ++i) a[i] = pink[at + i] * window[i];
        spectrum::Fft(a);
        for (int k = 0; k <= seg / 2; ++k) psd[k] += std::norm(a[k]) / w2;
    }
    for (double& v : psd) v /= segments;
    // Analytic: white of variance 1/12 through the sum of six one-pole sections.
    const double a[6] = {0.997f, 0.985f, 0.95f, 0.85f, 0.62f, 0.25f};
    const double g[6] = {0.029591f, 0.032534f, 0.048056f, 0.090579f, 0.10899f, 0.255784f};
    auto analytic = [&](double hz) {
        const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / 44100.0);
        std::complex<double> h = 0;
        for (int s = 0; s < 6; ++s) h += g[s] / (1.0 - a[s] * z1);
        return std::norm(h) / 12.0;
    };
    const double bin = 44100.0 / seg;
    for (double f = 50.0; f <= 10000.0; f *= 1.25) {
        double measured = 0, expected = 0;
        int count = 0;
        for (int k = static_cast<int>(f * 0.85 / bin); k <= static_cast<int>(f * 1.15 / bin) + 1; ++k, ++count) {
            measured += psd[k];
            expected += analytic(k * bin);
        }
        EXPECT_NEAR(10 * std::log10(measured / expected), 0.0, 0.5) << f << " Hz over " << count << " bins";
    }
}

TEST(OscillatorNoise, PinkStatesSurviveASwitchToWhite) {
    TestGraph g(64);
    auto* o = g.Add(new osc());
    o->GetPlug(osc::PN_WAVEFORM)->EnumValue() = osc::WS_PINK;
    auto* sink = g.Sink(o, osc::PN_OUT);
    osc::noise_seed = 0;
    g.Start();
    g.Run(4);  // 256 pink samples
    g.SetPin(o, osc::PN_WAVEFORM, 256, int16_t{osc::WS_WHITE});
    g.SetPin(o, osc::PN_WAVEFORM, 320, int16_t{osc::WS_PINK});
    g.Run(2);
    // Reference: the same seed sequence through the six sections, skipping 64 white draws.
    float b[6] = {};
    const float a[6] = {0.997f, 0.985f, 0.95f, 0.85f, 0.62f, 0.25f};
    const float gain[6] = {0.029591f, 0.032534f, 0.048056f, 0.090579f, 0.10899f, 0.255784f};
    uint32_t seed = 0;
    for (int t = 0; t < 384; ++t) {
        const float w = osc::WhiteSample(seed);
        if (t >= 256 && t < 320) {
            ASSERT_EQ(sink->samples[t], w) << t;
            continue;
        }
        float sum = 0;
        for (int s = 0; s < 6; ++s) {
            b[s] = b[s] * a[s] + w * gain[s];
            sum += b[s];
        }
        ASSERT_NEAR(sink->samples[t], sum, 1e-6f) << t;
    }
}

TEST(OscillatorNoise, OscillatorsOnSeveralThreadsNeverShareAStretch) {
    // Each thread renders white noise in its own graph; the seed is shared. Every draw takes
    // its own step of the one sequence: no sample value (23 random bits) repeats by sharing.
    osc::noise_seed = 0;
    constexpr int kThreads = 4;
    constexpr int kSamples = 64 * 400;
    std::vector<std::vector<float>> outputs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&outputs, i] {
            TestGraph g(64);
            auto* o = g.Add(new osc());
            o->GetPlug(osc::PN_WAVEFORM)->EnumValue() = osc::WS_WHITE;
            auto* sink = g.Sink(o, osc::PN_OUT);
            g.Start();
            g.Run(kSamples / 64);
            outputs[i].assign(sink->samples.begin(), sink->samples.begin() + kSamples);
        });
    }
    for (auto& t : threads) t.join();
    // The seed advanced once per sample drawn anywhere.
    uint32_t seed = 0;
    std::vector<float> sequence(kThreads * kSamples);
    for (float& v : sequence) v = osc::WhiteSample(seed);
    EXPECT_EQ(osc::noise_seed.load(), seed);
    // Every thread's samples are whole stretches of that sequence, none drawn twice.
    std::vector<int> used(sequence.size(), 0);
    for (const auto& out : outputs) {
        for (int from = 0; from < kSamples; from += 64) {
            std::size_t at = 0;
            while (at < sequence.size() && sequence[at] != out[from]) ++at;
            ASSERT_LT(at + 64, sequence.size() + 1);
            for (int k = 0; k < 64; ++k) {
                ASSERT_EQ(out[from + k], sequence[at + k]);
                ++used[at + k];
            }
        }
    }
    for (int u : used) ASSERT_EQ(u, 1);
}
