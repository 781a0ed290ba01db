// "Freq Analyser": its FFT against a plain double-precision DFT, the spectrum and band values
// it publishes to the display arrays, and its wait for the panel between frames.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "document/CUG.h"
#include "document/ModuleBaseServices.h"
#include "modules/signal/freq_analyser_display.h"
#include "modules/signal/ug_freq_anal.h"
#include "support/TestGraph.h"

namespace {

// The magnitudes of the real DFT of a frame, in double precision (the reference the FFT is
// checked against: |X_k| for k = 0..512, sign convention irrelevant).
std::vector<double> ReferenceMagnitudes(const std::vector<float>& frame) {
    const size_t n = frame.size();
    std::vector<double> out(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < n; ++t)
            sum += static_cast<double>(frame[t]) *
                   std::polar(1.0, -2.0 * M_PI * static_cast<double>((k * t) % n) / static_cast<double>(n));
        out[k] = std::abs(sum);
    }
    return out;
}

std::vector<float> Windowed(const ug_freq_anal& m, float (*signal)(int)) {
    std::vector<float> frame(ug_freq_anal::kFrameSize);
    for (int i = 0; i < ug_freq_anal::kFrameSize; ++i) frame[i] = signal(i) * m.Window()[i];
    return frame;
}

TEST(FreqAnalyserFft, MagnitudesMatchADoublePrecisionDft) {
    struct fft_case {
        const char* what;
        float (*signal)(int);
    };
    const fft_case cases[] = {
        {"1 kHz sine",
         [](int t) { return 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * t / 44100.0)); }},
        {"two tones and DC",
         [](int t) {
             return 0.1f + 0.3f * static_cast<float>(std::sin(2 * M_PI * 37.0 * t / 1024.0)) +
                    0.2f * static_cast<float>(std::cos(2 * M_PI * 400.5 * t / 1024.0));
         }},
        {"noise", [](int t) { return static_cast<float>(((t * 7919) % 1000) / 1000.0 - 0.5); }},
    };
    ug_freq_anal m;
    for (const auto& c : cases) {
        std::vector<float> data = Windowed(m, c.signal);
        const std::vector<double> ref = ReferenceMagnitudes(data);
        ug_freq_anal::RealFft(data.data());
        double largest = 0.0;
        for (double r : ref) largest = std::fmax(largest, r);
        for (int k = 0; k <= 512; ++k) {
            double got;
            if (k == 0)
                got = std::fabs(data[0]);
            else if (k == 512)
                got = std::fabs(data[1]);
            else
                got = std::hypot(data[2 * k], data[2 * k + 1]);
            // 1e-4 relative to the bin, or to the frame's largest bin for bins near zero
            // (single-precision data leaves an absolute error floor there).
            EXPECT_NEAR(got, ref[k], 1e-4 * std::fmax(ref[k], largest * 1e-2)) << c.what << " bin " << k;
        }
    }
}

// A graph with the analyser, its display arrays and a document object whose refresh-pending
// byte it watches.
struct analyser_run {
    explicit analyser_run(test_source::signal_fn fn, float rate = 44100.0f) : g(64, rate) {
        InstallModuleBaseServices();
        m = g.Add(new ug_freq_anal());
        m->SetDisplay(&display);
        m->document_object = &doc;
        g.Stream(m, ug_freq_anal::PN_SIGNAL_IN, std::move(fn));
        g.Start();
    }
    bool Pending() const { return __atomic_load_n(&doc.pending, __ATOMIC_ACQUIRE) != 0; }
    void HandleRefresh() { __atomic_store_n(&doc.pending, 0, __ATOMIC_RELEASE); }

    TestGraph g;
    freq_analyser_display display;
    CUG doc;
    ug_freq_anal* m = nullptr;
};

TEST(FreqAnalyser, OneKilohertzSinePeaksAtEntry23) {
    for (float rate : {44100.0f, 48000.0f}) {
        analyser_run r(
            [rate](int64_t t) { return 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * t / rate)); },
            rate);
        for (int frame = 0; frame < 8; ++frame) {
            r.g.Run(17);
            r.HandleRefresh();
        }
        int peak = 0;
        for (int k = 1; k < 512; ++k)
            if (r.display.Spectrum(k) > r.display.Spectrum(peak)) peak = k;
        EXPECT_EQ(peak, static_cast<int>(1000.0f * 1024.0f / rate)) << rate;  // 23 at 44.1k, 21 at 48k
        // The band holding 1 kHz (10 x 2^(j/48) Hz) stands out too.
        const int j = static_cast<int>(std::lround(48.0 * std::log2(100.0)));
        EXPECT_GT(r.display.Band(j), r.display.Band(j - 48) + 30.0f) << rate;
    }
}

TEST(FreqAnalyser, SilenceGivesTheFloorInEveryBandAndSmoothsTheSpectrumDown) {
    analyser_run r([](int64_t) { return 0.0f; });
    r.g.Run(17);  // the first frame, analysed twice (at once and by the opening event)
    ASSERT_EQ(r.display.Publications(), 2u);
    const float band_floor = static_cast<float>(10.0 * std::log10(1e-11 * 0.1025390625));
    for (int j = 0; j < freq_analyser_display::kBandCount; ++j)
        EXPECT_NEAR(r.display.Band(j), band_floor, 1e-3f) << j;
    EXPECT_NEAR(band_floor, -119.9f, 0.05f);
    const float s = static_cast<float>(10.0 * std::log10(1e-11f * 0.008398438f));
    // Two smoothing steps from -100: a quarter of the gap each.
    float expected = -100.0f;
    for (int k = 0; k < 2; ++k) expected = (expected * 3.0f + s) * 0.25f;
    EXPECT_NEAR(r.display.Spectrum(5), expected, 1e-4f);
    EXPECT_EQ(r.display.Spectrum(600), -100.0f);
}

TEST(FreqAnalyser, BandsAboveNyquistShowTheFloorAtLowRates) {
    analyser_run r([](int64_t t) { return ((t * 7919) % 1000) / 1000.0f - 0.5f; }, 22050.0f);
    r.g.Run(17);
    const float band_floor = static_cast<float>(10.0 * std::log10(1e-11 * 0.1025390625));
    EXPECT_NEAR(r.display.Band(freq_analyser_display::kBandCount - 1), band_floor, 1e-3f);
    EXPECT_GT(r.display.Band(300), band_floor + 20.0f);  // noise fills the bands below 11 kHz
}

TEST(FreqAnalyser, NoFrameIsCollectedWhileARefreshIsPending) {
    analyser_run r([](int64_t) { return 0.1f; });
    r.g.Run(17);
    EXPECT_TRUE(r.Pending());
    const uint32_t after_first = r.display.Publications();
    r.g.Run(100);  // 6400 samples, but the panel has not taken the refresh
    EXPECT_EQ(r.display.Publications(), after_first);
    r.HandleRefresh();
    r.g.Run(17);
    EXPECT_EQ(r.display.Publications(), after_first + 1);
}

TEST(FreqAnalyser, WithoutDisplayArraysNothingIsAnalysed) {
    TestGraph g(64);
    auto* m = g.Add(new ug_freq_anal());
    g.Stream(m, ug_freq_anal::PN_SIGNAL_IN, [](int64_t t) { return static_cast<float>(t % 3); });
    g.Start();
    g.Run(100);
    EXPECT_EQ(m->Magnitudes()[0], 0.0f);
    EXPECT_TRUE(g.InRunList(m));
}

}  // namespace
