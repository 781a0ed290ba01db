// "Voltage To List" and "VoltsToFloat": the item chosen from a voltage with its hysteresis
// band, and the meter readings, their units and update timing.

#include <gtest/gtest.h>

#include <cmath>

#include "modules/control/ug_voltage_to_enum.h"
#include "modules/control/ug_volts_to_float.h"
#include "registry/pin_list_helpers.h"
#include "support/TestGraph.h"

namespace {

// Records every value that reaches its one input (an enum or a float pin).
class value_sink : public ug_base {
public:
    // The datatype picks which of the two cells backs the pin and which one is read back. It is
    // fixed here because ListInterface needs it.
    explicit value_sink(int32_t datatype) : datatype_(datatype) {}
    // Gives the pin the address of a member cell, so an arriving value is already in that cell
    // when OnPlugStateChange reads it.
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        void* cell =
            datatype_ == DT_ENUM ? static_cast<void*>(&enum_cell_) : static_cast<void*>(&float_cell_);
        module_pins::value(d, cell, u"In", DR_IN, datatype_, u"", u"", 0x0);
    }
    // The sink has no audio work: it sleeps, and values reach it through OnPlugStateChange alone.
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    void OnPlugStateChange(int64_t time, UPlug*, int32_t) override {
        // Nothing is filtered, so a value sent twice is recorded twice. That is what lets the
        // tests count how often a module sends.
        values.push_back({time, datatype_ == DT_ENUM ? static_cast<double>(enum_cell_) : float_cell_});
    }
    struct received {
        int64_t time;
        double value;
    };
    std::vector<received> values;

private:
    int32_t datatype_;
    // An enum travels as 16 bits, so the cell must have that width.
    int16_t enum_cell_ = 0;
    float float_cell_ = 0.0f;
};

value_sink* ValueSink(TestGraph& g, ug_base* from, int32_t output, int32_t datatype) {
    auto* s = g.Add(new value_sink(datatype));
    // Sorted one below its source, so that the module producing the value comes ahead of the sink.
    s->sort_order = from->sort_order - 1;
    TestGraph::Connect(from, output, s, 0);
    return s;
}

struct list_case {
    const char* what;
    float volts;
    // Zero-based position in the list, not the value sent for that item.
    int expected;
};

// Three items sit at 0, 5 and 10 V, so the midpoints are 2.5 and 7.5 V: 2.4 V gives item 0, 2.6 V
// item 1 and 7.6 V item 2. Voltages beyond the range take the nearest end item, even at 1e30 where
// a plain conversion to int would overflow, and NaN takes item 0.
TEST(VoltageToList, ThreeItemsDivideTheRangeEvenly) {
    const list_case cases[] = {
        {"2.4 V", 2.4f, 0},   {"2.6 V", 2.6f, 1},     {"7.6 V", 7.6f, 2}, {"10 V", 10.0f, 2},
        {"15 V", 15.0f, 2},   {"-3 V", -3.0f, 0},     {"5 V", 5.0f, 1},   {"NaN", std::nanf(""), 0},
        {"1e30 V", 1e30f, 2}, {"-1e30 V", -1e30f, 0},
    };
    for (const auto& c : cases) {
        TestGraph g(64);
        auto* m = g.Add(new ug_voltage_to_enum());
        m->SetItemListText(u"zero=10,one,two");  // values 10, 11, 12
        // A sample of 1.0 stands for 10 V.
        g.Static(m, ug_voltage_to_enum::PN_IN, c.volts / 10.0f);
        value_sink* s = ValueSink(g, m, ug_voltage_to_enum::PN_OUT, DT_ENUM);
        g.Start();
        g.Run(3);
        ASSERT_EQ(s->values.size(), 1u) << c.what;
        // Items without a number of their own continue from the one before, so position k has the
        // value 10 + k.
        EXPECT_EQ(s->values[0].value, 10 + c.expected) << c.what;
        EXPECT_EQ(s->values[0].time, 0) << c.what;
        // With a static input nothing more can change, so the module has to leave the run list
        // after its single value.
        EXPECT_FALSE(g.InRunList(m)) << c.what;
    }
}

