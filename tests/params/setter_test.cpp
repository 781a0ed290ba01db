// The parameter setter (per-voice values into module inputs) and watcher (module outputs into
// parameters).

#include <gtest/gtest.h>

#include <cstring>

#include "params/dsp_fake_host.h"
#include "params/dsp_patch_parameter.h"
#include "support/TestGraph.h"

namespace {

// The graph is declared before the host, which takes the graph's master when it is built. The
// three recorders stand for voices 0 to 2, so a test can see both that a value reaches its voice
// and that the others get nothing.
struct SetterFixture : ::testing::Test {
    TestGraph graph{64};
    fake_patch_host host{&graph.Master()};
    ug_patch_param_setter* setter = nullptr;
    value_recorder* voice[3] = {};

    void SetUp() override {
        setter = graph.Add(new ug_patch_param_setter());
        setter->SetHost(&host);
        for (int v = 0; v < 3; ++v) {
            voice[v] = graph.Add(new value_recorder());
            voice[v]->voice_id = v;
            voice[v]->got.reserve(64);
            // Both setter outputs go to all three recorders: recorder pin 0 gets the active value
            // and pin 1 the voice id. The pin numbers in the expected lists are these.
            TestGraph::Connect(setter, ug_patch_param_setter::PN_VOICE_ACTIVE, voice[v], 0);
            TestGraph::Connect(setter, ug_patch_param_setter::PN_VOICE_ID, voice[v], 1);
        }
        graph.Start();
        graph.Run(1);
        // Drops what arrived during the start and the first run, so a test sees only its own
        // events.
        for (auto* r : voice) r->got.clear();
    }
};

TEST_F(SetterFixture, VoiceActiveIsCachedPerVoiceVoiceIdAlwaysSent) {
    setter->SetVoiceActive(graph.Clock(), 1, 1.0f);  // the cache starts at 1.0: nothing
    setter->SetVoiceId(graph.Clock(), 1, 60);
    setter->SetVoiceId(graph.Clock() + 1, 1, 60);
    setter->SetVoiceActive(graph.Clock() + 2, 1, 0.0f);
    setter->SetVoiceActive(graph.Clock() + 3, 1, 0.0f);
    graph.Run(1);
    EXPECT_TRUE(voice[0]->got.empty());
    EXPECT_TRUE(voice[2]->got.empty());
    std::vector<std::pair<int32_t, float>> seen;
    for (auto& g : voice[1]->got) seen.push_back({g.pin, g.v});
    // Five calls give three events: 1.0 equals the starting cache, both ids of 60 go out, and of
    // the two 0.0 values the second equals the cache the first one left.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, float>>{{1, 60.0f}, {1, 60.0f}, {0, 0.0f}}));
}

TEST_F(SetterFixture, RetryEventStartsPendingNotes) {
    setter->AddEvent(graph.Clock() + 3, UET_RETRY_PENDING_NOTES);
    graph.Run(1);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].what, 's');
}

// A module whose float output (pin 0) the watcher follows.
class float_producer : public ug_base {
public:
    // The pin reads its value from the member out, so a test sets out first and then calls
    // SendPinValue to pass it on.
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::value(d, &out, u"Out", DR_OUT, DT_FLOAT, u"", u"", 0);
    }
    float out = 0;
};

TEST(WatcherTest, WatchedOutputReachesParameterAndGui) {
    TestGraph graph(64);
    fake_patch_host host(&graph.Master());
    dsp_patch_manager manager(&host);
    auto* producer = graph.Add(new float_producer());
    auto* watcher = graph.Add(new ug_patch_param_watcher());
    // The host has to know the watcher and the producer's handle before ConnectToOwnPlug, which
    // finds its module by handle 42 and adds the watch at once, before the graph starts.
    host.watcher = watcher;
    host.modules.push_back({42, producer});
    auto* p = static_cast<dsp_patch_parameter_float*>(manager.AddParameter(22));
    p->handle = 900;
    p->AllocateStorage(128, 1);
    p->SetGuiModuleHandle(42);
    p->ConnectToOwnPlug(0);
    ASSERT_EQ(watcher->Watched().size(), 1u);
    graph.Start();
    EXPECT_FALSE(watcher->IsFromPerVoiceModule(0));
    producer->out = 3.5f;
    producer->SendPinValue(graph.Clock(), producer->GetPlug(0));
    graph.Run(1);
    float v;
    std::memcpy(&v, p->Storage(0)->GetData(0), 4);
    EXPECT_FLOAT_EQ(v, 3.5f);
    // The value reaches the parameter during the run, but the GUI's copy waits in a queue: it has
    // to be serviced before the reader gets a frame.
    host.to_gui.ServiceWriters();
    frame_reader r;
    host.to_gui.ReadMessages(&r);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(records_of(r.frames[0].payload), cat({{0}, le32(0), le32(0), lef(3.5f), le32(-1)}));
    // A module output is never driven by the parameter.
    p->SendCurrentValue(false, 0);
}

// A line from a "MIDI Out" stores the output plug's address in the pin's cell. Every setter and
// watcher keeps its own cell, so two instances wired at once each still find their own plug.
TEST(ParameterModuleMidiTest, EachInstanceKeepsItsOwnMidiOutCell) {
    TestGraph graph(64);
    // Two of each class, at 0 and 2 and at 1 and 3, because a cell shared by a class shows only
    // when that class has two instances. The pins in out_pin follow the same order.
    ug_base* sources[] = {graph.Add(new ug_patch_param_setter()), graph.Add(new ug_patch_param_watcher()),
                          graph.Add(new ug_patch_param_setter()), graph.Add(new ug_patch_param_watcher())};
    const int32_t out_pin[] = {ug_patch_param_setter::PN_MIDI_OUT, ug_patch_param_watcher::PN_MIDI_OUT,
                               ug_patch_param_setter::PN_MIDI_OUT, ug_patch_param_watcher::PN_MIDI_OUT};
    for (int i = 0; i < 4; ++i) {
        auto* sink = graph.Add(new ug_patch_param_watcher());
        TestGraph::Connect(sources[i], out_pin[i], sink, ug_patch_param_watcher::PN_MIDI_IN);
    }
    // Checked only after all four are wired: with a shared cell, source 2 would have overwritten
    // what source 0 stored, and source 0 would find the wrong plug.
    for (int i = 0; i < 4; ++i) {
        UPlug* out = sources[i]->GetPlug(out_pin[i]);
        ASSERT_NE(out->value, nullptr);
        UPlug* stored = nullptr;
        std::memcpy(&stored, out->value, sizeof stored);
        EXPECT_EQ(stored, out) << "source " << i;
    }
}

}  // namespace
