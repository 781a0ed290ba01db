// "Oscillator": pitch, waveforms, band limiting, table fades, sync, phase modulation, noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/UPlug.h"
#include "modules/signal/ug_oscillator2.h"
#include "support/Spectrum.h"
#include "support/TestGraph.h"

namespace {

using osc = ug_oscillator2;

// One oscillator with a static pitch (volts / 10) into a sink.
struct osc_rig {
    explicit osc_rig(int16_t waveform, float pitch = 0.5f, float rate = 44100.0f) : graph(64, rate) {
        o = graph.Add(new osc());
        o->GetPlug(osc::PN_WAVEFORM)->EnumValue() = waveform;
        pitch_source = graph.Static(o, osc::PN_PITCH, pitch);
        sink = graph.Sink(o, osc::PN_OUT);
    }
    const std::vector<float>& Run(int32_t samples) {
        graph.Start();
        graph.Run((samples + 63) / 64);
        return sink->samples;
    }
    TestGraph graph;
    osc* o = nullptr;
    test_source* pitch_source = nullptr;
    test_sink* sink = nullptr;
};

std::vector<float> Slice(const std::vector<float>& v, std::size_t from, std::size_t n) {
    return std::vector<float>(v.begin() + from, v.begin() + from + n);
}

// The increment of a 1 V/octave pitch in the graph's instance.
uint32_t IncrementOf(TestGraph& g, float pitch) {
    ug_base probe;
    probe.master = &g.Master();
    osc_pitch_lookup lookup;
    lookup.Build(&probe);
    return lookup.Increment(pitch);
}

// Interpolated read of a table at a phase, as the oscillator reads.
float Read(const Uwavetable* t, uint32_t phase) {
    return ReadWavetable(t->values.get(), phase);
}

// Largest spectral component away from every harmonic of f0 (more than `guard` bins from
// one), in dB relative to the fundamental.
double WorstAliasDb(const std::vector<float>& s, double f0, double rate) {
    const auto window = spectrum::BlackmanHarris(s.size());
    const auto mag = spectrum::Magnitudes(s, window);
    const double bin = rate / static_cast<double>(s.size());
    const double guard = 6.0;
    double fundamental = 0, worst = 0;
    for (std::size_t k = 0; k < mag.size(); ++k) {
        const double f = k * bin;
        const double harmonic = std::round(f / f0);
        if (harmonic == 1 && std::fabs(f - f0) < guard * bin) fundamental = std::fmax(fundamental, mag[k]);
        if (f < 20.0 || std::fabs(f - harmonic * f0) < guard * bin) continue;
        worst = std::fmax(worst, mag[k]);
    }
    return spectrum::Db(worst / fundamental);
}

// The alias level that linear interpolation of a 512-point table allows: reading a table
// by linear interpolation is sampling the table's cycle convolved with a one-entry
// triangle, so harmonic h of the table also appears at the images 512 m +- h (m != 0),
// weighted by sinc^2 of (image / 512); every image folds to a non-harmonic frequency.
// Answers the largest image relative to the fundamental, in dB.
double ModelAliasDb(const Uwavetable* t) {
    auto harmonic = [t](int h) {
        double re = 0, im = 0;
        for (int j = 0; j < 512; ++j) {
            re += t->values[j] * std::cos(2 * std::numbers::pi * h * j / 512.0);
            im += t->values[j] * std::sin(2 * std::numbers::pi * h * j / 512.0);
        }
        return std::hypot(re, im) / 256.0;
    };
    auto sinc2 = [](double x) {
        const double s = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        return s * s;
    };
    const double fundamental = harmonic(1) * sinc2(1.0 / 512.0);
    double worst = 0;
    for (int h = 1; h < 256; ++h) {
        const double a = harmonic(h);
        for (int m = 1; m <= 2; ++m) {
            worst = std::fmax(worst, a * sinc2((512.0 * m - h) / 512.0));
            worst = std::fmax(worst, a * sinc2((512.0 * m + h) / 512.0));
        }
    }
    return spectrum::Db(worst / fundamental);
}

}  // namespace