TEST(VoltageToList, HysteresisBandAroundTheChosenItem) {
    TestGraph g(64);
    auto* m = g.Add(new ug_voltage_to_enum());
    m->SetItemListText(u"a,b,c");
    // 5 V (item 1), then wandering inside 2.22 V..7.78 V, then 2.1 V (item 0 at 100),
    // then 2.7 V (still inside item 0's band up to 2.78 V), then 2.9 V (item 1 at 300).
    g.Stream(m, ug_voltage_to_enum::PN_IN, [](int64_t t) {
        if (t < 20) return 0.5f;
        // 2.3 V and 7.7 V lie past the midpoints 2.5 and 7.5 V but inside item 1's band. Without
        // hysteresis the choice would flip on every sample here.
        if (t < 100) return (t % 2) ? 0.23f : 0.77f;
        if (t < 200) return 0.21f;
        if (t < 300) return 0.27f;
        return 0.29f;
    });
    value_sink* s = ValueSink(g, m, ug_voltage_to_enum::PN_OUT, DT_ENUM);
    g.Start();
    // 6 x 64 = 384 samples, enough to pass the last change at 300.
    g.Run(6);
    ASSERT_EQ(s->values.size(), 3u);
    EXPECT_EQ(s->values[0].time, 0);
    EXPECT_EQ(s->values[0].value, 1);
    EXPECT_EQ(s->values[1].time, 100);
    EXPECT_EQ(s->values[1].value, 0);
    EXPECT_EQ(s->values[2].time, 300);
    EXPECT_EQ(s->values[2].value, 1);
}

// A slow ramp up over 0..10 V and back down: each change of item happens just past the
// midpoint between two items' voltages (item k sits at k * 10 / (n - 1) V), later than the
// midpoint going up and earlier going down by the same small margin.
TEST(VoltageToList, SwitchPointsLieJustPastTheMidpointsBetweenItems) {
    for (const int n : {2, 3, 5, 11}) {
        TestGraph g(64);
        auto* m = g.Add(new ug_voltage_to_enum());
        std::u16string list;
        for (int k = 0; k < n; ++k)
            list += (k ? u"," : u"") + std::u16string(1, static_cast<char16_t>(u'a' + k));
        m->SetItemListText(list);
        // 0.5 mV per sample: 20000 samples up, 20000 down.
        const auto volts = [](int64_t t) {
            // A triangle: t = 20000 gives 20000, the full 10 V, and t = 30000 gives 10000, or 5 V
            // on the way down.
            const int64_t u = t < 20000 ? t : 40000 - t;
            return static_cast<float>(u) / 20000.0f;
        };
        // The signal refers to volts by reference, so volts has to outlive the run.
        g.Stream(m, ug_voltage_to_enum::PN_IN, [&](int64_t t) { return volts(t); });
        value_sink* s = ValueSink(g, m, ug_voltage_to_enum::PN_OUT, DT_ENUM);
        g.Start();
        g.Run(40000 / 64);
        // Distance between neighbouring items in sample units: 0.5, or 5 V, for three items.
        const float step = 1.0f / static_cast<float>(n - 1);
        // Up: 0 then each item once; down: each item below the last once.
        ASSERT_EQ(s->values.size(), static_cast<size_t>(2 * n - 1)) << n;
        // Starts at 1 because entry 0 is the item chosen at time 0, not a crossing.
        for (size_t k = 1; k < s->values.size(); ++k) {
            const bool rising = s->values[k].time < 20000;
            const int item = static_cast<int>(s->values[k].value);
            // Going up, item k is entered from k - 1, so the midpoint is (k - 0.5) steps; going
            // down it is entered from k + 1, at (k + 0.5) steps. With three items, item 1 is
            // entered near 0.25 rising and near 0.75 falling.
            const float mid = (static_cast<float>(rising ? item : item + 1) - 0.5f) * step;
            const float at = volts(s->values[k].time);
            if (rising) {
                EXPECT_GT(at, mid) << n << " up to " << item;
                // The margin must stay under an eighth of a step. For three items that is 0.625 V,
                // and the band in the test above has about 0.28 V.
                EXPECT_LT(at, mid + step / 8.0f) << n << " up to " << item;
            } else {
                EXPECT_LT(at, mid) << n << " down to " << item;
                EXPECT_GT(at, mid - step / 8.0f) << n << " down to " << item;
            }
        }
    }
}

