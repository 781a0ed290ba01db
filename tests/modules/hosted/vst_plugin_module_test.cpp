// "VST Plugin" on the audio side against the pass-through test plug-in: MIDI reaching the
// plug-in with the offsets of the processed range, whole system-exclusive messages (also when
// they wrap round the ring, or are dropped when they do not fit), the channel filter, MIDI
// automation of parameters through (N)RPN and plain controllers, the fixed 32-sample mode,
// the "ProcessReplacing Fix", and MIDI the plug-in sends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "data/vst-plugins/TestPassThroughProbe.h"
#include "engine/ConnectPlugs.h"
#include "hosting/HostedVstPlugin.h"
#include "hosting/parameter_vst.h"
#include "modules/hosted/ug_vst_plugin.h"
#include "platform/Text.h"
#include "support/AllocationCounter.h"
#include "support/TestGraph.h"

namespace {

using bytes = std::vector<uint8_t>;

std::u16string plugin_path() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return platform::utf8_to_utf16(std::string(dir != nullptr ? dir : ".") + "/test-plugins/tl_test_passthru.so");
}

// The document side's part, as far as the audio side needs it: MIDI the plug-in sends goes to
// the module.
class module_owner : public VST_HostApp {
public:
    ug_vst_plugin* module = nullptr;
    void StartIdle() override {}
    void StopIdle() override {}
    void OnPluginEvents(VstEvents* events) override {
        if (module != nullptr) module->OnPluginEvents(events);
    }
    void SetTime(VstTimeInfo*) override {}
    VstTimeInfo* GetTimeInfo(int32_t) override { return nullptr; }
    int GetSampleRate() override { return 44100; }
    int GetBlockSize() override { return 96; }
    int OpenFileSelector(int, const std::u16string&, std::u16string&) override { return 0; }
    void OnAutomate(int32_t, float) override {}
    void OnUpdateDisplay() override {}
};

// One module hosting the pass-through plug-in, fed by a MIDI source and an audio source,
// its audio and MIDI outputs recorded.
struct hosted_graph {
    explicit hosted_graph(int32_t host_block, bool record_midi_out = true) : graph(host_block) {
        EXPECT_EQ(plugin.Load(plugin_path()), 0);
        plugin.Dispatch(effVendorSpecific, kPassThroughLog, 0, &log);
        module = static_cast<ug_vst_plugin*>(ug_vst_plugin::CreateInstance());
        MakePlugs(1, 1);
        graph.AddFromPinTable(module, nullptr, 0);
        owner.module = module;
        module->AttachPlugin(&plugin, &parameters);
        midi = graph.Add(new test_midi_source());
        midi_sink = graph.Add(new test_midi_sink());
        midi->sort_order = module->sort_order + 1;
        midi_sink->sort_order = module->sort_order - 1;
        TestGraph::Connect(midi, 0, module, 0);
        if (record_midi_out) TestGraph::Connect(module, 2, midi_sink, 0);
    }
    ~hosted_graph() {
        for (parameter_vst* p : parameters) delete p;
    }
    // The plugs as the document side makes them: the audio templates repeated to the
    // plug-in's counts.
    void MakePlugs(int32_t inputs, int32_t outputs) {
        std::vector<InterfaceObject*> pins;
        module->ListInterface(pins);
        std::vector<int32_t> ids = {0, 1, 2};
        ids.insert(ids.end(), static_cast<std::size_t>(inputs), 3);
        ids.insert(ids.end(), static_cast<std::size_t>(outputs), 4);
        ids.insert(ids.end(), {5, 6, 7, 8});
        for (int32_t id : ids) module->AddPlug(MakePlugFromDescription(module, *pins[id], id, true));
        for (InterfaceObject* d : pins) delete d;
    }
    // Plug of an option, counted from the end (1: "Controls On Panel").
    UPlug* option(int32_t from_end) { return module->GetPlug(module->PlugCount() - from_end); }
    void Stream(test_source::signal_fn fn) { graph.Stream(module, 3, std::move(fn)); }
    test_sink* Sink() { return graph.Sink(module, 4); }
    parameter_vst* Parameter(int32_t index, int32_t controller_id) {
        parameters.push_back(new parameter_vst(index));
        parameters.back()->SetControllerId(controller_id);
        return parameters.back();
    }

    module_owner owner;
    HostedVstPlugin plugin{&owner};
    PassThroughLog* log = nullptr;
    std::vector<parameter_vst*> parameters;
    TestGraph graph;
    ug_vst_plugin* module = nullptr;
    test_midi_source* midi = nullptr;
    test_midi_sink* midi_sink = nullptr;
};

