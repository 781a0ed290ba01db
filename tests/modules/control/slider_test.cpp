// "Slider" and the panel control base it derives from.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/it_enum_list.h"
#include "modules/control/ug_slider.h"
#include "registry/ModuleFactory.h"
#include "registry/Module_Info.h"
#include "support/TestGraph.h"

namespace {

// Checks the slider module: its pin list, the neutral state of the control base, and the path from
// a patch value to the audio output. Pin tests inspect a bare module, while the value tests put
// one in a graph with a sink, schedule pin changes at sample times and examine the recorded
// samples and states. The output is a tenth of the patch value. A value at time zero takes effect
// at once; a later one is reached by a linear ramp, after which the module reports a static signal
// and leaves the run list.
std::vector<std::unique_ptr<InterfaceObject>> PinsOf(ug_base& m) {
    std::vector<InterfaceObject*> raw;
    m.ListInterface(raw);
    std::vector<std::unique_ptr<InterfaceObject>> pins;
    for (InterfaceObject* p : raw) pins.emplace_back(p);
    return pins;
}

// ---- Pin list ----

struct pin_row {
    const char16_t* name;
    int32_t direction;
    int32_t datatype;
    const char16_t* default_text;
    uint32_t flags;
};

// A row's position is the pin's index, so rows can't be reordered. "patchValue" is there twice, as
// input and then as output, so the name alone does not identify a pin.
const pin_row kSliderPins[] = {
    {u"Channel", DR_IN, DT_ENUM, u"-1", 0x103},
    {u"MIDI In", DR_IN, DT_MIDI, u"0", 0x100},
    {u"MIDI Out", DR_OUT, DT_MIDI, u"", 0x100},
    {u"MIDI Controller ID", DR_IN, DT_ENUM, u"-1", 0x101},
    {u"Ignore Program Change", DR_IN, DT_BOOL, u"0", 0x100},
    {u"MIDI NRPN", DR_IN, DT_ENUM, u"0", 0x100},
    {u"Signal Out", DR_OUT, DT_AUDIO, u"", 0x2000000},
    {u"Lo Value", DR_IN, DT_FLOAT, u"0", 0x100},
    {u"Hi Value", DR_IN, DT_FLOAT, u"10", 0x100},
    {u"Appearance", DR_IN, DT_ENUM, u"1", 0x40000},
    {u"Show Readout", DR_IN, DT_BOOL, u"1", 0x40000},
    {u"Show Title On Panel", DR_IN, DT_BOOL, u"1", 0x40000},
    {u"patchValue", DR_IN, DT_FLOAT, u"0", 0x10100},
    {u"patchValue", DR_OUT, DT_FLOAT, u"", 0x10500},
    {u"Hint", DR_OUT, DT_TEXT, u"", 0x40400},
};

TEST(SliderPins, ListMatchesTheModuleContract) {
    ug_slider s;
    const auto pins = PinsOf(s);
    // Asserted first because the loop indexes the table by the pin list's size.
    ASSERT_EQ(pins.size(), std::size(kSliderPins));
    for (size_t i = 0; i < pins.size(); ++i) {
        const pin_row& r = kSliderPins[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(pins[i]->GetName(), r.name);
        EXPECT_EQ(pins[i]->GetDirection(), r.direction);
        EXPECT_EQ(pins[i]->GetDatatype(), r.datatype);
        EXPECT_EQ(pins[i]->GetValueText(), r.default_text);
        EXPECT_EQ(pins[i]->GetFlags(), r.flags);
    }
}

TEST(SliderPins, DspPlugIndexesEqualPinIndexesAndPanelPinsHaveNone) {
    TestGraph g(64);
    auto* s = g.Add(new ug_slider());
    // The list has 15 pins, but just the first 13, up to the "patchValue" input, have plugs. The
    // remaining two follow them, which is why plug and pin indexes agree; a pin without a plug
    // inserted earlier would shift them.
    ASSERT_EQ(s->PlugCount(), 13);
    for (int32_t i = 0; i < s->PlugCount(); ++i) EXPECT_EQ(s->GetPlug(i)->pin_id, i);
    EXPECT_EQ(s->GetPlug(ug_slider::PN_SIGNAL_OUT)->datatype, UPlug::DT_AUDIO);
    EXPECT_EQ(s->GetPlug(ug_slider::PN_PATCH_VALUE)->direction, UPlug::DR_IN);
}

TEST(ControlBase, FreshControlHasNeutralMidiFields) {
    ug_slider s;
    EXPECT_EQ(s.MidiControllerId(), -1);
    EXPECT_EQ(s.MidiNrpn(), 0);
    EXPECT_FALSE(s.IgnoresProgramChange());
    // The field starts at 0 although the pin's default text is "1": no pin value has reached this
    // bare module.
    EXPECT_EQ(s.Appearance(), 0);
    EXPECT_NE(s.flags & ug_base::kNeverSuspend, 0u);
}

TEST(ControlBase, ControllerListValues) {
    // An entry naming two controllers carries the higher number: "98/99" gives 99 and "100/101"
    // gives 101.
    const struct {
        const char16_t* item;
        int32_t value;
    } cases[] = {
        {u"<none>", -1},       {u"0 - Bank Select", 0}, {u"7 - Volume", 7}, {u"33 - Mod Wheel LSB", 33},
        {u"98/99 - NRPN", 99}, {u"100/101 - RPN", 101}, {u"102", 102},      {u"127 - Polyphonic", 127},
    };
    it_enum_list it(ug_control::ControllerList());
    int32_t count = 0;
    for (it.First(); !it.IsDone(); it.Next()) ++count;
    EXPECT_EQ(count, 129);
    for (const auto& c : cases) {
        // Without this flag a missing text would pass unnoticed, since the value is compared only
        // on a match.
        bool found = false;
        for (it.First(); !it.IsDone(); it.Next()) {
            if (it.CurrentItem()->text == c.item) {
                found = true;
                EXPECT_EQ(it.CurrentItem()->value, c.value) << static_cast<int>(c.value);
            }
        }
        EXPECT_TRUE(found) << c.value;
    }
}

TEST(ControlBase, RegistryMakesTheSliderFromItsRow) {
    Module_Info* info = ModuleFactory::Instance().FindModule(u"Slider");
    ASSERT_NE(info, nullptr);
    // The caller owns the created object. The cast below checks its real type, not merely that
    // something was made.
    std::unique_ptr<ug_base> m(info->CreateDspObject());
    ASSERT_NE(m, nullptr);
    EXPECT_NE(dynamic_cast<ug_slider*>(m.get()), nullptr);
}

// ---- Value path ----

struct slider_graph {
    explicit slider_graph(int16_t appearance, float rate = 44100.0f) : g(64, rate) {
        s = g.Add(new ug_slider());
        // Written straight to the plug before the graph starts, so the ramp length is settled
        // before the first value arrives.
        s->GetPlug(ug_slider::PN_APPEARANCE)->EnumValue() = appearance;
        sink = g.Sink(s, ug_slider::PN_SIGNAL_OUT);
    }
    TestGraph g;
    ug_slider* s = nullptr;
    test_sink* sink = nullptr;
};

TEST(Slider, WithoutValuesTheOutputStaysZeroAndTheModuleSleeps) {
    slider_graph t(ug_slider::AP_KNOB);
    t.g.Start();
    t.g.Run(4);
    EXPECT_FALSE(t.g.InRunList(t.s));
    for (int64_t i = 0; i < 256; ++i) ASSERT_EQ(t.sink->samples[i], 0.0f) << i;
    // A module that never had a value must not announce a running signal either.
    for (const auto& r : t.sink->states) EXPECT_NE(r.state, ST_RUN);
}

TEST(Slider, FirstValueAtTimeZeroJumps) {
    slider_graph t(ug_slider::AP_KNOB);
    t.g.SetPin(t.s, ug_slider::PN_PATCH_VALUE, 0, 5.0f);
    t.g.Start();
    t.g.Run(4);
    EXPECT_FLOAT_EQ(t.s->OutputValue(), 0.5f);
    // The very first sample is already at 5.0 / 10, so there was no ramp.
    EXPECT_EQ(t.sink->samples[0], 0.5f);
    EXPECT_EQ(t.sink->samples[255], 0.5f);
    EXPECT_FALSE(t.g.InRunList(t.s));
}

struct ramp_case {
    const char* what;
    int16_t appearance;
    float rate;
    int32_t ramp;
};

// The long ramp is 1/32 of a second in whole samples: 44100 / 32 = 1378.125 gives 1378, 48000
// gives 1500 and 96000 gives 3000. Button shapes take 4 samples, except the small toggle button.
const ramp_case kRampCases[] = {
    {"knob at 44.1 kHz", ug_slider::AP_KNOB, 44100.0f, 1378},
    {"knob at 48 kHz", ug_slider::AP_KNOB, 48000.0f, 1500},
    {"knob at 96 kHz", ug_slider::AP_KNOB, 96000.0f, 3000},
    {"no appearance", ug_slider::AP_NONE, 44100.0f, 1378},
    {"plain slider", ug_slider::AP_PLAIN_SLIDER, 44100.0f, 1378},
    {"small knob", ug_slider::AP_SMALL_KNOB, 44100.0f, 1378},
    {"small toggle button takes the long ramp", ug_slider::AP_SMALL_BUTTON_TOGGLE, 44100.0f, 1378},
    {"button", ug_slider::AP_BUTTON, 44100.0f, 4},
    {"toggle button", ug_slider::AP_BUTTON_TOGGLE, 44100.0f, 4},
    {"plain button", ug_slider::AP_PLAIN_BUTTON, 44100.0f, 4},
    {"small button", ug_slider::AP_SMALL_BUTTON, 44100.0f, 4},
};

class SliderRamp : public ::testing::TestWithParam<ramp_case> {};

TEST_P(SliderRamp, LaterValueRampsLinearlyThenSettlesAndSleeps) {
    const ramp_case& c = GetParam();
    slider_graph t(c.appearance, c.rate);
    const int64_t at = 100;
    t.g.SetPin(t.s, ug_slider::PN_PATCH_VALUE, at, 8.0f);
    t.g.Start();
    // Leaves room after the ramp: for 1378 samples it gives 29 blocks or 1856 samples, while the
    // ramp ends at sample 1477.
    const int32_t blocks = (c.ramp + 400) / 64 + 2;
    t.g.Run(blocks);
    const auto& out = t.sink->samples;
    EXPECT_EQ(out[at - 1], 0.0f) << c.what;
    // Strictly rising over the ramp, at the target exactly from its last sample on.
    for (int64_t i = at; i < at + c.ramp - 1; ++i) ASSERT_LT(out[i], out[i + 1]) << c.what << " at " << i;
    // The sample at the value's own time already holds the first step, so after n steps the index
    // is at + n - 1. Halfway, the output is near 0.4.
    EXPECT_NEAR(out[at + c.ramp / 2 - 1], 0.8f * (c.ramp / 2) / c.ramp, 1e-4f) << c.what;
    EXPECT_LT(out[at + c.ramp - 2], 0.8f) << c.what;
    EXPECT_FLOAT_EQ(out[at + c.ramp - 1], 0.8f) << c.what;
    // Exact equality: the output must settle on the target itself, without a rounding rest from
    // the added steps.
    EXPECT_EQ(out.back(), 0.8f) << c.what;
    // Streaming from the value's time, static at the ramp's end.
    ASSERT_GE(t.sink->states.size(), 2u);
    const auto run = std::find_if(t.sink->states.begin(), t.sink->states.end(),
                                  [](const auto& r) { return r.state == ST_RUN; });
    ASSERT_NE(run, t.sink->states.end()) << c.what;
    EXPECT_EQ(run->time, at) << c.what;
    EXPECT_EQ(t.sink->states.back().state, ST_STATIC) << c.what;
    // The static state belongs to the sample that reaches the target, not to the one after it.
    EXPECT_EQ(t.sink->states.back().time, at + c.ramp - 1) << c.what;
    EXPECT_FALSE(t.g.InRunList(t.s)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, SliderRamp, ::testing::ValuesIn(kRampCases));

TEST(Slider, NewValueDuringARampTurnsBackFromTheCurrentOutput) {
    slider_graph t(ug_slider::AP_KNOB);
    // 689 is half of 1378, so the turn comes when the ramp from 0 to 1 has reached 0.5.
    const int64_t turn = 64 + 689;
    t.g.SetPin(t.s, ug_slider::PN_PATCH_VALUE, 64, 10.0f);
    t.g.SetPin(t.s, ug_slider::PN_PATCH_VALUE, turn, 0.0f);
    t.g.Start();
    t.g.Run(60);
    const auto& out = t.sink->samples;
    const float step = 1.0f / 1378;
    EXPECT_NEAR(out[turn - 1], 0.5f, step);
    // No jump at the turn: one ramp step either way, then falling.
    EXPECT_NEAR(out[turn], out[turn - 1], 1.5f * step);
    // The way back is half as far but again takes the full 1378 samples, so each step is half as
    // large as on the way up.
    for (int64_t i = turn + 1; i < turn + 1378; ++i) ASSERT_LT(out[i], out[i - 1]) << i;
    EXPECT_EQ(out[turn + 1378 + 10], 0.0f);
    EXPECT_FALSE(t.g.InRunList(t.s));
}

TEST(Slider, LoHiAndIgnoredPinsDoNotMoveTheOutput) {
    slider_graph t(ug_slider::AP_KNOB);
    t.g.SetPin(t.s, ug_slider::PN_PATCH_VALUE, 0, 3.0f);
    t.g.Start();
    t.g.Run(2);
    // Two blocks, 128 samples, have run, so these times still lie ahead. Lo and Hi do not rescale
    // the output: it stays at exactly 0.3 throughout.
    t.g.SetPin(t.s, ug_slider::PN_LO_VALUE, 200, -10.0f);
    t.g.SetPin(t.s, ug_slider::PN_HI_VALUE, 210, 100.0f);
    t.g.SetPin(t.s, ug_slider::PN_CHANNEL, 220, int16_t{3});
    t.g.SetPin(t.s, ug_slider::PN_SHOW_READOUT, 230, true);
    t.g.Run(4);
    for (int64_t i = 0; i < 384; ++i) ASSERT_EQ(t.sink->samples[i], 0.3f) << i;
    EXPECT_FALSE(t.g.InRunList(t.s));
}

TEST(Slider, IsNeverSuspendedSoARampCompletes) {
    slider_graph t(ug_slider::AP_KNOB);
    t.g.SetPin(t.s, ug_slider::PN_PATCH_VALUE, 100, 4.0f);
    t.g.Start();
    t.g.Run(4);
    // At sample 256 the ramp that began at 100 is still under way. The call must have no effect,
    // or the output would stop short of 0.4.
    t.s->Suspend();
    EXPECT_FALSE(t.s->IsSuspended());
    // Goes on to sample 2176, well past the ramp's end at 1477.
    t.g.Run(30);
    EXPECT_EQ(t.sink->samples.back(), 0.4f);
    t.s->Resume();  // harmless on a module that was never suspended
    t.g.Run(2);
    EXPECT_EQ(t.sink->samples.back(), 0.4f);
}

}  // namespace