TEST(VoltageToList, OneItemIsSentOnceAndAnEmptyListSendsNothing) {
    for (const char16_t* list : {u"only=7", u""}) {
        TestGraph g(64);
        auto* m = g.Add(new ug_voltage_to_enum());
        m->SetItemListText(list);
        // Sweeps from -10 V to 19 V every 30 samples. With one item the spacing 10 / (n - 1) has
        // no value, so the sweep must neither pick another item nor send the same one again.
        g.Stream(m, ug_voltage_to_enum::PN_IN,
                 [](int64_t t) { return static_cast<float>(t % 30) / 10.0f - 1.0f; });
        value_sink* s = ValueSink(g, m, ug_voltage_to_enum::PN_OUT, DT_ENUM);
        g.Start();
        g.Run(4);
        // The first character of the empty list is its terminator, 0.
        if (list[0] != 0) {
            ASSERT_EQ(s->values.size(), 1u);
            EXPECT_EQ(s->values[0].value, 7);
        } else {
            EXPECT_TRUE(s->values.empty());
        }
    }
}

// Filled in place by BuildMeter; m and sink stay null until then.
struct meter_run {
    TestGraph g{64};
    ug_volts_to_float* m = nullptr;
    value_sink* sink = nullptr;
};

// Wires up and starts a meter at 10 updates per second. With streaming false only fn(0) is used,
// as a constant.
void BuildMeter(meter_run& r, int16_t response, test_source::signal_fn fn, bool streaming) {
    r.m = new ug_volts_to_float();
    r.g.AddFromPinTable(r.m, ug_volts_to_float::PinTable(), ug_volts_to_float::PinCount());
    if (streaming)
        r.g.Stream(r.m, ug_volts_to_float::PN_IN, fn);
    else
        r.g.Static(r.m, ug_volts_to_float::PN_IN, fn(0));
    r.sink = ValueSink(r.g, r.m, ug_volts_to_float::PN_OUT, DT_FLOAT);
    r.g.Start();
    // The pins are set after Start but at time 0, before the first Run, so both settings hold from
    // the first sample.
    r.g.SetPin(r.m, ug_volts_to_float::PN_RESPONSE, 0, response);
    r.g.SetPin(r.m, ug_volts_to_float::PN_RATE, 0, int16_t{10});
}

TEST(VoltsToFloat, VoltsDcUpdatesEvery4396SamplesAt10Hz) {
    meter_run r;
    BuildMeter(
        r, ug_volts_to_float::VOLTS_DC_FAST, [](int64_t t) { return static_cast<float>(t) * 1e-6f; }, true);
    r.g.Run(300);  // 19200 samples
    EXPECT_EQ(r.m->UpdatePeriod(), 4396);
    ASSERT_GE(r.sink->values.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        // Updates fall at 0, 4396, 8792 and 13188, all within the 19200 samples run.
        const int64_t t = static_cast<int64_t>(k) * 4396;
        EXPECT_EQ(r.sink->values[k].time, t);
        // The reading is the input at the update's own sample, not an average over the period: at
        // 4396 the input is 0.004396, which reads 0.04396 V.
        EXPECT_FLOAT_EQ(static_cast<float>(r.sink->values[k].value), static_cast<float>(t) * 1e-6f * 10.0f);
    }
}