bytes Sysex(int32_t size, uint8_t seed) {
    bytes b(static_cast<std::size_t>(size));
    b[0] = 0xF0;
    for (int32_t i = 1; i < size - 1; ++i) b[i] = static_cast<uint8_t>((seed + i) & 0x7F);
    b[size - 1] = 0xF7;
    return b;
}

constexpr int32_t Nrpn(int32_t number) {
    return (parameter_vst::kKindNrpn << 24) | number;
}
constexpr int32_t Controller(int32_t number) {
    return (parameter_vst::kKindController << 24) | number;
}

TEST(VstPluginModule, MidiArrivesWithItsOffsetInOneCallPerSubBlock) {
    hosted_graph h(64);
    ASSERT_NE(h.log, nullptr);
    h.Stream([](int64_t t) { return static_cast<float>(t % 50) / 100.0f; });
    test_sink* out = h.Sink();
    h.midi->SendAt(10, {0x90, 60, 100});
    h.midi->SendAt(70, {0x80, 60, 0});
    h.midi->SendAt(100, {0xE0, 0, 64});
    h.graph.Start();
    h.graph.Run(3);

    EXPECT_EQ(h.log->resumes, 1);
    EXPECT_FLOAT_EQ(h.log->sample_rate, 44100.0f);
    // Events split nothing: one call per sub-block.
    EXPECT_EQ(h.log->replacing_calls, 3);
    EXPECT_EQ(h.log->min_frames, 64);
    ASSERT_EQ(h.log->event_count, 3);
    const int64_t at[] = {10, 70, 100};
    const int32_t delta[] = {10, 6, 36};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.log->events[i].type, kVstMidiType);
        EXPECT_EQ(h.log->events[i].at, at[i]);
        EXPECT_EQ(h.log->events[i].delta, delta[i]);
    }
    EXPECT_EQ(h.log->events[2].bytes[0], 0xE0);
    EXPECT_EQ(h.log->events[2].bytes[2], 64);
    EXPECT_EQ(h.log->events[2].bytes[3], 0);
    ASSERT_GE(out->samples.size(), 192u);
    for (int64_t t = 0; t < 192; ++t) ASSERT_FLOAT_EQ(out->samples[t], static_cast<float>(t % 50) / 100.0f) << t;
    // The note-on the plug-in echoes leaves "MIDI Out" at its own sample.
    ASSERT_EQ(h.midi_sink->messages.size(), 1u);
    EXPECT_EQ(h.midi_sink->messages[0].time, 10);
    EXPECT_EQ(h.midi_sink->messages[0].bytes, (bytes{0x90, 60, 100}));
}

// Messages cross the ring's end many times: each arrives whole, none is cut to a staging size.
TEST(VstPluginModule, SystemExclusiveArrivesWholeAcrossTheRingEnd) {
    hosted_graph h(64);
    std::vector<bytes> sent;
    for (int i = 0; i < 12; ++i) {
        sent.push_back(Sysex(150 + 37 * i, static_cast<uint8_t>(i)));
        h.midi->SendAt(5 + 64 * i, sent.back());
    }
    h.graph.Start();
    for (int i = 0; i < 12; ++i) {
        h.graph.Run(1);
        ASSERT_EQ(h.log->event_count, i + 1);
        const PassThroughLog::event& e = h.log->events[i];
        EXPECT_EQ(e.type, kVstSysExType);
        EXPECT_EQ(e.delta, 5);
        ASSERT_EQ(h.log->last_sysex_size, static_cast<int32_t>(sent[i].size()));
        EXPECT_EQ(bytes(h.log->last_sysex, h.log->last_sysex + h.log->last_sysex_size), sent[i]) << i;
    }
    EXPECT_EQ(h.module->DroppedMessageCount(), 0u);
}

// More than the ring holds within one call: what fits arrives, the rest is dropped whole and
// counted; the messages already queued are never overwritten.
TEST(VstPluginModule, MessagesThatDoNotFitAreDroppedWhole) {
    hosted_graph h(64);
    for (int i = 0; i < 5; ++i) h.midi->SendAt(1 + i, Sysex(300, static_cast<uint8_t>(i)));
    h.midi->SendAt(20, {0x90, 61, 90});
    h.graph.Start();
    h.graph.Run(1);
    ASSERT_EQ(h.log->event_count, 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.log->events[i].type, kVstSysExType);
        EXPECT_EQ(h.log->events[i].size, 300);
        EXPECT_EQ(h.log->events[i].delta, 1 + i);
    }
    EXPECT_EQ(h.log->events[3].type, kVstMidiType);
    EXPECT_EQ(bytes(h.log->last_sysex, h.log->last_sysex + 300), Sysex(300, 2));
    EXPECT_EQ(h.module->DroppedMessageCount(), 2u);
}