TEST(Oscillator, SawAtFiveVoltsIsA440WithItsBandsHarmonics) {
    osc_rig rig(osc::WS_SAW);
    const auto& out = rig.Run(40000);
    const auto s = Slice(out, 1000, 1 << 15);
    EXPECT_NEAR(spectrum::PeakFrequency(s, 430.0, 450.0, 44100.0), 440.0, 0.05);

    const auto window = spectrum::BlackmanHarris(s.size());
    const double fundamental = spectrum::MagnitudeAt(s, window, 440.0, 44100.0);
    EXPECT_NEAR(fundamental, 0.64 * 0.5, 0.003);  // harmonic 1 at gain x 0.5
    const double f0 = rig.o->Increment() * 44100.0 / 4294967296.0;
    for (int h = 2; h <= 36; ++h)
        EXPECT_GT(spectrum::Db(spectrum::MagnitudeAt(s, window, f0 * h, 44100.0) / fundamental), -60.0) << h;
    for (int h = 37; h * f0 < 22050.0; ++h)
        EXPECT_LT(spectrum::Db(spectrum::MagnitudeAt(s, window, f0 * h, 44100.0) / fundamental), -80.0) << h;
    // Ramping from about -0.5 to +0.5 each cycle; Ramp is the same cycle upside down.
    float lo = 1, hi = -1;
    for (float v : s) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
    EXPECT_NEAR(lo, -0.5f, 0.03f);
    EXPECT_NEAR(hi, 0.5f, 0.03f);

    osc_rig ramp(osc::WS_RAMP);
    const auto& r = ramp.Run(2000);
    for (int t = 100; t < 2000; ++t) ASSERT_FLOAT_EQ(r[t], -out[t]) << t;
}

// The fixed-pitch loops read several samples per step (gathering table pairs); every sample,
// whatever the stretch length, is the interpolated table read at its phase, to the bit.
TEST(Oscillator, FixedPitchReadsTheTableAtEverySampleForEveryStretchLength) {
    for (const int16_t waveform : {osc::WS_SAW, osc::WS_RAMP, osc::WS_SINE}) {
        for (const int32_t sub_block : {64, 61, 23, 7, 1}) {
            TestGraph g(sub_block);
            auto* o = g.Add(new osc());
            o->GetPlug(osc::PN_WAVEFORM)->EnumValue() = waveform;
            g.Static(o, osc::PN_PITCH, 0.37f);
            test_sink* sink = g.Sink(o, osc::PN_OUT);
            g.Start();
            g.Run(3000 / sub_block + 1);
            const uint32_t inc = o->Increment();
            const Uwavetable* table = o->CurrentTable();
            for (std::size_t t = 100; t < sink->samples.size(); ++t) {
                const float v = Read(table, static_cast<uint32_t>(t * inc));
                ASSERT_EQ(sink->samples[t], waveform == osc::WS_RAMP ? -v : v)
                    << "waveform " << waveform << ", sub-block " << sub_block << ", sample " << t;
            }
        }
    }
}

// The streaming-pitch loops convert the pitches a stretch at a time and read several samples
// per step: every sample is still the table read at the phase that the sum of the earlier
// samples' increments reached, to the bit, for every stretch length. The sweeps cross whole
// volts (the octave shift) and stay in one table of their set; a NaN now and then steps 0.
TEST(Oscillator, StreamingPitchReadsTheTableAtTheSummedPhase) {
    struct sweep_case {
        int16_t waveform;
        float low, span;  // pitch / 10
    };
    const sweep_case cases[] = {
        {osc::WS_SINE, -0.5f, 1.4f}, {osc::WS_SAW, 0.0f, 0.15f}, {osc::WS_RAMP, 0.0f, 0.15f}};
    for (const auto& c : cases) {
        auto pitch = [c](int64_t t) {
            if (t % 997 == 500) return std::numeric_limits<float>::quiet_NaN();
            return c.low + c.span * (0.5f + 0.5f * std::sin(static_cast<float>(t) * 0.003f));
        };
        for (const int32_t sub_block : {64, 61, 23, 7, 1}) {
            TestGraph g(sub_block);
            auto* o = g.Add(new osc());
            o->GetPlug(osc::PN_WAVEFORM)->EnumValue() = c.waveform;
            g.Stream(o, osc::PN_PITCH, pitch);
            test_sink* sink = g.Sink(o, osc::PN_OUT);
            g.Start();
            g.Run(3000 / sub_block + 1);
            ASSERT_EQ(o->TableFadeCount(), 0);
            const Uwavetable* table = o->CurrentTable();
            ug_base probe;
            probe.master = &g.Master();
            osc_pitch_lookup lookup;
            lookup.Build(&probe);
            uint32_t phase = 0;
            for (std::size_t t = 0; t < sink->samples.size(); ++t) {
                if (t >= 100) {
                    const float v = Read(table, phase);
                    ASSERT_EQ(sink->samples[t], c.waveform == osc::WS_RAMP ? -v : v)
                        << "waveform " << c.waveform << ", sub-block " << sub_block << ", sample " << t;
                }
                phase += lookup.Increment(pitch(static_cast<int64_t>(t)));
            }
        }
    }
}