TEST(VoltsToFloat, ConstantInputIsSentOnceAndTheModuleSleeps) {
    meter_run r;
    BuildMeter(
        r, ug_volts_to_float::VOLTS_DC_FAST, [](int64_t) { return 0.3f; }, false);
    r.g.Run(300);
    // The run spans several update periods, so a single entry shows that an unchanged reading is
    // not sent again.
    ASSERT_EQ(r.sink->values.size(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(r.sink->values[0].value), 3.0f);
    EXPECT_FALSE(r.g.InRunList(r.m));
}

struct db_case {
    const char* what;
    int16_t response;
    float input;
    double reading;
};

TEST(VoltsToFloat, DecibelReadingsOfPeakAndHeadroom) {
    // The peak rows fit 20 * log10(volts) - 10: 10 V gives 20 - 10 = 10, and 1 V gives 0 - 10 =
    // -10. Headroom is the same figure with its sign turned. Silence has no finite logarithm, so
    // its reading stops at 150 in size.
    const db_case cases[] = {
        {"peak 10 V", ug_volts_to_float::DB_PEAK, 1.0f, 10.0},
        {"peak silence", ug_volts_to_float::DB_PEAK, 0.0f, -150.0},
        {"headroom 10 V", ug_volts_to_float::DB_HEADROOM, 1.0f, -10.0},
        {"headroom silence", ug_volts_to_float::DB_HEADROOM, 0.0f, 150.0},
        {"peak 1 V", ug_volts_to_float::DB_PEAK, 0.1f, -10.0},
    };
    for (const auto& c : cases) {
        meter_run r;
        const float x = c.input;
        // A streaming constant with alternating sign: the peak detector follows magnitude.
        BuildMeter(
            r, c.response, [x](int64_t t) { return (t % 2) ? x : -x; }, true);
        r.g.Run(200);
        // back() below needs at least one entry, so an empty list has to end the test here.
        ASSERT_FALSE(r.sink->values.empty()) << c.what;
        // Takes the last reading because earlier ones may date from before the detector settled.
        EXPECT_NEAR(r.sink->values.back().value, c.reading, 1e-3) << c.what;
    }
}

TEST(VoltsToFloat, RmsOfASineReadsItsLevel) {
    meter_run r;
    // 1 kHz sine of 10 V peak: RMS 7.07 V.
    BuildMeter(
        r, ug_volts_to_float::VOLTS_RMS,
        [](int64_t t) { return static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * t / 44100.0)); }, true);
    r.g.Run(2000);  // about 2.9 s: the 100 ms follower has settled
    ASSERT_FALSE(r.sink->values.empty());
    // 10 / sqrt(2) = 7.071. A peak reading would give 10 and a plain average about 0, so the value
    // tells the three apart.
    EXPECT_NEAR(r.sink->values.back().value, 7.071, 0.05);
}

TEST(VoltsToFloat, UpdateRatesOutsideTheListNeverStallTheAudioThread) {
    // 0 would divide by zero, -5 gives a negative period, and 32767 leaves barely more than one
    // sample per update (44100 / 32767 is about 1.3).
    for (int16_t rate : {int16_t{0}, int16_t{-5}, int16_t{32767}}) {
        meter_run r;
        BuildMeter(
            r, ug_volts_to_float::VOLTS_DC_FAST, [](int64_t t) { return static_cast<float>(t % 7) * 0.01f; },
            true);
        // The rate arrives at sample 10, so it replaces a valid one while the meter is already
        // running.
        r.g.SetPin(r.m, ug_volts_to_float::PN_RATE, 10, rate);
        r.g.Run(20);
        // A period of at least 1 means that each update moves the next one forward in time.
        EXPECT_GE(r.m->UpdatePeriod(), 1) << rate;
    }
}

}  // namespace
