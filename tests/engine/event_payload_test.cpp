// Large event values (long texts, blobs, SysEx): payload blocks of the event pool, so that
// queuing them on the audio thread never allocates.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/midi_output.h"
#include "engine_test_modules.h"
#include "registry/pin_list_helpers.h"
#include "support/AllocationCounter.h"
#include "support/TestGraph.h"

using namespace tl_test;

namespace {

constexpr int32_t kSendEvent = 91;  // private event type of the sender below

// Sends its text output and a long MIDI message (in two pieces, as a wrapped ring read gives
// them) when its private event is due. The values are set up before the run.
class big_value_sender : public ug_base {
public:
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::value(d, &text_out, u"Text", DR_OUT, DT_TEXT, u"", u"", 0);
        d.push_back(
            new InterfaceObject(nullptr, DT_MIDI, u"MIDI", DR_OUT, DT_MIDI, u"", u"", 0, u"", &midi_));
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    void HandleEvent(TessaLoomEvent* e) override {
        if (e->type != kSendEvent) {
            ug_base::HandleEvent(e);
            return;
        }
        SendPinValue(e->time, plugs[0]);
        const auto half = static_cast<int32_t>(sysex.size() / 2);
        midi_.SendLongMessage(e->time, sysex.data(), half, sysex.data() + half,
                              static_cast<int32_t>(sysex.size()) - half);
    }

    std::u16string text_out;
    std::vector<uint8_t> sysex;

private:
    midi_output midi_;
};

// Keeps the last text and MIDI message it received, in storage sized before the run.
class big_value_receiver : public ug_base {
public:
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::value(d, &text, u"Text", DR_IN, DT_TEXT, u"", u"", 0);
        d.push_back(
            new InterfaceObject(nullptr, DT_MIDI, u"MIDI", DR_IN, DT_MIDI, u"", u"", 0, u"", &midi_cell_));
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    void OnPlugStateChange(int64_t, UPlug* plug, int32_t) override {
        if (plug->index == 0) ++texts;
    }
    void HandleEvent(TessaLoomEvent* e) override {
        if (e->parm2 > static_cast<int32_t>(TessaLoomEvent::kInlineBytes) && e->owns_extra &&
            e->extra_class >= 0)
            ++pooled_values;
        if (e->type != UET_EVENT_MIDI) {
            ug_base::HandleEvent(e);
            return;
        }
        ++messages;
        midi_size = e->parm2;
        if (e->parm2 > 0 && e->parm2 <= static_cast<int32_t>(midi.size()))
            std::memcpy(midi.data(), e->Data(), static_cast<std::size_t>(e->parm2));
    }

