// "Trigger to MIDI": note-ons at the sample where the gate rises, with the key and velocity
// of the pitch and velocity inputs at that sample; the matching note-off where it falls.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/control/ug_cv_midi.h"
#include "support/PinDefaults.h"
#include "support/TestGraph.h"

namespace {

using bytes = std::vector<uint8_t>;

struct trigger_rig {
    trigger_rig() {
        module = g.Add(static_cast<ug_cv_midi*>(ug_cv_midi::CreateInstance()));
        sink = g.Add(new test_midi_sink());
        sink->sort_order = module->sort_order - 1;
        TestGraph::Connect(module, ug_cv_midi::PN_MIDI_OUT, sink, 0);
    }
    TestGraph g{64};
    ug_cv_midi* module = nullptr;
    test_midi_sink* sink = nullptr;
};

TEST(TriggerToMidi, KeyAndVelocityFormulas) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        float pitch;
        int16_t scale;
        int32_t key;
    } keys[] = {
        {"5 V is key 69", 0.5f, ug_cv_midi::kVoltPerOctave, 69},
        {"5.0833 V rounds to key 70", 0.50833f, ug_cv_midi::kVoltPerOctave, 70},
        {"half a key below 5 V rounds up", 0.5f - 0.5f / 120.0f + 1e-6f, ug_cv_midi::kVoltPerOctave, 69},
        {"0 V is key 9", 0.0f, ug_cv_midi::kVoltPerOctave, 9},
        {"far below is key 0", -1.0f, ug_cv_midi::kVoltPerOctave, 0},
        {"far above is key 127", 2.0f, ug_cv_midi::kVoltPerOctave, 127},
        {"not a number is key 0", nan, ug_cv_midi::kVoltPerOctave, 0},
        {"1 V per kHz: 1 V is 1000 Hz, key 83", 0.1f, ug_cv_midi::kVoltPerKHz, 83},
        {"1 V per kHz: 0.441 V is key 69", 0.0441f, ug_cv_midi::kVoltPerKHz, 69},
        {"1 V per kHz: 0 V is key 0", 0.0f, ug_cv_midi::kVoltPerKHz, 0},
        {"1 V per kHz: negative is key 0", -0.3f, ug_cv_midi::kVoltPerKHz, 0},
    };
    for (const auto& k : keys) EXPECT_EQ(ug_cv_midi::KeyOf(k.pitch, k.scale), k.key) << k.what;

    const struct {
        float velocity;
        int32_t expected;
    } velocities[] = {{1.0f, 127}, {2.0f, 127}, {0.5f, 63}, {0.0f, 1}, {-1.0f, 1}, {nan, 1}, {0.02f, 2}};
    for (const auto& v : velocities) EXPECT_EQ(ug_cv_midi::VelocityOf(v.velocity), v.expected) << v.velocity;
}

// A streaming gate: each crossing sends at its own sample; the note-off keeps the key of its
// note-on although the pitch moved in between.
TEST(TriggerToMidi, StreamingGateSendsAtTheCrossingSample) {
    trigger_rig r;
    r.g.Stream(r.module, ug_cv_midi::PN_GATE,
               [](int64_t t) { return (t >= 17 && t < 100) || (t >= 300 && t < 301) ? 0.5f : 0.0f; });
    r.g.Stream(r.module, ug_cv_midi::PN_PITCH, [](int64_t t) { return t < 50 ? 0.5f : 0.6f; });
    r.g.Static(r.module, ug_cv_midi::PN_VELOCITY, 1.0f);
    FeedPinDefaults(r.g, r.module);
    r.g.Start();
    r.g.Run(8);
    ASSERT_EQ(r.sink->messages.size(), 4u);
    EXPECT_EQ(r.sink->messages[0].time, 17);
    EXPECT_EQ(r.sink->messages[0].bytes, (bytes{0x90, 69, 127}));
    EXPECT_EQ(r.sink->messages[1].time, 100);
    EXPECT_EQ(r.sink->messages[1].bytes, (bytes{0x80, 69, 64}));
    EXPECT_EQ(r.sink->messages[2].time, 300);
    EXPECT_EQ(r.sink->messages[2].bytes, (bytes{0x90, 81, 127}));
    EXPECT_EQ(r.sink->messages[3].time, 301);
    EXPECT_EQ(r.sink->messages[3].bytes, (bytes{0x80, 81, 64}));
}

// A static gate acts once per change, at the change's sample; channel 16 sets the status's
// low bits; "All" sends on channel 1; a gate that starts streaming while already high sends
// no second note-on.
TEST(TriggerToMidi, StaticGateChannelAndNoRepeatedNoteOn) {
    for (const int16_t channel : {int16_t{15}, int16_t{-1}}) {
        trigger_rig r;
        test_source* gate = r.g.Static(r.module, ug_cv_midi::PN_GATE, 0.0f);
        gate->StaticAt(30, 0.5f);
        gate->StreamAt(90, [](int64_t t) { return t < 150 ? 0.5f : 0.0f; });
        r.g.Static(r.module, ug_cv_midi::PN_VELOCITY, 0.5f);
        FeedPinDefaults(r.g, r.module);
        r.g.Start();
        r.g.SetPin(r.module, ug_cv_midi::PN_CHANNEL, 0, channel);
        r.g.Run(6);
        const uint8_t c = channel < 0 ? 0 : static_cast<uint8_t>(channel);
        ASSERT_EQ(r.sink->messages.size(), 2u) << channel;
        EXPECT_EQ(r.sink->messages[0].time, 30);
        EXPECT_EQ(r.sink->messages[0].bytes, (bytes{static_cast<uint8_t>(0x90 + c), 69, 63}));
        EXPECT_EQ(r.sink->messages[1].time, 150);
        EXPECT_EQ(r.sink->messages[1].bytes, (bytes{static_cast<uint8_t>(0x80 + c), 69, 64}));
    }
}

}  // namespace
