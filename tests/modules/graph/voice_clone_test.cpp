// Voices at build time: per-voice marking, voice mutes and adders where a voice's signal
// leaves it, and the cloning of voice 0 into the other voices.

#include <gtest/gtest.h>

#include <set>

#include "graph_test_modules.h"

using namespace graph_test;

namespace {

// controller -> filter(in 0); lfo (shared) -> filter(in 1); filter -> output (linear input,
// shared).
struct poly_patch : graph {
    recording_controller* ctrl;
    node* lfo;
    node* filter;
    node* output;

    // The graph is wired but not built, so a test can still hold the original modules and choose
    // when the voices are made. The controller flags are added to the clonable flag and do not
    // replace it.
    explicit poly_patch(int32_t polyphony, int32_t reserve, uint32_t controller_flags = 0) {
        root->SetPolyphony(polyphony);
        root->SetPolyphonyReserve(reserve);
        ctrl = Add(new recording_controller(ug_base::kClonableVoiceController | controller_flags));
        lfo = Node({kAudioOut});
        filter = Node({kAudioIn, kAudioIn, kAudioOut});
        output = Node({kLinearAudioIn});
        Line(ctrl, 0, filter, 0);
        Line(lfo, 0, filter, 1);
        Line(filter, 2, output, 0);
    }
};

TEST(VoiceClone, PolyphonyAndReserveMakeTheVoiceCount) {
    struct {
        int32_t polyphony, reserve, voices;
    } cases[] = {{2, 3, 5}, {1, 0, 1}, {16, 3, 19}, {300, 40, 160}};  // 128 and 32 at most
    for (const auto& c : cases) {
        SCOPED_TRACE(c.polyphony);
        poly_patch p(c.polyphony, c.reserve);
        p.Build();
        ASSERT_EQ(p.root->VoiceCount(), c.voices);
        // A set counts distinct pointers, so a controller shared by two voices would make it
        // smaller than the voice count.
        std::set<ug_base*> controllers;
        for (int32_t i = 0; i < c.voices; ++i) {
            Voice* v = p.root->VoiceAt(i);
            EXPECT_EQ(v->number, i);
            ASSERT_NE(v->controller, nullptr);
            EXPECT_TRUE(v->controller->flags & ug_base::kPerVoice);
            controllers.insert(v->controller);
        }
        EXPECT_EQ(static_cast<int32_t>(controllers.size()), c.voices);
    }
}

TEST(VoiceClone, PerVoiceMarksFollowTheControllersSignal) {
    poly_patch p(2, 0);
    p.Build();
    EXPECT_TRUE(p.ctrl->flags & ug_base::kPerVoice);
    EXPECT_TRUE(p.filter->flags & ug_base::kPerVoice);
    // The lfo feeds a per-voice module but receives nothing from the controller, so it stays
    // shared. The output is reached by the voice signal, yet its linear input lets the voices be
    // summed before it.
    EXPECT_FALSE(p.lfo->flags & ug_base::kPerVoice);
    EXPECT_FALSE(p.output->flags & ug_base::kPerVoice);
}

TEST(VoiceClone, SharedModuleFeedsEveryClone) {
    poly_patch p(2, 3);
    p.Build();
    UPlug* lfo_out = p.lfo->GetPlug(0);
    // Polyphony 2 plus reserve 3 gives five voices, and the one lfo output has a line to the
    // filter in each of them.
    ASSERT_EQ(lfo_out->connections.size(), 5u);
    std::set<ug_base*> filters;
    for (UConnection* c : lfo_out->connections) {
        EXPECT_EQ(c->to->index, 1);
        filters.insert(c->to->owner);
    }
    EXPECT_EQ(filters.size(), 5u);
    // Every filter clone is fed by the controller of its own voice.
    for (int32_t i = 0; i < p.root->VoiceCount(); ++i) {
        Voice* v = p.root->VoiceAt(i);
        ug_base* filter = nullptr;
        // The filters reached from the lfo serve as a lookup to find the one that belongs to this
        // voice.
        for (ug_base* m : v->modules)
            if (filters.count(m)) filter = m;
        ASSERT_NE(filter, nullptr) << "voice " << i;
        EXPECT_EQ(Feeder(filter->GetPlug(0)), v->controller);
        // This holds for voice 0 as well: the original filter reports itself as its clone master.
        EXPECT_EQ(filter->GetCloneMaster(), p.filter);
    }
}

TEST(VoiceClone, SignalLeavingItsVoicePassesAMuteAndOneAdder) {
    poly_patch p(2, 3);
    p.Build();
    auto adders = p.All<ug_adder2>();
    ASSERT_EQ(adders.size(), 1u);
    ug_adder2* adder = adders[0];
    EXPECT_EQ(Feeder(p.output->GetPlug(0)), adder);
    EXPECT_TRUE(adder->flags & ug_base::kPolyphonyBarrier);
    EXPECT_FALSE(adder->flags & ug_base::kPerVoice);
    // Plug 0 is the adder's output and the other five are inputs, one for each voice. The loop
    // below therefore starts at 1.
    ASSERT_EQ(adder->PlugCount(), 1 + 5);

    auto mutes = p.All<ug_voice_mute>();
    ASSERT_EQ(mutes.size(), 5u);
    std::set<ug_base*> fed_by;
    for (int32_t i = 1; i < adder->PlugCount(); ++i) {
        auto* mute = dynamic_cast<ug_voice_mute*>(Feeder(adder->GetPlug(i)));
        ASSERT_NE(mute, nullptr);
        // Masking with both flags and comparing with both requires the two to be set together; a
        // plain truth test would pass with either one.
        EXPECT_EQ(mute->flags & (ug_base::kPerVoice | ug_base::kVoiceMute),
                  ug_base::kPerVoice | ug_base::kVoiceMute);
        // The mute takes the filter of its own voice.
        ug_base* filter = Feeder(mute->GetPlug(ug_voice_mute::PN_IN));
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->GetCloneMaster(), p.filter);
        // One connection means that the filter goes to its mute alone, with no second path around
        // it to the output.
        EXPECT_EQ(filter->GetPlug(2)->connections.size(), 1u);
        fed_by.insert(filter);
    }
    // Five distinct filters show that no voice is summed twice while another is missing.
    EXPECT_EQ(fed_by.size(), 5u);
}

