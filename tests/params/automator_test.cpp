// The patch automator (MIDI in -> controller values) and its output module (values -> MIDI).

#include <gtest/gtest.h>

#include <cstring>

#include "params/dsp_fake_host.h"
#include "params/dsp_patch_parameter.h"
#include "platform/vst2/VstTimeInfo.h"
#include "support/TestGraph.h"

namespace {

// Drives a patch automator and its output module inside a small test graph, with a fake host and
// container around them. Incoming bytes go straight to the automator, which stores new values in
// the parameters mapped to the matching controller id, and the tests read them back from parameter
// storage. In the other direction the output module turns a value and a controller id into MIDI,
// which the sink holds once the graph has run. The high byte of a controller id picks the kind of
// message, and the low bits can hold a controller, NRPN or key number.
struct AutomatorFixture : ::testing::Test {
    TestGraph graph{64};
    fake_patch_host host{&graph.Master()};
    dsp_patch_manager manager{&host};
    fake_container_module container;
    ug_patch_automator* automator = nullptr;
    ug_patch_automator_out* out = nullptr;
    test_midi_sink* sink = nullptr;

    void SetUp() override {
        container.manager = &manager;
        automator = new ug_patch_automator();
        graph.AddFromPinTable(automator, patch_pins, 5);
        out = graph.Add(new ug_patch_automator_out());
        out->SetOwner(automator);
        sink = graph.Add(new test_midi_sink());
        TestGraph::Connect(out, ug_patch_automator_out::PN_MIDI_OUT, sink, 0);
        for (ug_base* m : {static_cast<ug_base*>(automator), static_cast<ug_base*>(out)})
            m->SetParentContainer(nullptr, &container);
        host.automator = automator;
        host.automator_out = out;
    }

    // A parameter of range 0..1 mapped to `id` (polyphonic for per-key kinds).
    dsp_patch_parameter_float* Mapped(int32_t id, bool poly = false) {
        // The cast is unchecked, so type 22 has to produce a float parameter here.
        auto* p = static_cast<dsp_patch_parameter_float*>(manager.AddParameter(22));
        p->SetFlags(poly, false, false);
        // Per-key kinds get 128 voices, one for each MIDI key, so the voice passed to Value is the
        // key number.
        p->AllocateStorage(1, poly ? 128 : 1);
        p->SetRange(0.0f, 1.0f);
        p->SetAutomationId(id);
        return p;
    }
    // Reads program 0 of the given voice as four raw bytes. The storage must hold a float there,
    // since its size is not checked.
    static float Value(dsp_patch_parameter_base* p, int32_t voice = 0) {
        float v;
        std::memcpy(&v, p->Storage(voice)->GetData(0), 4);
        return v;
    }
    // The automator handles the bytes during the call, so a test can read the parameter straight
    // afterwards without running the graph.
    void Midi(std::vector<uint8_t> bytes) {
        automator->OnMidiData(static_cast<int32_t>(bytes.size()), bytes.data());
    }

