// "KeyBoard": panel notifications of key presses and releases become note-ons and note-offs
// on the module's channel, at the notification's time and in the order they came.

#include <gtest/gtest.h>

#include <vector>

#include "modules/control/ug_midi_keyboard.h"
#include "support/GuiCapture.h"
#include "support/TestGraph.h"

namespace {

using bytes = std::vector<uint8_t>;

struct keyboard_rig {
    keyboard_rig() {
        module = g.Add(static_cast<ug_midi_keyboard*>(ug_midi_keyboard::CreateInstance()));
        sink = g.Add(new test_midi_sink());
        sink->sort_order = module->sort_order - 1;
        TestGraph::Connect(module, ug_midi_keyboard::PN_MIDI_OUT, sink, 0);
    }
    // A notification as the queue service delivers it: an event at `time`.
    void Notify(int64_t time, int32_t type, int32_t key) { module->AddEvent(time, UET_UI_NOTIFY, type, key); }
    TestGraph g{64};
    ug_midi_keyboard* module = nullptr;
    test_midi_sink* sink = nullptr;
};

TEST(KeyBoard, PressAndReleaseOnTheChosenChannel) {
    const struct {
        int16_t channel;
        uint8_t on, off;
    } cases[] = {{0, 0x90, 0x80}, {15, 0x9F, 0x8F}, {4, 0x94, 0x84}};
    for (const auto& c : cases) {
        keyboard_rig r;
        r.g.Start();
        r.g.SetPin(r.module, ug_midi_keyboard::PN_CHANNEL, 0, c.channel);
        r.Notify(10, ug_midi_keyboard::kKeyPressed, 60);
        r.Notify(200, ug_midi_keyboard::kKeyReleased, 60);
        r.g.Run(6);
        ASSERT_EQ(r.sink->messages.size(), 2u) << c.channel;
        EXPECT_EQ(r.sink->messages[0].time, 10);
        EXPECT_EQ(r.sink->messages[0].bytes, (bytes{c.on, 0x3C, 0x5A}));
        EXPECT_EQ(r.sink->messages[1].time, 200);
        EXPECT_EQ(r.sink->messages[1].bytes, (bytes{c.off, 0x3C, 0x40}));
        EXPECT_TRUE(IsAsleep(r.g, r.module));
    }
}

// Several notifications of one instant leave in order; a key above 127 keeps its low 7 bits;
// a negative release and an unknown notification send nothing.
TEST(KeyBoard, OrderKeyMaskAndIgnoredNotifications) {
    keyboard_rig r;
    r.g.Start();
    r.Notify(70, ug_midi_keyboard::kKeyPressed, 60);
    r.Notify(70, ug_midi_keyboard::kKeyPressed, 64 + 128);
    r.Notify(70, ug_midi_keyboard::kKeyReleased, 60);
    r.Notify(80, ug_midi_keyboard::kKeyReleased, -1);
    r.Notify(90, 7, 60);
    r.g.Run(4);
    ASSERT_EQ(r.sink->messages.size(), 3u);
    EXPECT_EQ(r.sink->messages[0].bytes, (bytes{0x90, 60, 90}));
    EXPECT_EQ(r.sink->messages[1].bytes, (bytes{0x90, 64, 90}));
    EXPECT_EQ(r.sink->messages[2].bytes, (bytes{0x80, 60, 64}));
    for (const auto& m : r.sink->messages) EXPECT_EQ(m.time, 70);
}

}  // namespace
