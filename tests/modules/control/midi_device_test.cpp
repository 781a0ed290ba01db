// The MIDI module base: the channel filter and sleeping between messages.

#include <gtest/gtest.h>

#include "modules/control/ug_midi_device.h"
#include "support/TestGraph.h"

namespace {

// Records what gets through the base class's channel filter: a copy of the bytes, and the clock at
// which they arrived.
class recording_device : public ug_midi_device {
public:
    void OnMidiData(int32_t size, const uint8_t* bytes) override {
        received.emplace_back(bytes, bytes + size);
        times.push_back(clock);
    }
    void SetChannel(int16_t c) { channel = c; }
    std::vector<std::vector<uint8_t>> received;
    std::vector<int64_t> times;
};

struct filter_case {
    const char* what;
    int16_t channel;
    std::vector<uint8_t> bytes;
    bool passes;
};

// The channel counts from 0, with -1 for all: 4 matches status nibble 4, so 0x94 passes and 0x95
// is dropped. System messages carry no channel in that nibble, which is why 0xF2 passes under 4.
// The six-byte message passes although it starts with 0x95, while at four bytes the same first
// byte is tested.
const filter_case kFilterCases[] = {
    {"all: channel 1 note", -1, {0x90, 60, 1}, true},
    {"all: channel 16 note", -1, {0x9F, 60, 1}, true},
    {"all: clock", -1, {0xF8}, true},
    {"5: note on channel 5", 4, {0x94, 60, 1}, true},
    {"5: note on channel 6 dropped", 4, {0x95, 60, 1}, false},
    {"5: clock passes", 4, {0xF8}, true},
    {"5: song position passes", 4, {0xF2, 1, 2}, true},
    {"5: 6-byte sysex passes unread", 4, {0x95, 1, 2, 3, 4, 5}, true},
    {"5: 4-byte message filtered by first byte", 4, {0x95, 1, 2, 3}, false},
    {"5: 4-byte message passes on its channel", 4, {0xB4, 1, 2, 3}, true},
    {"16: program change channel 16", 15, {0xCF, 5}, true},
    {"16: program change channel 1 dropped", 15, {0xC0, 5}, false},
};

class ChannelFilter : public ::testing::TestWithParam<filter_case> {};

TEST_P(ChannelFilter, PassesOrDrops) {
    const filter_case& c = GetParam();
    TestGraph g(64);
    auto* dev = g.Add(new recording_device());
    dev->SetChannel(c.channel);
    auto* src = g.Add(new test_midi_source());
    // The sender ranks above its receiver in sort order, as in the other graph tests.
    src->sort_order = dev->sort_order + 1;
    TestGraph::Connect(src, 0, dev, ug_midi_device::PN_MIDI_IN);
    src->SendAt(10, c.bytes);
    g.Start();
    g.Run(2);
    // This has to stop the test on a mismatch, because received[0] is read next.
    ASSERT_EQ(dev->received.size(), c.passes ? 1u : 0u) << c.what;
    if (c.passes) {
        EXPECT_EQ(dev->received[0], c.bytes) << c.what;
        EXPECT_EQ(dev->times[0], 10) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChannelFilter, ::testing::ValuesIn(kFilterCases));

// Sample 300 falls in the fifth block of 64 (256 to 319). After two blocks the device must be off
// the run list, after six it has the message at its exact time, and one block later it must be off
// the list again.
TEST(MidiDevice, SleepsBetweenMessagesAndWakesAtEach) {
    TestGraph g(64);
    auto* dev = g.Add(new recording_device());
    auto* src = g.Add(new test_midi_source());
    src->sort_order = dev->sort_order + 1;
    TestGraph::Connect(src, 0, dev, ug_midi_device::PN_MIDI_IN);
    src->SendAt(300, {0x90, 1, 2});
    g.Start();
    g.Run(2);
    EXPECT_FALSE(g.InRunList(dev));
    g.Run(4);
    ASSERT_EQ(dev->times.size(), 1u);
    EXPECT_EQ(dev->times[0], 300);
    g.Run(1);
    EXPECT_FALSE(g.InRunList(dev));
}

TEST(MidiDevice, PinsAndEmptyMessage) {
    recording_device d;
    std::vector<InterfaceObject*> pins;
    d.ListInterface(pins);
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0]->GetName(), u"Channel");
    EXPECT_EQ(pins[0]->GetValueText(), u"-1");
    EXPECT_EQ(pins[0]->GetFlags(), 0x3u);
    EXPECT_EQ(pins[1]->GetName(), u"MIDI In");
    EXPECT_EQ(pins[1]->GetDatatype(), DT_MIDI);
    // ListInterface leaves the pin objects for the caller to delete.
    for (auto* p : pins) delete p;
    // A zero-length MIDI event has no status byte: dropped, not read.
    TessaLoomEvent* e = TessaLoomEvent::Create(nullptr, 0, UET_EVENT_MIDI, 1, 0);
    // The event goes straight to the handler of a device that is in no graph, so the test itself
    // creates and destroys it.
    d.HandleEvent(e);
    TessaLoomEvent::Destroy(e);
    EXPECT_TRUE(d.received.empty());
}

}  // namespace