TEST(Oscillator, AliasingStaysWithinWhatLinearInterpolationAllows) {
    struct alias_case {
        const char* what;
        int16_t waveform;
        bool smooth;
        double hz;
    };
    const alias_case cases[] = {
        {"plain saw at 77 Hz", osc::WS_SAW, false, 77.0},
        {"smooth saw at 440 Hz", osc::WS_SAW, true, 440.0},
        {"triangle at 440 Hz", osc::WS_TRIANGLE, false, 440.0},
    };
    for (const auto& c : cases) {
        osc_rig rig(c.waveform, 0.5f + static_cast<float>(std::log2(c.hz / 440.0) / 10.0));
        rig.o->GetPlug(osc::PN_SMOOTH)->BoolValue() = c.smooth;
        const auto& out = rig.Run(40000);
        const double f0 = rig.o->Increment() * 44100.0 / 4294967296.0;
        const double measured = WorstAliasDb(Slice(out, 1000, 1 << 15), f0, 44100.0);
        const double model = ModelAliasDb(rig.o->CurrentTable());
        EXPECT_LT(measured, model + 1.0) << c.what << ": model " << model << " dB";
        EXPECT_LT(model, -50.0) << c.what;
    }
}

TEST(Oscillator, PulseWidthSetsTheDuty) {
    struct duty_case {
        float width;  // volts / 10
        double high_fraction;
    };
    const duty_case cases[] = {{0.5f, 0.25}, {0.0f, 0.5}, {-1.0f, 0.995}, {0.99f, 0.005}, {2.0f, 0.005}};
    for (const auto& c : cases) {
        osc_rig rig(osc::WS_PULSE, 0.3f);  // 3 V: 110 Hz, long enough cycles to count
        rig.graph.Static(rig.o, osc::PN_PULSE_WIDTH, c.width);
        const auto& out = rig.Run(44100);
        // Upper level: above the middle of the two levels.
        int high = 0;
        const int n = 40000;
        for (int t = 1000; t < 1000 + n; ++t) high += out[t] > (0.5f - static_cast<float>(c.high_fraction)) ? 1 : 0;
        EXPECT_NEAR(static_cast<double>(high) / n, c.high_fraction, 0.004) << c.width;
    }
    // A streaming width gives the same signal as the static one.
    osc_rig fixed(osc::WS_PULSE, 0.3f);
    fixed.graph.Static(fixed.o, osc::PN_PULSE_WIDTH, 0.5f);
    const auto a = fixed.Run(4000);
    osc_rig moving(osc::WS_PULSE, 0.3f);
    moving.graph.Stream(moving.o, osc::PN_PULSE_WIDTH, [](int64_t) { return 0.5f; });
    const auto& b = moving.Run(4000);
    for (int t = 100; t < 4000; ++t) ASSERT_FLOAT_EQ(a[t], b[t]) << t;
}

