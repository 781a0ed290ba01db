// The timed message ring, MIDI output to connected modules, and the MIDI-file byte order.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/MidiHeaderByteSwap.h"
#include "engine/TimedMessageRing.h"
#include "engine/UPlug.h"
#include "engine/midi_output.h"
#include "engine/ug_base.h"

namespace {

// Puts the two pieces of a view back in order. data2 is used only when size2 is positive, so an
// unsplit message needs nothing valid there.
std::vector<uint8_t> Joined(const timed_message_view& v) {
    std::vector<uint8_t> out(v.data1, v.data1 + v.size1);
    if (v.size2 > 0) out.insert(out.end(), v.data2, v.data2 + v.size2);
    return out;
}

// Byte i is seed + 11 * i, cut to 8 bits, so neighbouring bytes differ and consecutive seeds give
// different messages; a swapped piece or a neighbour's data shows up in the comparison.
std::vector<uint8_t> Message(int32_t seed, int32_t n) {
    std::vector<uint8_t> m(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) m[size_t(i)] = uint8_t(seed + i * 11);
    return m;
}

}  // namespace

TEST(TimedMessageRing, KiloByteRingHoldsSixtyThreeThreeByteMessages) {
    // Records of a 3-byte message: 12 header + 4 data = 16 bytes; 63 x 16 = 1008 of the at
    // most 1023 free bytes.
    TimedMessageRing ring;
    ring.Init(1024);
    for (int32_t i = 0; i < 63; ++i) ASSERT_TRUE(ring.Write(1000 + i, Message(i, 3).data(), 3)) << i;
    // 1023 - 1008 leaves 15 bytes, one short of another 16-byte record.
    EXPECT_EQ(ring.FreeSpace(), 15);
    EXPECT_FALSE(ring.Write(5000, Message(99, 3).data(), 3)) << "the 64th is dropped";
    // Reading everything back after the refused write also shows that it disturbed none of the
    // stored records.
    for (int32_t i = 0; i < 63; ++i) {
        ASSERT_EQ(ring.PeekTime(), 1000 + i);
        timed_message_view v;
        // The returned advance counts the padded data only, 4 for 3 bytes, and leaves out the 12
        // header bytes. It has to be handed to Advance before the next message can be read.
        const int32_t advance = ring.ReadMessage(v);
        EXPECT_EQ(advance, 4);
        EXPECT_EQ(v.time, 1000 + i);
        EXPECT_EQ(Joined(v), Message(i, 3));
        ring.Advance(advance);
    }
    EXPECT_TRUE(ring.IsEmpty());
}

TEST(TimedMessageRing, MessageIsDroppedWhenItsWholeRecordDoesNotFit) {
    struct fit_case {
        int32_t capacity;  // free space of a new ring is capacity - 1
        int32_t n;
        bool stored;
    };
    // Padding adds at least one byte: 0 and 3 bytes take 4, while 4 bytes take 8, which makes the
    // 20-byte record of the first row. A negative length is refused however much space is free.
    const fit_case cases[] = {
        {20, 4, false},                  // 20-byte record, 19 free
        {24, 4, true},                   // 23 free
        {16, 3, false},                  // 16-byte record, 15 free
        {20, 3, true},  {16, 0, false},  // an empty message still takes 16 bytes
        {20, 0, true},  {20, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " n " << c.n);
        TimedMessageRing ring;
        ring.Init(c.capacity);
        // At least one byte is made, so the pointer is valid for lengths 0 and -1, and -1 is not
        // turned into a huge vector size.
        const auto m = Message(1, c.n > 0 ? c.n : 1);
        EXPECT_EQ(ring.Write(7, m.data(), c.n), c.stored);
        // A refused write must leave no partial record behind.
        EXPECT_EQ(ring.IsEmpty(), !c.stored);
    }
}

TEST(TimedMessageRing, WrapAroundGivesTwoPiecesAndKeepsSixtyFourBitTimes) {
    TimedMessageRing ring;
    ring.Init(64);
    bool saw_two_pieces = false;
    const int64_t base = int64_t(1) << 40;  // far beyond what 32 bits could hold
    for (int32_t round = 0; round < 200; ++round) {
        // Lengths run from 1 to 30. The largest record is 12 + 32 = 44 bytes, so it fits the
        // emptied ring in every round. The first three lengths, 1, 8 and 15, make records of 16,
        // 24 and 28 bytes; their sum of 68 already passes the 64-byte end.
        const int32_t n = 1 + (round * 7) % 30;
        const auto m = Message(round, n);
        ASSERT_TRUE(ring.Write(base + round, m.data(), n)) << round;
        ASSERT_EQ(ring.PeekTime(), base + round);
        timed_message_view v;
        const int32_t advance = ring.ReadMessage(v);
        ASSERT_EQ(v.time, base + round);
        ASSERT_EQ(v.size, n);
        ASSERT_EQ(v.size1 + v.size2, n);
        // Only some rounds split their data, so this collects over all of them; without the check
        // at the end the test could pass without meeting a wrap.
        saw_two_pieces |= v.size2 > 0;
        ASSERT_EQ(Joined(v), m) << round;
        ASSERT_EQ(advance, TimedMessageRing::PaddedLength(n));
        ring.Advance(advance);
        ASSERT_TRUE(ring.IsEmpty());
    }
    EXPECT_TRUE(saw_two_pieces);
}

