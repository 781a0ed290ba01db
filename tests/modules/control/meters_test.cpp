// "LED Indicator", "Peak Meter" and "Volt Meter": the values they hand the panel through
// "patchValue", their tick periods and when they sleep.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "modules/control/ug_led.h"
#include "modules/control/ug_volt_meter.h"
#include "modules/control/value_sink.h"
#include "support/GuiCapture.h"
#include "support/HangGuard.h"
#include "support/TestGraph.h"

namespace {

// ---- Tick periods ----

TEST(MeterPeriods, TicksPerSecondFollowTheMeterAndRate) {
    struct period_case {
        const char* what;
        float rate;
        int16_t update_rate;  // volt meter only
        int32_t expected;
    };
    const period_case cases[] = {
        {"LED 44.1k", 44100.0f, -1, 7350},
        {"LED 48k", 48000.0f, -1, 8000},
        {"volt regular", 44100.0f, 2, 22050},
        {"volt fast", 44100.0f, 5, 8820},
        {"volt default 0 is regular", 44100.0f, 0, 22050},
        {"volt fast 96k", 96000.0f, 5, 19200},
        // Never below one sample: a period of 0 re-queued the tick at its own instant for ever.
        {"volt rate above the sample rate", 8000.0f, 30000, 1},
        {"volt rate equal to the sample rate", 8000.0f, 8000, 1},
        {"LED at a sample rate below its tick rate", 4.0f, -1, 1},
    };
    for (const auto& c : cases) {
        // Long enough for several ticks of the short periods.
        tl_test::HangGuard guard(c.what, std::chrono::seconds(20));
        TestGraph g(64, c.rate);
        if (c.update_rate < 0) {
            auto* m = g.Add(new ug_led());
            g.Static(m, ug_led::PN_SIGNAL_IN, 0.0f);
            g.Static(m, ug_led::PN_THRESHOLD, 0.3333f);
            g.Start();
            g.Run(4);
            EXPECT_EQ(m->Period(), c.expected) << c.what;
        } else {
            auto* m = g.Add(new ug_volt_meter());
            g.Static(m, ug_volt_meter::PN_SIGNAL_IN, 0.0f);
            g.Start();
            g.SetPin(m, ug_volt_meter::PN_UPDATE_RATE, 0, c.update_rate);
            g.Run(4);
            EXPECT_EQ(m->Period(), c.expected) << c.what;
        }
    }
}

// ---- LED ----

TEST(LedIndicator, LightsAtTheFirstSampleAboveTheThresholdAndDarkensAfterAQuietPeriod) {
    TestGraph g(64);
    auto* m = g.Add(new ug_led());
    // Threshold 3.333 V; the input sits on it, then one sample above at 10000.
    g.Static(m, ug_led::PN_THRESHOLD, 0.3333f);
    g.Stream(m, ug_led::PN_SIGNAL_IN, [](int64_t t) { return t == 10000 ? 0.3334f : 0.3333f; });
    auto* s = ValueSinkFor(g, m, ug_led::PN_PATCH_VALUE, DT_FLOAT);
    g.Start();
    g.Run(10000 / 64);  // up to 9984: only the threshold itself
    ASSERT_EQ(s->values.size(), 1u);
    EXPECT_EQ(s->values[0].time, 0);  // first tick at once: dark
    EXPECT_EQ(s->values[0].value, 0.0);
    g.Run(1);
    ASSERT_EQ(s->values.size(), 2u);
    EXPECT_EQ(s->values[1].value, 1000.0);  // lit at the crossing, not at the tick
    EXPECT_LT(s->values[1].time, 14700);
    EXPECT_GE(s->values[1].time, 9984);
    // Tick at 14700 ends a period with the crossing (stays lit); 22050 ends a quiet one.
    g.Run(400);
    ASSERT_EQ(s->values.size(), 3u);
    EXPECT_EQ(s->values[2].value, 0.0);
    EXPECT_EQ(s->values[2].time, 22050);
}

TEST(LedIndicator, StaticInputSleepsAfterTheNextTickAndWakesOnAStateChange) {
    TestGraph g(64);
    auto* m = g.Add(new ug_led());
    auto* src = g.Static(m, ug_led::PN_SIGNAL_IN, 0.0f);
    src->StaticAt(20000, 0.9f);
    g.Static(m, ug_led::PN_THRESHOLD, 0.3333f);
    auto* s = ValueSinkFor(g, m, ug_led::PN_PATCH_VALUE, DT_FLOAT);
    g.Start();
    g.Run(15000 / 64);
    EXPECT_FALSE(g.InRunList(m));
    g.Run(100);
    EXPECT_EQ(s->values.back().value, 1000.0);  // the new static value is above 3.333 V
}

// ---- Peak meter ----

TEST(PeakMeter, DecibelScaleValues) {
    struct db_case {
        float level;
        float shown;
    };
    const db_case cases[] = {{0.5f, 1.0f}, {0.05f, 0.5f}, {0.005f, 0.0f}, {0.00005f, -1.0f}, {0.0f, -1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(ug_led::PeakDisplayValue(c.level, ug_led::RESPONSE_DECIBEL), c.shown, 1e-6f) << c.level;
    EXPECT_FLOAT_EQ(ug_led::PeakDisplayValue(0.3f, ug_led::RESPONSE_LINEAR), 0.6f);
}

TEST(PeakMeter, RisesAtOnceAndFallsHalfAUnitPerTick) {
    TestGraph g(64);
    auto* m = g.Add(new ug_peak_meter());
    auto* src = g.Static(m, ug_led::PN_SIGNAL_IN, 0.0f);
    src->StaticAt(100, 0.5f);
    src->StaticAt(7400, 0.0f);
    auto* s = ValueSinkFor(g, m, ug_led::PN_PATCH_VALUE, DT_FLOAT);
    g.Start();
    g.Run(700);  // 44800 samples: six ticks
    std::vector<double> shown;
    for (const auto& v : s->values) shown.push_back(v.value);
    ASSERT_GE(shown.size(), 7u);
    EXPECT_FLOAT_EQ(shown[0], -10.0f);  // time 0, quiet input: the floor
    EXPECT_FLOAT_EQ(shown[1], 10.0f);   // level 0.5 = 5 V
    const float expected[] = {5.0f, 0.0f, -5.0f, -10.0f};
    for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(shown[2 + k], expected[k]) << k;
    for (size_t k = 1; k < shown.size(); ++k) EXPECT_GE(shown[k] - shown[k - 1], -5.0 - 1e-6) << k;
    EXPECT_FALSE(m->TimerArmed());
}

TEST(PeakMeter, NegativeGoingInputDoesNotRaiseTheLevel) {
    TestGraph g(64);
    auto* m = g.Add(new ug_peak_meter());
    g.SetPin(m, 1, 0, int16_t{ug_led::RESPONSE_LINEAR});
    g.Stream(m, ug_led::PN_SIGNAL_IN, [](int64_t) { return -0.8f; });
    auto* s = ValueSinkFor(g, m, ug_led::PN_PATCH_VALUE, DT_FLOAT);
    g.Start();
    g.SetPin(m, 1, 0, int16_t{ug_led::RESPONSE_LINEAR});
    g.Run(300);
    for (const auto& v : s->values) EXPECT_LE(v.value, 0.0) << v.time;
}

// ---- Volt meter ----

// AC RMS shows the square root of the mean square: 0.5 steady reads 5 V, and a sine of
// amplitude 0.25 (2.5 V peak) reads 2.5 / sqrt(2) = 1.77 V, not the mean square x 10.
TEST(VoltMeter, DcAndAcRmsReadings) {
    struct volt_case {
        const char* what;
        int16_t mode;
        float amplitude;
        bool sine;
        float expected;
        float tolerance;
    };
    const volt_case cases[] = {{"DC", ug_volt_meter::MODE_DC, 0.5f, false, 5.0f, 1e-3f},
                               {"AC RMS of a constant", ug_volt_meter::MODE_AC_RMS, 0.5f, false, 5.0f, 1e-3f},
                               {"AC RMS of a sine", ug_volt_meter::MODE_AC_RMS, 0.25f, true, 1.7678f, 0.03f}};
    for (const auto& c : cases) {
        TestGraph g(64);
        auto* m = g.Add(new ug_volt_meter());
        g.Stream(m, ug_volt_meter::PN_SIGNAL_IN, [c](int64_t t) {
            // 441 Hz at 44100 Hz: a whole number of cycles in every 1000 samples.
            return c.sine ? c.amplitude * static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>(t) / 100.0))
                          : c.amplitude;
        });
        auto* s = ValueSinkFor(g, m, ug_volt_meter::PN_PATCH_VALUE, DT_FLOAT);
        g.Start();
        g.SetPin(m, ug_volt_meter::PN_MODE, 0, c.mode);
        g.Run(44100 / 64 * 2);
        ASSERT_FALSE(s->values.empty()) << c.what;
        EXPECT_NEAR(s->values.back().value, c.expected, c.tolerance) << c.what;
        // Readings come at the ticks, every 22050 samples.
        for (size_t k = 1; k < s->values.size(); ++k)
            EXPECT_EQ(s->values[k].time % 22050, 0) << c.what << " " << s->values[k].time;
    }
}

TEST(VoltMeter, StaticInputSleepsAndAModeChangeWakesIt) {
    TestGraph g(64);
    auto* m = g.Add(new ug_volt_meter());
    g.Static(m, ug_volt_meter::PN_SIGNAL_IN, 0.0f);
    auto* s = ValueSinkFor(g, m, ug_volt_meter::PN_PATCH_VALUE, DT_FLOAT);
    g.Start();
    g.Run(2000);
    EXPECT_FALSE(g.InRunList(m));
    const size_t before = s->values.size();
    g.SetPin(m, ug_volt_meter::PN_MODE, g.Clock(), int16_t{ug_volt_meter::MODE_AC_RMS});
    g.Run(1);
    EXPECT_TRUE(g.InRunList(m));
    g.Run(2000);
    EXPECT_FALSE(g.InRunList(m));
    EXPECT_EQ(s->values.size(), before);  // nothing new to show
}

// ---- Non-finite input ----

// One non-finite sample may not stay in a meter: the peak meter's shown level and the volt
// meter's mean are finite again at the next tick and show the signal.
TEST(PeakMeter, InfiniteSampleDoesNotStayOnTheDisplay) {
    for (const float b : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        TestGraph g(64);
        auto* m = g.Add(new ug_peak_meter());
        g.Stream(m, ug_led::PN_SIGNAL_IN, [b](int64_t t) { return t == 100 ? b : 0.5f; });
        auto* s = ValueSinkFor(g, m, ug_led::PN_PATCH_VALUE, DT_FLOAT);
        g.Start();
        g.Run(44100 / 64);
        ASSERT_FALSE(s->values.empty()) << b;
        for (const auto& v : s->values) EXPECT_TRUE(std::isfinite(v.value)) << b << " at " << v.time;
        EXPECT_FLOAT_EQ(s->values.back().value, 10.0f) << b;
    }
}

TEST(VoltMeter, NonFiniteSampleLeavesTheAverageFinite) {
    struct bad_case {
        int16_t mode;
        float sample;
    };
    const bad_case cases[] = {
        {ug_volt_meter::MODE_DC, std::numeric_limits<float>::infinity()},
        {ug_volt_meter::MODE_DC, std::numeric_limits<float>::quiet_NaN()},
        {ug_volt_meter::MODE_AC_RMS, std::numeric_limits<float>::infinity()},
        {ug_volt_meter::MODE_AC_RMS, 1e30f},  // its square overflows
    };
    for (const auto& c : cases) {
        TestGraph g(64);
        auto* m = g.Add(new ug_volt_meter());
        const float bad = c.sample;
        g.Stream(m, ug_volt_meter::PN_SIGNAL_IN, [bad](int64_t t) { return t == 100 ? bad : 0.5f; });
        auto* s = ValueSinkFor(g, m, ug_volt_meter::PN_PATCH_VALUE, DT_FLOAT);
        g.Start();
        g.SetPin(m, ug_volt_meter::PN_MODE, 0, c.mode);
        g.Run(44100 / 64 * 2);
        EXPECT_TRUE(std::isfinite(m->Average())) << c.mode << " " << c.sample;
        ASSERT_FALSE(s->values.empty());
        // A steady 0.5 reads 5 V in both modes (its mean, and its RMS).
        EXPECT_NEAR(s->values.back().value, 5.0f, 1e-3) << c.mode << " " << c.sample;
    }
}

}  // namespace