TEST(Oscillator, PitchStepFadesBetweenTablesOverTwentySamples) {
    osc_rig rig(osc::WS_SAW);
    const int64_t step = 1000;  // inside a sub-block, with room for the whole fade
    rig.pitch_source->StaticAt(step, 0.9f);
    rig.graph.Start();
    const uint32_t inc5 = IncrementOf(rig.graph, 0.5f);
    rig.graph.Run(20);
    const auto& out = rig.sink->samples;
    const uint32_t inc9 = rig.o->Increment();
    const oscillator_wavetables& w = OscillatorWavetables();
    const Uwavetable* old_table = w.smooth_saw.Choose(inc5, &w.silent);
    const Uwavetable* new_table = w.smooth_saw.Choose(inc9, &w.silent);
    ASSERT_NE(old_table, new_table);
    EXPECT_EQ(rig.o->CurrentTable(), new_table);
    EXPECT_EQ(rig.o->TableFadeCount(), 0);
    EXPECT_NEAR(inc9 * 44100.0 / 4294967296.0, 440.0 * 16, 0.01);
    for (int64_t t = step - 50; t < step + 40; ++t) {
        const uint32_t phase = t < step ? static_cast<uint32_t>(t * inc5)
                                        : static_cast<uint32_t>(step * inc5 + (t - step) * inc9);
        float expected;
        if (t < step) {
            expected = Read(old_table, phase);
        } else if (t < step + 20) {
            const float x = 1.0f - static_cast<float>(t - step + 1) / 21.0f;
            expected = (1 - x) * Read(new_table, phase) + x * Read(old_table, phase);
        } else {
            expected = Read(new_table, phase);
        }
        ASSERT_NEAR(out[t], expected, 2e-6f) << t;
    }
}

TEST(Oscillator, PitchAboveTheLastBandIsSilentAfterTheFade) {
    for (int16_t waveform : {osc::WS_SINE, osc::WS_SAW, osc::WS_TRIANGLE, osc::WS_PULSE}) {
        osc_rig rig(waveform, 1.05f);  // 10.5 V: about 19.9 kHz
        const auto& out = rig.Run(640);
        for (int t = 40; t < 640; ++t) ASSERT_EQ(out[t], 0.0f) << waveform << " at " << t;
    }
}

TEST(Oscillator, StaticSyncResetsWithAFourSampleFade) {
    for (bool fade : {true, false}) {
        osc_rig rig(osc::WS_SINE, 0.5f);
        rig.o->GetPlug(osc::PN_SYNC_FADE)->BoolValue() = fade;
        auto* sync = rig.graph.Static(rig.o, osc::PN_SYNC, 0.0f);
        const int64_t reset = 1000;
        sync->StaticAt(reset, 0.1f);
        rig.graph.Start();
        const uint32_t inc = IncrementOf(rig.graph, 0.5f);
        rig.graph.Run(20);
        const auto& out = rig.sink->samples;
        const Uwavetable* t = rig.o->CurrentTable();
        const float weights[] = {0.8f, 0.6f, 0.4f, 0.2f};
        for (int64_t k = -5; k < 10; ++k) {
            const int64_t time = reset + k;
            const float continuing = Read(t, static_cast<uint32_t>(time * inc));
            const float restarted = Read(t, static_cast<uint32_t>(k * inc));
            float expected = k < 0 ? continuing : restarted;
            if (fade && k >= 0 && k < 4) expected = (1 - weights[k]) * restarted + weights[k] * continuing;
            ASSERT_NEAR(out[time], expected, 1e-6f) << "fade " << fade << " sample " << k;
        }
    }
}

TEST(Oscillator, StreamingSyncResetsAtTheCrossingWithItsFraction) {
    osc_rig rig(osc::WS_SINE, 0.5f);
    rig.o->GetPlug(osc::PN_SYNC_FADE)->BoolValue() = false;
    // Low until 1000, where the signal goes from -0.1 to 0.3: the crossing lies 0.75 of a
    // sample before sample 1000. It stays high afterwards: no further reset.
    rig.graph.Stream(rig.o, osc::PN_SYNC, [](int64_t t) { return t < 1000 ? -0.1f : 0.3f; });
    rig.graph.Start();
    const uint32_t inc = IncrementOf(rig.graph, 0.5f);
    rig.graph.Run(40);
    const auto& out = rig.sink->samples;
    const Uwavetable* t = rig.o->CurrentTable();
    const uint32_t base = static_cast<uint32_t>(static_cast<float>(inc) * 0.75f);
    for (int64_t k = 0; k < 1500; ++k)
        ASSERT_NEAR(out[1000 + k], Read(t, base + static_cast<uint32_t>(k * inc)), 1e-6f) << k;
    EXPECT_NEAR(out[999], Read(t, static_cast<uint32_t>(999 * inc)), 1e-6f);
}

