// "Controllers": 14-bit controller values, pressure and bend as voltages reached linearly over
// 1/60 s, and the channel filter.

#include <gtest/gtest.h>

#include <vector>

#include "modules/control/ug_midi_controllers.h"
#include "support/TestGraph.h"

namespace {

using bytes = std::vector<uint8_t>;

// Wires one module between a MIDI source and six recording sinks. Messages are queued on src
// first, then Start opens the graph, and Run produces the samples that At reads.
struct controllers_rig {
    explicit controllers_rig(int16_t type0 = 1) {
        module = g.Add(static_cast<ug_midi_controllers*>(ug_midi_controllers::CreateInstance()));
        src = g.Add(new test_midi_source());
        src->sort_order = module->sort_order + 1;
        TestGraph::Connect(src, 0, module, ug_midi_controllers::PN_MIDI_IN);
        // Sink i records pin PN_AFTERTOUCH + i, so kAftertouch, kBender and kController1 are right
        // only while those pins stay consecutive.
        for (int i = 0; i < 6; ++i) sinks.push_back(g.Sink(module, ug_midi_controllers::PN_AFTERTOUCH + i));
        type = type0;
    }
    void Start() {
        g.Start();
        g.SetPin(module, ug_midi_controllers::PN_TYPE, 0, type);
    }
    // at() throws past the recorded length, so Run must cover t: 16 blocks of 64 make 1024
    // samples, enough for sample 1000.
    float At(int output, int64_t t) const { return sinks[static_cast<size_t>(output)]->samples.at(static_cast<size_t>(t)); }
    TestGraph g{64};
    ug_midi_controllers* module = nullptr;
    test_midi_source* src = nullptr;
    std::vector<test_sink*> sinks;
    int16_t type = 1;
};

constexpr int kAftertouch = 0, kBender = 1, kController1 = 2;

// 735 samples are 1/60 s at 44100 Hz. Controller 33 is 1 + 32 and carries the low seven bits: 127
// * 128 + 127 = 16383, so the final value lies slightly above 1.0 and is not clamped.
TEST(MidiControllers, ControllerMsbThenLsbGlidesOver735Samples) {
    controllers_rig r;
    r.src->SendAt(100, {0xB0, 1, 127});
    r.src->SendAt(2000, {0xB0, 33, 127});
    r.Start();
    r.g.Run(60);
    EXPECT_EQ(r.At(kController1, 99), 0.0f);
    EXPECT_NEAR(r.At(kController1, 100 + 367), 0.5f, 0.01f);  // halfway
    EXPECT_NEAR(r.At(kController1, 100 + 734), 1.0f, 1e-5f);   // 127 * 128 / 16256
    EXPECT_NEAR(r.At(kController1, 1500), 1.0f, 1e-6f);
    EXPECT_NEAR(r.At(kController1, 3000), 16383.0f / 16256.0f, 1e-5f);
}

TEST(MidiControllers, PressureBendAndLsbRules) {
    // Bend sends its low byte first and is centred on 8192: 0, 64 gives 64 * 128 - 8192 = 0. The
    // low bits of a controller come from type + 32, so type -1 takes them from 31.
    const struct {
        const char* what;
        int16_t type;
        bytes message;
        int output;
        float value;
    } cases[] = {
        {"pressure 127", 1, {0xD0, 127}, kAftertouch, 1.0f},
        {"bend bottom", 1, {0xE0, 0, 0}, kBender, -1.0f},
        {"bend centre", 1, {0xE0, 0, 64}, kBender, 0.0f},
        {"bend top", 1, {0xE0, 127, 127}, kBender, 8191.0f / 8192.0f},
        {"controller 64 = 64", 1, {0xB0, 1, 64}, kController1, 64.0f * 128.0f / 16256.0f},
        {"hold pedal takes no LSB", 64, {0xB0, 96, 127}, kController1, 0.0f},
        {"none: controller 31 sets the low bits", -1, {0xB0, 31, 127}, kController1, 127.0f / 16256.0f},
        {"channel All takes channel 6", 1, {0xB5, 1, 127}, kController1, 1.0f},
        {"data byte with top bit ignored", 1, {0xB0, 1, 0xFF}, kController1, 0.0f},
    };
    for (const auto& c : cases) {
        controllers_rig r(c.type);
        // The glide that starts at sample 10 is over by 745, so sample 1000 reads a settled value.
        r.src->SendAt(10, c.message);
        r.Start();
        r.g.Run(16);
        EXPECT_NEAR(r.At(c.output, 1000), c.value, 1e-6f) << c.what;
    }
}

TEST(MidiControllers, OtherChannelsLeaveOutputsAlone) {
    controllers_rig r;
    r.src->SendAt(10, {0xB1, 1, 127});
    r.src->SendAt(20, {0xD4, 100});
    r.src->SendAt(30, {0xE3, 0, 0});
    r.Start();
    // The pin counts channels from 0, so 2 means status nibble 2 and 0xB1 is dropped.
    r.g.SetPin(r.module, ug_midi_controllers::PN_CHANNEL, 0, int16_t{2});
    r.g.Run(16);
    EXPECT_EQ(r.At(kController1, 1000), 0.0f);
    EXPECT_EQ(r.At(kAftertouch, 1000), 0.0f);
    EXPECT_EQ(r.At(kBender, 1000), 0.0f);
}

}  // namespace
