// "MIDI Filter" ranges, the "MIDI Out" and "MIDI Automator" modules that pass nothing on, and
// the "MIDI In" queue.

#include <gtest/gtest.h>

#include <vector>

#include "modules/control/ug_midi_automator.h"
#include "modules/control/ug_midi_filter.h"
#include "modules/control/ug_midi_in.h"
#include "modules/control/ug_midi_out.h"
#include "support/TestGraph.h"

namespace {

using bytes = std::vector<uint8_t>;
using ranges = ug_midi_filter::ranges;

struct filter_case {
    const char* what;
    ranges r;
    bytes message;
    bool passes;
};

// Sets one pair and leaves the others at their defaults, so a case tests one range at a time. The
// values go in unsorted, so Channels(3, 2) stays an empty range. Channels count from 1 here: 3 to
// 5 admits status nibbles 2 to 4.
ranges Channels(int16_t lo, int16_t hi) {
    ranges r;
    r.channel_lo = lo;
    r.channel_hi = hi;
    return r;
}
ranges Notes(int16_t lo, int16_t hi) {
    ranges r;
    r.note_lo = lo;
    r.note_hi = hi;
    return r;
}
ranges Velocities(int16_t lo, int16_t hi) {
    ranges r;
    r.velocity_lo = lo;
    r.velocity_hi = hi;
    return r;
}

// An empty channel range drops channel messages but not clock or sysex, which carry no channel.
// The key range applies to note-on and note-off, so pressure on key 10 passes 60 to 60. The
// velocity range skips note-offs and also note-ons with velocity 0, which mean the same in MIDI;
// dropping those would leave a note sounding. A two-byte note-on has no velocity and is dropped
// even with the default ranges.
const filter_case kCases[] = {
    {"defaults: note on", ranges{}, {0x9F, 0, 127}, true},
    {"defaults: bend", ranges{}, {0xE0, 0, 64}, true},
    {"lo > hi: note dropped", Channels(3, 2), {0x92, 60, 100}, false},
    {"lo > hi: controller dropped", Channels(3, 2), {0xB1, 7, 100}, false},
    {"lo > hi: clock passes", Channels(3, 2), {0xF8}, true},
    {"lo > hi: sysex passes", Channels(3, 2), {0xF0, 0x7E, 0x01, 0xF7}, true},
    {"channel 3..5: channel 3", Channels(3, 5), {0x92, 60, 100}, true},
    {"channel 3..5: channel 5", Channels(3, 5), {0x94, 60, 100}, true},
    {"channel 3..5: channel 6", Channels(3, 5), {0x95, 60, 100}, false},
    {"key 60..60: 60", Notes(60, 60), {0x90, 60, 100}, true},
    {"key 60..60: 61", Notes(60, 60), {0x90, 61, 100}, false},
    {"key 60..60: note-off 59", Notes(60, 60), {0x80, 59, 0}, false},
    {"key 60..60: key pressure not tested", Notes(60, 60), {0xA0, 10, 5}, true},
    {"velocity 50..60: 50", Velocities(50, 60), {0x90, 60, 50}, true},
    {"velocity 50..60: 61", Velocities(50, 60), {0x90, 60, 61}, false},
    {"velocity 50..60: velocity 0 skips", Velocities(50, 60), {0x90, 60, 0}, true},
    {"velocity 50..60: note-off skips", Velocities(50, 60), {0x80, 60, 100}, true},
    {"short note-on dropped", ranges{}, {0x90, 60}, false},
};

// Passes is static, so the table tests the rule by itself, without a graph or pins.
TEST(MidiFilter, RangesAreInclusiveAndSystemMessagesPass) {
    for (const filter_case& c : kCases)
        EXPECT_EQ(ug_midi_filter::Passes(c.r, static_cast<int32_t>(c.message.size()), c.message.data()), c.passes)
            << c.what;
}

// In a graph: a passing message leaves at its own sample, a dropped one never leaves; the
// channel range set through the pins.
TEST(MidiFilter, PassesAtTheSameSampleInAGraph) {
    TestGraph g(64);
    auto* filter = g.Add(static_cast<ug_midi_filter*>(ug_midi_filter::CreateInstance()));
    auto* src = g.Add(new test_midi_source());
    auto* sink = g.Add(new test_midi_sink());
    // Sort order falls along the signal path: source, filter, sink.
    src->sort_order = filter->sort_order + 1;
    sink->sort_order = filter->sort_order - 1;
    TestGraph::Connect(src, 0, filter, ug_midi_filter::PN_IN);
    TestGraph::Connect(filter, ug_midi_filter::PN_OUT, sink, 0);
    src->SendAt(10, {0x91, 60, 100});
    src->SendAt(70, {0x93, 60, 100});
    src->SendAt(90, {0xF8});
    g.Start();
    // These pins count channels from 1, unlike the zero-based channel of the MIDI module base: 2
    // admits 0x91 and drops 0x93, which is channel 4.
    g.SetPin(filter, ug_midi_filter::PN_CHANNEL_LO, 0, int16_t{2});
    g.SetPin(filter, ug_midi_filter::PN_CHANNEL_HI, 0, int16_t{2});
    g.Run(3);
    ASSERT_EQ(sink->messages.size(), 2u);
    EXPECT_EQ(sink->messages[0].time, 10);
    EXPECT_EQ(sink->messages[0].bytes, (bytes{0x91, 60, 100}));
    EXPECT_EQ(sink->messages[1].time, 90);
}

TEST(MidiSinks, MidiOutAndAutomatorSendNothing) {
    TestGraph g(64);
    auto* out = g.Add(static_cast<ug_midi_out*>(ug_midi_out::CreateInstance()));
    auto* automator = g.Add(static_cast<ug_midi_automator*>(ug_midi_automator::CreateInstance()));
    auto* src = g.Add(new test_midi_source());
    auto* sink = g.Add(new test_midi_sink());
    // "MIDI Out" is checked by its plug count alone, while the automator is also driven through
    // plug 1 and watched on plug 2.
    ASSERT_EQ(out->PlugCount(), 1);
    ASSERT_EQ(automator->PlugCount(), 5);
    EXPECT_TRUE(automator->flags & ug_base::kRaisedOrder);
    src->sort_order = automator->sort_order + 1;
    sink->sort_order = automator->sort_order - 1;
    TestGraph::Connect(src, 0, automator, 1);
    TestGraph::Connect(automator, 2, sink, 0);
    src->SendAt(5, {0x90, 60, 100});
    g.Start();
    g.Run(2);
    EXPECT_TRUE(sink->messages.empty());
}

// "MIDI In" sends nothing by itself; a queued message leaves at its time, one timed in the
// past at the start of the current run, and in order.
TEST(MidiIn, QueuedMessagesLeaveInOrderAndNeverEarly) {
    TestGraph g(64);
    auto* in = g.Add(static_cast<ug_midi_in*>(ug_midi_in::CreateInstance()));
    auto* sink = g.Add(new test_midi_sink());
    sink->sort_order = in->sort_order - 1;
    TestGraph::Connect(in, 0, sink, 0);
    g.Start();
    g.Run(2);
    EXPECT_TRUE(sink->messages.empty());
    const uint8_t late[] = {0x90, 60, 100};
    const uint8_t due[] = {0xF8};
    const uint8_t later[] = {0x80, 60, 0};
    // Two blocks have run, so the clock is at 128 and time 5 is already past. The next blocks
    // start at 128 and 192, which puts 140 in the first and 200 in the second.
    in->QueueMidi(5, late, 3);
    in->QueueMidi(140, due, 1);
    in->QueueMidi(200, later, 3);
    g.Run(3);
    ASSERT_EQ(sink->messages.size(), 3u);
    // After three more blocks the clock is at 320, and 320 - 192 = 128 is the start of the run in
    // which the late message leaves.
    EXPECT_EQ(sink->messages[0].time, g.Clock() - 3 * 64);
    EXPECT_EQ(sink->messages[0].bytes, (bytes{0x90, 60, 100}));
    EXPECT_EQ(sink->messages[1].time, 140);
    EXPECT_EQ(sink->messages[2].time, 200);
}

}  // namespace