    std::u16string text;
    std::array<uint8_t, 1024> midi{};
    int32_t midi_size = 0;
    int texts = 0;
    int messages = 0;
    int pooled_values = 0;  // values that arrived in a payload block of the pool

private:
    unsigned char midi_cell_ = 0;
};

void ExpectAllBlocksFree(const EventPool& pool) {
    for (std::size_t c = 0; c < pool.PayloadClassCount(); ++c)
        EXPECT_EQ(pool.PayloadAvailable(c), pool.PayloadCapacity(c)) << "class " << c;
}

TEST(EventPayload, LongTextAndSysexCrossTheRunningEngineWithoutAllocating) {
    TestGraph graph(64);
    auto* tx = graph.Add(new big_value_sender());
    auto* rx = graph.Add(new big_value_receiver());
    TestGraph::Connect(tx, 0, rx, 0);
    TestGraph::Connect(tx, 1, rx, 1);
    // A 1 KB text (512 UTF-16 units) and a 200-byte SysEx message.
    tx->text_out.assign(512, u'a');
    tx->sysex.assign(200, 0);
    tx->sysex.front() = 0xF0;
    tx->sysex.back() = 0xF7;
    // The receiving module's own text member grows once to the longest text; that is the
    // module's storage, not the event path under test.
    rx->text.reserve(1024);
    graph.Start();
    graph.Run(1);

    EventPool& pool = graph.Master().Events();
    const std::size_t events_before = pool.Available();
    // Many more rounds than any class has blocks: each round's blocks must come back.
    constexpr int kRounds = 300;
    int64_t allocations = 0;
    int intact = 0;
    {
        AllocationCounter counter;
        for (int round = 0; round < kRounds; ++round) {
            // Vary the bytes so a stale block would show.
            tx->text_out[round % 512] = static_cast<char16_t>(u'b' + round % 20);
            tx->sysex[1 + round % 198] = static_cast<uint8_t>(round & 0x7F);
            tx->AddEvent(graph.Clock() + 5, kSendEvent);
            graph.Run(1);
            if (rx->text == tx->text_out && rx->midi_size == 200 &&
                std::memcmp(rx->midi.data(), tx->sysex.data(), 200) == 0)
                ++intact;
        }
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(intact, kRounds);
    EXPECT_EQ(rx->messages, kRounds);
    EXPECT_EQ(rx->pooled_values, 2 * kRounds);
    EXPECT_EQ(pool.RefusedPayloadCount(), 0u);
    EXPECT_EQ(pool.DroppedCount(), 0u);
    EXPECT_EQ(pool.Available(), events_before);
    ExpectAllBlocksFree(pool);
}

TEST(EventPayload, PathLengthTextLandsInTheModulesTextMemberWithoutAllocating) {
    TestGraph graph(64);
    auto* tx = graph.Add(new big_value_sender());
    auto* rx = graph.Add(new big_value_receiver());
    TestGraph::Connect(tx, 0, rx, 0);
    TestGraph::Connect(tx, 1, rx, 1);
    tx->text_out.assign(UPlug::kReservedTextChars, u'p');  // the receiver's member is not sized by hand
    tx->sysex = {0xF0, 0x7E, 0xF7};
    graph.Start();
    int64_t allocations = 0;
    {
        AllocationCounter counter;
        for (int round = 0; round < 20; ++round) {
            tx->text_out[static_cast<std::size_t>(round)] = u'q';
            tx->AddEvent(graph.Clock() + 3, kSendEvent);
            graph.Run(1);
        }
        allocations = counter.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(rx->text, tx->text_out);
}

// A pool with two small classes: 2 x 64 B and 1 x 256 B.
constexpr EventPool::PayloadClass kSmallClasses[] = {{256, 1}, {64, 2}};  // given out of order

TEST(EventPayload, SmallestFreeClassThatFitsElseRefusedAndCounted) {
    struct step {
        const char* name;
        int32_t size;
        int8_t expected_class;  // -1: refused
    };
    const step steps[] = {
        {"inline, no block", 48, -1},
        {"just over inline takes the small class", 49, 0},
        {"small class exactly full size", 64, 0},
        {"small class used up: next larger class", 60, 1},
        {"every class that fits used up", 10 + 48, -1},
        {"larger than the largest class", 4096, -1},
    };
    EventPool pool(16, kSmallClasses);
    ASSERT_EQ(pool.PayloadClassCount(), 2u);
    EXPECT_EQ(pool.PayloadBlockBytes(0), 64u);
    EXPECT_EQ(pool.PayloadBlockBytes(1), 256u);
    EXPECT_EQ(pool.LargestPayload(), 256u);
    EXPECT_EQ(pool.PayloadMemoryBytes(), 2u * 64 + 256);

    std::vector<uint8_t> bytes(4096);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    std::vector<TessaLoomEvent*> held;
    uint64_t refused = 0;
    for (const step& s : steps) {
        TessaLoomEvent* e = TessaLoomEvent::Create(&pool, 0, UET_EVENT_SETPIN, 0);
        ASSERT_NE(e, nullptr) << s.name;
        const bool inline_value = s.size <= static_cast<int32_t>(TessaLoomEvent::kInlineBytes);
        const bool stored = e->SetValue(bytes.data(), s.size);
        if (s.expected_class < 0 && !inline_value) {
            ++refused;
            EXPECT_FALSE(stored) << s.name;
            EXPECT_EQ(e->parm2, 0) << s.name;  // nothing stored
            EXPECT_EQ(e->extra, nullptr) << s.name;
            TessaLoomEvent::Destroy(e);
        } else {
            ASSERT_TRUE(stored) << s.name;
            EXPECT_EQ(e->extra_class, s.expected_class) << s.name;
            EXPECT_EQ(e->parm2, s.size) << s.name;
            EXPECT_EQ(std::memcmp(e->Data(), bytes.data(), static_cast<std::size_t>(s.size)), 0) << s.name;
            held.push_back(e);
        }
        EXPECT_EQ(pool.RefusedPayloadCount(), refused) << s.name;
    }
    for (TessaLoomEvent* e : held) TessaLoomEvent::Destroy(e);
    EXPECT_EQ(pool.Available(), pool.Capacity());
    ExpectAllBlocksFree(pool);
}

TEST(EventPayload, StoringAgainGivesTheOldBlockBackAndKeepsItOnRefusal) {
    EventPool pool(4, kSmallClasses);
    std::vector<uint8_t> big(200, 0x5A), huge(1000, 1);
    const uint8_t small[] = {1, 2, 3};
    TessaLoomEvent* e = TessaLoomEvent::Create(&pool, 0, UET_EVENT_MIDI, 0);
    ASSERT_TRUE(e->SetValue(big.data(), 200));
    EXPECT_EQ(pool.PayloadAvailable(1), 0u);
    // A value too large for any class is refused and the stored one stays as it was.
    EXPECT_FALSE(e->SetValue(huge.data(), 1000));
    EXPECT_EQ(e->parm2, 200);
    EXPECT_EQ(std::memcmp(e->Data(), big.data(), 200), 0);
    // A small value gives the block back.
    ASSERT_TRUE(e->SetValue(small, 3));
    EXPECT_EQ(e->parm2, 3);
    EXPECT_EQ(std::memcmp(e->Data(), small, 3), 0);
    EXPECT_EQ(pool.PayloadAvailable(1), 1u);
    TessaLoomEvent::Destroy(e);
    ExpectAllBlocksFree(pool);
}

TEST(EventPayload, RefusedPinValueIsNotQueuedAndReturnsItsEvent) {
    engine_rig rig(64);
    recording_module m;
    m.master = &rig.master;
    EventPool& pool = rig.master.Events();
    const std::size_t before = pool.Available();
    std::vector<uint8_t> too_big(pool.LargestPayload() + 1, 7);
    m.QueuePinEvent(10, 0, UPlug::DT_BLOB, too_big.data(), static_cast<int32_t>(too_big.size()));
    EXPECT_FALSE(m.HasEvents());
    EXPECT_EQ(pool.Available(), before);
    EXPECT_EQ(pool.RefusedPayloadCount(), 1u);
    // A value that fits still goes through.
    m.QueuePinEvent(10, 0, UPlug::DT_BLOB, too_big.data(), static_cast<int32_t>(pool.LargestPayload()));
    ASSERT_EQ(m.EventCount(), 1u);
    EXPECT_EQ(m.FirstEvent()->parm2, static_cast<int32_t>(pool.LargestPayload()));
    m.DeleteAllEvents();
    ExpectAllBlocksFree(pool);
}

TEST(EventPayload, HeapEventKeepsUsingTheHeap) {
    recording_module m;  // no master: build-time events come from the heap
    std::vector<uint8_t> a(700), b(324);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(255 - i);
    int64_t allocations = 0;
    {
        AllocationCounter counter;
        m.QueuePinEvent(0, 0, UPlug::DT_MIDI, a.data(), 700, b.data(), 324);
        allocations = counter.Count();
    }
    EXPECT_GE(allocations, 2);  // the event and its value block
    TessaLoomEvent* e = m.FirstEvent();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pool, nullptr);
    EXPECT_EQ(e->extra_class, -1);
    ASSERT_EQ(e->parm2, 1024);
    const auto* data = static_cast<const uint8_t*>(e->Data());
    EXPECT_EQ(std::memcmp(data, a.data(), 700), 0);
    EXPECT_EQ(std::memcmp(data + 700, b.data(), 324), 0);
    m.DeleteAllEvents();  // the leak checker of the sanitizer build sees a lost block
}

}  // namespace