TEST(VstPluginModule, ChannelFilterPassesSystemMessages) {
    hosted_graph h(64);
    h.module->GetPlug(1)->EnumValue() = 2;  // the third channel
    h.midi->SendAt(1, {0x90, 60, 100});
    h.midi->SendAt(2, {0x92, 61, 100});
    h.midi->SendAt(3, {0xF8});
    h.midi->SendAt(4, {0xF0, 1, 2, 0xF7});
    h.graph.Start();
    h.graph.Run(1);
    ASSERT_EQ(h.log->event_count, 3);
    EXPECT_EQ(h.log->events[0].bytes[0], 0x92);
    EXPECT_EQ(h.log->events[1].bytes[0], 0xF8);
    EXPECT_EQ(h.log->events[2].type, kVstSysExType);
}

// NRPN 130 (MSB 1, LSB 2), then data entry: 64 << 7 and then the LSB 5 give 8192/16256 and
// 8197/16256; a full 14-bit value stops at 1.0. Each change lands on its own sample (the
// plug-in runs up to it first), and the controllers used do not reach the plug-in, while an
// unassigned one does.
TEST(VstPluginModule, NrpnAutomationSetsParametersClampedToOne) {
    hosted_graph h(64);
    parameter_vst* p = h.Parameter(2, Nrpn(130));
    h.Parameter(1, Controller(9));
    h.option(2)->BoolValue() = true;  // "MIDI Automation"
    h.midi->SendAt(3, {0xB0, 99, 1});
    h.midi->SendAt(4, {0xB0, 98, 2});
    h.midi->SendAt(20, {0xB0, 6, 64});
    h.midi->SendAt(70, {0xB0, 38, 5});
    h.midi->SendAt(80, {0xB0, 7, 99});
    h.midi->SendAt(130, {0xB0, 6, 127});
    h.midi->SendAt(140, {0xB0, 38, 127});
    h.graph.Start();

    h.graph.Run(1);
    EXPECT_EQ(h.log->last_parameter_index, 2);
    EXPECT_FLOAT_EQ(h.log->last_parameter_value, 8192.0f / 16256.0f);
    EXPECT_TRUE(p->changed.load());
    // The plug-in ran up to sample 20, then on from there.
    EXPECT_EQ(h.log->replacing_calls, 2);
    EXPECT_EQ(h.log->frames, 64);

    h.graph.Run(1);
    EXPECT_FLOAT_EQ(h.log->last_parameter_value, 8197.0f / 16256.0f);
    ASSERT_EQ(h.log->event_count, 1);
    EXPECT_EQ(h.log->events[0].bytes[1], 7);
    EXPECT_EQ(h.log->events[0].at, 80);

    h.graph.Run(1);
    EXPECT_EQ(p->value14, 16383);
    EXPECT_FLOAT_EQ(h.log->last_parameter_value, 1.0f);
    EXPECT_EQ(h.log->set_parameter_calls, 4);
}

// A plain controller below 32 drives MSB and, through number + 32, LSB; a controller on
// another channel than the module's is left for the plug-in (and then filtered out).
TEST(VstPluginModule, ControllerAutomationWithChannel) {
    hosted_graph h(64);
    h.Parameter(3, Controller(1));
    h.option(2)->BoolValue() = true;
    h.module->GetPlug(1)->EnumValue() = 0;
    h.midi->SendAt(2, {0xB0, 1, 100});
    h.midi->SendAt(3, {0xB0, 33, 3});
    h.midi->SendAt(4, {0xB1, 1, 5});
    h.graph.Start();
    h.graph.Run(1);
    EXPECT_EQ(h.log->set_parameter_calls, 2);
    EXPECT_FLOAT_EQ(h.log->last_parameter_value, (100.0f * 128.0f + 3.0f) / 16256.0f);
    EXPECT_EQ(h.log->event_count, 0);
}