TEST(TimedMessageRing, EmptyUninitialisedAndOddCapacities) {
    TimedMessageRing ring;
    EXPECT_EQ(ring.PeekTime(), 0);
    timed_message_view v;
    // A stale size, to show that reading an empty ring resets the view as well as returning 0.
    v.size = 5;
    EXPECT_EQ(ring.ReadMessage(v), 0);
    EXPECT_EQ(v.size, 0);
    EXPECT_EQ(v.time, 0);
    EXPECT_FALSE(ring.Write(1, "abc", 3)) << "no buffer yet";
    ring.Init(1023);
    EXPECT_EQ(ring.Capacity(), 1020) << "rounded down to whole words";
    EXPECT_TRUE(ring.Write(1, "abc", 3));
    // After Free the ring has to behave like one that was not yet initialised: time 0 and writes
    // refused.
    ring.Free();
    EXPECT_EQ(ring.PeekTime(), 0);
    EXPECT_FALSE(ring.Write(1, "abc", 3));
}

TEST(MidiOutput, ShortMessageLengthFollowsTheStatusByte) {
    // Below 0xF0 the low four bits are the channel and do not affect the length, as 0xA5, 0xC3 and
    // 0xDF check. From 0xF0 up the whole byte decides.
    const std::pair<int, int32_t> cases[] = {
        {0x90, 3}, {0x80, 3}, {0xA5, 3}, {0xB0, 3}, {0xE0, 3}, {0xC3, 2}, {0xDF, 2}, {0xF0, 1},
        {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF7, 1}, {0xF8, 1}, {0xFE, 1}, {0xFF, 1},
    };
    for (const auto& [status, length] : cases)
        EXPECT_EQ(midi_output::ShortMessageLength(uint8_t(status)), length) << std::hex << status;
}

namespace {

// A module with one MIDI input (plug 0) or output.
class midi_module : public ug_base {
public:
    explicit midi_module(int32_t direction) {
        AddPlug(UPlug::ConstructDynamic(this, direction, UPlug::DT_MIDI));
    }
};

// parm2 holds the byte count of the data that Data() points to.
std::vector<uint8_t> EventBytes(const TessaLoomEvent* e) {
    const auto* p = static_cast<const uint8_t*>(e->Data());
    return std::vector<uint8_t>(p, p + e->parm2);
}

}  // namespace

TEST(MidiOutput, QueuesOneMidiEventOnEveryConnectedInput) {
    midi_module sender(UPlug::DR_OUT), a(UPlug::DR_IN), b(UPlug::DR_IN);
    midi_output out;
    out.SendShortMessage(10, 0x7F3C90);  // never connected: nothing happens
    UPlug::Connect(sender.plugs[0], a.plugs[0]);
    UPlug::Connect(sender.plugs[0], b.plugs[0]);
    out.plug = sender.plugs[0];

    // The bytes are packed lowest first: 0x7F3C90 goes out as 90 3C 7F. For the two-byte messages
    // below, the third byte is left out.
    out.SendShortMessage(10, 0x7F3C90);  // note on: 3 bytes
    out.SendShortMessage(11, 0x0000F3);  // song select: 2 bytes
    out.SendShortMessage(12, 0x0005C3);  // program change: 2 bytes
    const std::vector<uint8_t> sysex = {0xF0, 1, 2, 3, 4, 5, 0xF7};
    // The message comes in two pieces, 3 and 4 bytes, the shape a wrapped ring read gives. It must
    // arrive as a single 7-byte event.
    out.SendLongMessage(13, sysex.data(), 3, sysex.data() + 3, 4);

    // Both receivers are checked in full, since each connected input has its own event list.
    for (midi_module* m : {&a, &b}) {
        std::vector<std::vector<uint8_t>> got;
        std::vector<int64_t> times;
        // Walks the list without removing anything; the order found is the order of the send
        // times.
        for (TessaLoomEvent* e = m->FirstEvent(); e != nullptr; e = e->next) {
            EXPECT_EQ(e->type, UET_EVENT_MIDI);
            EXPECT_EQ(e->parm1, 0);
            got.push_back(EventBytes(e));
            times.push_back(e->time);
        }
        EXPECT_EQ(times, (std::vector<int64_t>{10, 11, 12, 13}));
        // Guards the indexing below.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0], (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
        EXPECT_EQ(got[1], (std::vector<uint8_t>{0xF3, 0x00}));
        EXPECT_EQ(got[2], (std::vector<uint8_t>{0xC3, 0x05}));
        EXPECT_EQ(got[3], sysex);
    }
}

TEST(MidiFileByteOrder, SwapsTheFirstTwoWordsToBigEndian) {
    // The third word is a marker that must stay untouched.
    uint32_t record[3] = {0x6468544D, 6, 0x11223344};  // "MThd" as read little-endian, length 6
    SwapChunkHeaderBytes(record);
    uint8_t bytes[12];
    // Copied out as bytes to check the order in memory: the length 6 becomes 0, 0, 0, 6. The
    // expected values assume a little-endian host.
    std::memcpy(bytes, record, 12);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{0x64, 0x68, 0x54, 0x4D, 0, 0, 0, 6}));
    EXPECT_EQ(record[2], 0x11223344u) << "only two words";
    // Swapping the same two words again restores their starting values.
    SwapMidiHeaderBytes(record);
    EXPECT_EQ(record[0], 0x6468544Du);
    EXPECT_EQ(record[1], 6u);
}