TEST(VoiceClone, ControllerFlag400SetsTheMutesFourthPlug) {
    for (bool flag : {false, true}) {
        poly_patch p(2, 0, flag ? ug_base::kVoiceMuteFourthPin : 0);
        p.Build();
        for (ug_voice_mute* mute : p.All<ug_voice_mute>()) {
            UPlug* steal = mute->GetPlug(ug_voice_mute::PN_MUTE_ON_STEAL);
            // Without the controller flag the plug stays unconnected, so its value is checked only
            // in the flagged case.
            EXPECT_EQ(steal->IsConnected(), flag);
            if (flag) {
                EXPECT_TRUE(steal->BoolValue());
            }
        }
    }
}

TEST(VoiceClone, MidiFromAVoiceReachesTheSharedInputDirectly) {
    graph g;
    g.root->SetPolyphony(3);
    g.root->SetPolyphonyReserve(0);
    auto* ctrl = g.Add(new recording_controller());
    node* voice_midi = g.Node({kAudioIn, kMidiOut});
    node* merger = g.Node({kMidiIn});
    graph::Line(ctrl, 0, voice_midi, 0);
    graph::Line(voice_midi, 1, merger, 0);
    g.Build();
    ASSERT_TRUE(voice_midi->flags & ug_base::kPerVoice);
    // Three voices give three lines into the one MIDI input. Unlike audio, they need neither a
    // mute nor an adder in between.
    EXPECT_EQ(merger->GetPlug(0)->connections.size(), 3u);
    EXPECT_TRUE(g.All<ug_voice_mute>().empty());
    EXPECT_TRUE(g.All<ug_adder_midi>().empty());
}

TEST(VoiceClone, SecondControllerInOneVoiceFaultsTheMaster) {
    graph g;
    g.Add(new recording_controller());
    EXPECT_FALSE(g.master.IsFaulted());
    // The fault is raised while the module is being added, with no Build needed, and the voice
    // does not take the second controller.
    auto* second = g.Add(new recording_controller());
    EXPECT_TRUE(g.master.IsFaulted());
    EXPECT_NE(g.root->VoiceAt(0)->controller, second);
}

TEST(VoiceClone, ContainerWithoutControllerKeepsOneSharedVoice) {
    graph g;
    node* a = g.Node({kAudioOut});
    node* b = g.Node({kAudioIn});
    graph::Line(a, 0, b, 0);
    g.Build();
    // With no controller there is nothing to clone for, so both modules stay in voice 0 and no
    // mute is put between them.
    EXPECT_EQ(g.root->VoiceCount(), 1);
    EXPECT_FALSE(a->flags & ug_base::kPerVoice);
    EXPECT_FALSE(b->flags & ug_base::kPerVoice);
    EXPECT_TRUE(g.All<ug_voice_mute>().empty());
}

}  // namespace