// Fixed 32-sample mode over host blocks that do not divide by 32: the plug-in sees only
// 32-sample calls on aligned buffers, the output is the input 32 samples later with no gap
// (zeros first), and MIDI keeps its place against the audio.
TEST(VstPluginModule, FixedBlocksDelayByExactly32Samples) {
    for (int32_t host_block : {50, 64, 7}) {
        SCOPED_TRACE(host_block);
        hosted_graph h(host_block);
        h.option(3)->BoolValue() = true;  // "Data Alignment Fix"
        auto signal = [](int64_t t) { return 0.001f * static_cast<float>(t + 1); };
        h.Stream(signal);
        test_sink* out = h.Sink();
        h.midi->SendAt(40, {0x90, 60, 100});
        h.midi->SendAt(95, {0xF0, 1, 0xF7});
        h.graph.Start();
        h.graph.Run(600 / host_block);
        const int64_t n = (600 / host_block) * host_block;
        ASSERT_GE(static_cast<int64_t>(out->samples.size()), n);
        for (int64_t t = 0; t < n; ++t) {
            const float want = t < 32 ? 0.0f : signal(t - 32);
            ASSERT_FLOAT_EQ(out->samples[t], want) << t;
        }
        EXPECT_EQ(h.log->min_frames, 32);
        EXPECT_EQ(h.log->max_frames, 32);
        EXPECT_TRUE(h.log->aligned);
        ASSERT_EQ(h.log->event_count, 2);
        EXPECT_EQ(h.log->events[0].at, 40);
        EXPECT_EQ(h.log->events[0].delta, 8);
        EXPECT_EQ(h.log->events[1].at, 95);
        // What the plug-in sends comes out with the same 32-sample delay as its audio.
        ASSERT_EQ(h.midi_sink->messages.size(), 1u);
        EXPECT_EQ(h.midi_sink->messages[0].time, 40 + 32);
    }
}

TEST(VstPluginModule, ProcessReplacingFixUsesProcessOnZeroedOutputs) {
    hosted_graph h(64);
    h.option(4)->BoolValue() = true;  // "ProcessReplacing Fix"
    h.Stream([](int64_t t) { return 0.25f + 0.0001f * static_cast<float>(t); });
    test_sink* out = h.Sink();
    h.graph.Start();
    h.graph.Run(2);
    EXPECT_EQ(h.log->replacing_calls, 0);
    EXPECT_EQ(h.log->accumulating_calls, 2);
    for (int64_t t = 0; t < 128; ++t) ASSERT_FLOAT_EQ(out->samples[t], 0.25f + 0.0001f * static_cast<float>(t));
}

// Running blocks with MIDI, SysEx, automation and MIDI out in both modes allocates nothing.
TEST(VstPluginModule, RunningAllocatesNothing) {
    for (bool fixed : {false, true}) {
        // The recording sinks allocate as they record: MIDI out goes nowhere, the audio
        // sink has its room made up front.
        hosted_graph h(64, false);
        h.Parameter(0, Controller(7));
        h.option(2)->BoolValue() = true;
        h.option(3)->BoolValue() = fixed;
        h.Stream([](int64_t t) { return static_cast<float>(t % 7) * 0.1f; });
        h.Sink()->samples.reserve(64 * 40);
        for (int i = 0; i < 20; ++i) {
            h.midi->SendAt(64 * i + 3, {0x90, 60, 100});
            h.midi->SendAt(64 * i + 9, {0xB0, 7, static_cast<uint8_t>(i)});
            h.midi->SendAt(64 * i + 11, Sysex(200, static_cast<uint8_t>(i)));
        }
        h.graph.Start();
        h.graph.Run(2);
        tl_test::AllocationCounter counter;
        h.graph.Run(16);
        EXPECT_EQ(counter.Count(), 0) << (fixed ? "fixed" : "direct");
        EXPECT_GE(h.log->event_count, 16 * 2);
    }
}

// A MIDI program change that comes while another thread is inside a call on the plug-in's
// program or state (its chunk, its program names) is not made during that call: it waits for
// the next block, and it never reaches the plug-in as MIDI either.
TEST(VstPluginModule, AProgramChangeDuringAStateCallWaitsForTheNextBlock) {
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed" : "direct");
        hosted_graph h(64);
        h.option(3)->BoolValue() = fixed;
        h.midi->SendAt(10, {0xC0, 5});
        h.graph.Start();
        const int32_t before = h.plugin.GetProgram();
        ASSERT_NE(before, 5);
        {
            const HostedVstPlugin::state_call held(h.plugin);
            h.graph.Run(1);
            EXPECT_EQ(h.plugin.GetProgram(), before);
        }
        h.graph.Run(1);
        EXPECT_EQ(h.plugin.GetProgram(), 5);
        for (int32_t i = 0; i < h.log->event_count; ++i) EXPECT_NE(h.log->events[i].bytes[0], 0xC0);
    }
}

}  // namespace