    // SetUp passes the number of rows as a separate 5, so adding or removing a row means changing
    // that number too.
    static constexpr sdk2_plug_record patch_pins[] = {
        {u"Channel", DR_IN, DT_ENUM, nullptr, nullptr, 0x103, nullptr},
        {u"MIDI In", DR_IN, DT_MIDI, u"0", nullptr, 0, nullptr},
        {u"MIDI Out", DR_OUT, DT_MIDI, nullptr, nullptr, 0, nullptr},
        {u"Hidden Output", DR_OUT, DT_MIDI, u"0", nullptr, 0x100, nullptr},
        {u"Send All On Patch Change", DR_IN, DT_BOOL, u"0", nullptr, 0x40000, nullptr},
    };
};

TEST_F(AutomatorFixture, ChannelMessagesBecomeControllerValues) {
    // Seven-bit controllers are scaled by 128 and divided by 16256 (127 * 128), so 127 gives
    // exactly 1.0. Data entry is a full 14-bit number and is divided by 16383 instead. Pitch
    // follows (key / 12 - 0.75) / 10: key 69 gives (5.75 - 0.75) / 10 = 0.5. In the last row 0x87
    // masks to controller 7 and 0xC0 to 64.
    struct row {
        std::vector<uint8_t> midi;
        int32_t id;
        bool poly;
        int32_t voice;
        float expected;
    } rows[] = {
        {{0x90, 69, 127}, 0x13000000, true, 69, 0.5f},        // pitch: 5 V at key 69
        {{0x90, 60, 64}, 0x15000000, true, 60, 64.0f / 127},  // key-on velocity
        {{0x90, 61, 0}, 0x16000000, true, 61, 0.0f},          // velocity 0 is a note-off
        {{0xA0, 62, 127}, 0x17000000, true, 62, 1.0f},        // poly aftertouch
        {{0xB0, 7, 64}, 0x02000007, false, 0, 8192.0f / 16256},
        {{0xB0, 127, 127}, 0x0200007F, false, 0, 1.0f},          // never above 1.0
        {{0xB0, 6, 64}, 0x02000006, false, 0, 8192.0f / 16383},  // data entry, nothing selected
        {{0xD0, 127}, 0x07000000, false, 0, 1.0f},
        {{0xE0, 0x7F, 0x7F}, 0x06000000, false, 0, 1.0f},
        {{0xF0, 0x41, 1, 2, 0xFF, 0x33, 0xF7}, 0x05000000, false, 0, 0xFF / 255.0f},
        {{0xB0, 0x87, 0xC0}, 0x02000007, false, 0, 64.0f * 128 / 16256},  // stray high bits masked
    };
    for (const row& r : rows) {
        auto* p = Mapped(r.id, r.poly);
        Midi(r.midi);
        EXPECT_NEAR(Value(p, r.voice), r.expected, 1e-6) << std::hex << r.id;
        // Unmaps the parameter, so that a later row with the same id (0x02000007 occurs twice)
        // acts on its own parameter alone.
        manager.Remap(p, -1);
    }
}

TEST_F(AutomatorFixture, NoteOffWithVelocityZeroNeverOpensGate) {
    auto* gate = Mapped(0x14000000, true);
    Midi({0x90, 60, 100});
    // Shows that the gate really opened. Without this check the 0.0 below could simply be the
    // initial value.
    EXPECT_FLOAT_EQ(Value(gate, 60), 1.0f);
    Midi({0x90, 60, 0});
    EXPECT_FLOAT_EQ(Value(gate, 60), 0.0f);
}

TEST_F(AutomatorFixture, NrpnAndRpnDataEntryKeepSeparateStores) {
    // Controllers 99 and 98 carry the high and low seven bits of the NRPN number: 1 * 128 + 2 =
    // 130. Controllers 101 and 100 do the same for the RPN.
    auto* nrpn = Mapped(0x04000000 + 130);
    auto* rpn = Mapped(0x03000000 + 130);
    Midi({0xB0, 99, 1});
    Midi({0xB0, 98, 2});
    Midi({0xB0, 6, 64});
    EXPECT_FLOAT_EQ(Value(nrpn), 64.0f * 128 / 16383);
    // The fine byte is added to the coarse part already stored: 64 * 128 + 1 = 8193.
    Midi({0xB0, 38, 1});
    EXPECT_FLOAT_EQ(Value(nrpn), (64.0f * 128 + 1) / 16383);
    Midi({0xB0, 101, 1});
    Midi({0xB0, 100, 2});
    // Selecting an RPN deselects the NRPN, so the next data entry goes to the RPN. Had the two
    // shared a store, the fine byte 1 would still be there and the result would be 129 / 16383.
    EXPECT_EQ(automator->NrpnNumber(), ug_patch_automator::kNone);
    Midi({0xB0, 6, 1});
    EXPECT_FLOAT_EQ(Value(rpn), 128.0f / 16383);  // the RPN entry started at 0
}

TEST_F(AutomatorFixture, AllNotesOffReleasesEveryKey) {
    auto* off = Mapped(0x16000000, true);
    auto* gate = Mapped(0x14000000, true);
    // The gates are opened in storage, without note-ons, so the release cannot depend on the
    // automator having seen the keys go down.
    for (int k = 0; k < 128; ++k) gate->StoreValue(k, 0, &(const float&)1.0f, 4);
    Midi({0xB0, 123, 0});
    for (int k = 0; k < 128; ++k) {
        EXPECT_FLOAT_EQ(Value(off, k), 64.0f / 127) << k;
        EXPECT_FLOAT_EQ(Value(gate, k), 0.0f) << k;
    }
}

TEST_F(AutomatorFixture, ProgramChangeBelowProgramCountOnly) {
    Midi({0xC0, 3});
    EXPECT_EQ(manager.GetCurrentProgram(), 3);
    EXPECT_EQ(host.plugin_program, 3);
    Midi({0xC0, 20});  // at or above the plug-in's 16 programs
    EXPECT_EQ(manager.GetCurrentProgram(), 3);
}

TEST_F(AutomatorFixture, TuningMessagesAreBoundedAndSkipNoChange) {
    auto* pitch = Mapped(0x13000000, true);
    // Single-note change (sub-id 2): key 60 to 61 semitones; key 62 "no change".
    Midi({0xF0, 0x7F, 0, 0x08, 0x02, 0, 2, 60, 61, 0, 0, 62, 0x7F, 0x7F, 0x7F, 0xF7});
    // Tuning is kept in 1/16384ths of a semitone. The entry for key 62 is 7F 7F 7F, which leaves
    // it at its own pitch, 62 * 16384, and sends no pitch value.
    EXPECT_EQ(automator->GetNoteTuning(60), 61 * 16384);
    EXPECT_EQ(automator->GetNoteTuning(62), 62 * 16384);
    EXPECT_NEAR(Value(pitch, 60), (61.0f / 12 - 0.75f) * 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(Value(pitch, 62), 0.0f);
    // A count far beyond the message, and a key byte of 0x80 or above: nothing read past the end.
    Midi({0xF0, 0x7F, 0, 0x08, 0x02, 0, 100, 0x90, 1, 2, 3});
    Midi({0xF0, 0x7F, 0, 0x08, 0x01, 0});  // bulk dump cut short
    Midi({0xF0, 0x7F, 0, 0x0A});           // key-based release cut short
    EXPECT_EQ(automator->GetNoteTuning(0), 0);
}

TEST_F(AutomatorFixture, TimeInfoSetsTempoAndTransportAndIgnoresBadRecords) {
    auto* bpm = Mapped(0x08000000);
    auto* playing = Mapped(0x09000000);
    auto* position = Mapped(0x0A000000);
    // Mapped sets a range of 0..1, which could not hold 120 BPM.
    bpm->SetRange(0, 1000);
    position->SetRange(0, 1000);
    graph.Start();
    VstTimeInfo info{};
    automator->OnTimeInfo(nullptr);
    info.tempo = 0.0;
    automator->OnTimeInfo(&info);
    // Neither the null record nor the zero tempo has replaced the initial -1.
    EXPECT_FLOAT_EQ(automator->Tempo(), -1.0f);
    info.tempo = 120.0;
    info.ppqPos = 2.0;
    info.flags = kVstTransportPlaying;
    automator->OnTimeInfo(&info);
    EXPECT_FLOAT_EQ(Value(bpm), 120.0f);
    EXPECT_FLOAT_EQ(Value(playing), 1.0f);
    // The song position counts four steps to a quarter note, so ppqPos 2.0 becomes 8.0. The mapped
    // position parameter below holds the 2.0 itself.
    EXPECT_FLOAT_EQ(automator->SongPosition(), 8.0f);
    info.flags = 0;
    automator->OnTimeInfo(&info);
    EXPECT_FLOAT_EQ(Value(playing), 0.0f);
    EXPECT_FLOAT_EQ(Value(position), 2.0f);
}

TEST_F(AutomatorFixture, OutputSendsControllersAndNrpnTriples) {
    graph.Start();
    // NRPN 300 is 2 * 128 + 44, hence 0x02 and 0x2C, followed by the value as a coarse data entry.
    // Channel -1 sends on the first channel, and 4 gives status 0xB4. For poly aftertouch the key
    // is in the low bits of the id.
    struct row {
        int32_t id;
        float x;
        int16_t channel;
        std::vector<std::vector<uint8_t>> expected;
    } rows[] = {
        {0x04000000 + 300, 1.0f, -1, {{0xB0, 0x63, 0x02}, {0xB0, 0x62, 0x2C}, {0xB0, 0x06, 0x7F}}},
        {0x04000000 + 300, 0.5f, -1, {{0xB0, 0x63, 0x02}, {0xB0, 0x62, 0x2C}, {0xB0, 0x06, 0x40}}},
        {0x02000007, 1.0f, 4, {{0xB4, 0x07, 0x7F}}},
        {0x06000000, 1.0f, 0, {{0xE0, 0x7F, 0x7F}}},
        {0x07000000, 0.5f, 0, {{0xD0, 0x40}}},
        {0x17000000 + 60, 1.0f, 0, {{0xA0, 60, 0x7F}}},
        {0x08000000, 1.0f, 0, {}},  // host-time kinds send nothing
    };
    for (const row& r : rows) {
        sink->messages.clear();
        out->SetMidiChannel(r.channel);
        out->SendAutomation(r.x, r.id, u"", false);
        graph.Run(1);
        std::vector<std::vector<uint8_t>> got;
        for (auto& m : sink->messages) got.push_back(m.bytes);
        EXPECT_EQ(got, r.expected) << std::hex << r.id;
    }
    sink->messages.clear();
    out->SendProgramChange(5);  // always channel 1
    graph.Run(1);
    ASSERT_EQ(sink->messages.size(), 1u);
    EXPECT_EQ(sink->messages[0].bytes, (std::vector<uint8_t>{0xC0, 5}));
}

TEST_F(AutomatorFixture, ResendOnlyWithSendAll) {
    graph.Start();
    // The last argument marks a resend. The same id and value sent with false produce a message in
    // the table above.
    out->SendAutomation(1.0f, 0x02000007, u"", true);
    graph.Run(1);
    EXPECT_TRUE(sink->messages.empty());
}

TEST_F(AutomatorFixture, SysexTemplates) {
    uint8_t b[64];
    // vv takes a single value byte, LL and MM its low and high seven bits. Blanks are skipped even
    // inside a byte, so "0 F" makes 0x0F. SS is a checksum over the bytes after the first five: 1
    // + 2 = 3, and 128 - 3 = 0x7D.
    struct row {
        std::u16string t;
        float x;
        std::vector<uint8_t> expected;
    } rows[] = {
        {u"F0 7F vv F7", 1.0f, {0xF0, 0x7F, 0x7F, 0xF7}},
        {u"F0 LL MM F7", 1.0f, {0xF0, 0x7F, 0x7F, 0xF7}},
        {u"f0 F", 1.0f, {0x0F}},  // lower case is no digit
        {u"F0F", 1.0f, {0xF0}},   // an odd last nibble is not sent
        {u"F0 41 10 42 12 01 02 SS F7", 0.0f, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x01, 0x02, 0x7D, 0xF7}},
    };
    for (const row& r : rows) {
        const int32_t n = ug_patch_automator_out::BuildSysex(r.t, r.x, 0, b);
        EXPECT_EQ(std::vector<uint8_t>(b, b + n), r.expected);
    }
    // 300 digits would make 150 bytes. BuildSysex is not told the buffer's size and stops at 64,
    // so a caller's buffer must hold at least that many.
    std::u16string longest(300, u'A');
    EXPECT_EQ(ug_patch_automator_out::BuildSysex(longest, 0, 0, b), 64);
}

}  // namespace