TEST(Oscillator, PhaseModulationShiftsTheCycle) {
    struct pm_case {
        float depth;         // volts / 10
        double cycles;       // expected shift
    };
    for (const pm_case& c : {pm_case{1.0f, 0.25}, pm_case{0.5f, 0.125}}) {
        osc_rig rig(osc::WS_SINE, 0.5f);
        rig.graph.Stream(rig.o, osc::PN_PHASE_MOD, [](int64_t) { return 0.25f; });
        rig.graph.Static(rig.o, osc::PN_PM_DEPTH, c.depth);
        rig.graph.Start();
        const double f = IncrementOf(rig.graph, 0.5f) / 4294967296.0;
        rig.graph.Run(10);
        const auto& out = rig.sink->samples;
        for (int t = 10; t < 640; ++t)
            ASSERT_NEAR(out[t], 0.5 * std::sin(2 * std::numbers::pi * (t * f - c.cycles)), 2e-5) << t;
    }
    // A static "Phase Mod" moves the phase when it changes, not when only the depth does.
    osc_rig rig(osc::WS_SINE, 0.5f);
    auto* pm = rig.graph.Static(rig.o, osc::PN_PHASE_MOD, 0.0f);
    auto* depth = rig.graph.Static(rig.o, osc::PN_PM_DEPTH, 1.0f);
    depth->StaticAt(300, 0.5f);
    pm->StaticAt(600, 0.25f);
    rig.graph.Start();
    const double f = IncrementOf(rig.graph, 0.5f) / 4294967296.0;
    rig.graph.Run(20);
    const auto& out = rig.sink->samples;
    for (int t = 10; t < 1200; ++t) {
        const double shift = t < 600 ? 0.0 : 0.125;
        ASSERT_NEAR(out[t], 0.5 * std::sin(2 * std::numbers::pi * (t * f - shift)), 2e-5) << t;
    }
}

TEST(Oscillator, NoiseIgnoresPitchModulationAndSync) {
    auto render = [](bool disturbed) {
        osc_rig rig(osc::WS_WHITE, disturbed ? 0.9f : 0.5f);
        if (disturbed) {
            rig.graph.Stream(rig.o, osc::PN_PHASE_MOD, [](int64_t t) { return (t % 7) * 0.1f; });
            rig.graph.Stream(rig.o, osc::PN_SYNC, [](int64_t t) { return (t % 13) < 6 ? 0.3f : -0.3f; });
        }
        osc::noise_seed = 0;
        return rig.Run(1000);
    };
    const auto plain = render(false);
    const auto disturbed = render(true);
    for (int t = 0; t < 1000; ++t) ASSERT_EQ(plain[t], disturbed[t]) << t;
    EXPECT_NEAR(plain[0], 0.3668f, 0.0001f);
}

namespace {

// A "Freq Scale" change while the waveform is noise (which has no pitch) is kept: the sine
// chosen afterwards plays 1 V as 1 kHz, not as 27.5 Hz.
TEST(Oscillator, FreqScaleChangedDuringNoiseHoldsAfterTheSwitch) {
    osc_rig rig(osc::WS_WHITE, 0.1f);  // 1 V
    rig.graph.Start();
    rig.graph.Run(2);
    rig.graph.SetPin(rig.o, osc::PN_FREQ_SCALE, 200, int16_t{1});
    rig.graph.Run(2);
    rig.graph.SetPin(rig.o, osc::PN_WAVEFORM, 400, int16_t{osc::WS_SINE});
    rig.graph.Run(4);
    const double hz = rig.o->Increment() * 44100.0 / 4294967296.0;
    EXPECT_NEAR(hz, 1000.0, 0.5);
}

// The waveform a graph's first block delivers, while the start-up pitch's table fade runs,
// plays the table of its pitch at once: a 10 V saw at a 22.05 kHz rate (14 kHz, above every
// band) is silent from the first sample, not the richest table for a sub-block or more.
TEST(Oscillator, StartUpWaveformPlaysTheTableOfItsPitch) {
    for (const int16_t waveform : {osc::WS_SAW, osc::WS_SINE, osc::WS_TRIANGLE}) {
        osc_rig rig(osc::WS_SINE, 1.0f, 22050.0f);
        rig.graph.SetPin(rig.o, osc::PN_WAVEFORM, 0, waveform);
        const auto& out = rig.Run(512);
        float loudest = 0.0f;
        for (const float v : out) loudest = std::max(loudest, std::fabs(v));
        EXPECT_LT(loudest, 1e-3f) << waveform;
    }
}

}  // namespace
