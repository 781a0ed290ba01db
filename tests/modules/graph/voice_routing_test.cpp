// Voices at build time beyond cloning (note-per-voice controllers, the voice monitor, nested
// containers) and the messages that reach one voice at run time.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "graph_test_modules.h"

using namespace graph_test;

namespace {

// A note-per-voice controller (no flag 0x100000): it hands each module it feeds the voice
// number of the output that feeds it (output i -> voice i + 1).
class note_per_voice_controller : public node {
public:
    // The clonable flag is left out, so voices come from the outputs and not from cloning. Two
    // outputs make voices 1 and 2.
    note_per_voice_controller() : node({kAudioOut, kAudioOut}, kVoiceControllerFlag) {}
    ug_base* Create() override { return new note_per_voice_controller(); }
    // The number passed in is ignored, because this controller is where the numbering starts.
    // Output 0 hands out voice 1 and output 1 voice 2; voice 0 is left for the controller and the
    // shared modules.
    void SetVoiceIdDownstream(int32_t) override {
        for (UPlug* p : plugs)
            for (UConnection* c : p->connections) c->to->owner->SetVoiceIdDownstream(p->index + 1);
    }
};

TEST(VoiceRouting, NotePerVoiceControllerMovesModulesIntoTheirVoices) {
    graph g;
    auto* ctrl = g.Add(new note_per_voice_controller());
    node* a = g.Node({kAudioIn, kAudioOut});
    node* b = g.Node({kAudioIn, kAudioOut});
    node* a_env = g.Node({kAudioOut});  // feeds a: joins a's voice through the upstream pass
    // The barrier flag stops the voice numbers here. The module is fed from both voices, so it can
    // belong to neither and stays in voice 0.
    node* mix = g.Node({kAudioIn}, ug_base::kPolyphonyBarrier);
    graph::Line(ctrl, 0, a, 0);
    graph::Line(ctrl, 1, b, 0);
    graph::Line(a_env, 0, a, 0);  // merged with the controller's line through an adder
    graph::Line(a, 1, mix, 0);
    graph::Line(b, 1, mix, 0);
    g.Build();
    // Voice 0 for the shared modules plus one voice for each controller output.
    ASSERT_EQ(g.root->VoiceCount(), 3);
    auto in_voice = [&](int32_t v, ug_base* m) {
        const auto& list = g.root->VoiceAt(v)->modules;
        return std::find(list.begin(), list.end(), m) != list.end();
    };
    EXPECT_TRUE(in_voice(1, a));
    EXPECT_TRUE(in_voice(1, a_env));
    EXPECT_TRUE(in_voice(2, b));
    EXPECT_TRUE(in_voice(0, ctrl));
    EXPECT_TRUE(in_voice(0, mix));
    // Both voices point to the same controller object, whereas cloned voices have one each.
    EXPECT_EQ(g.root->VoiceAt(1)->controller, ctrl);
    EXPECT_EQ(g.root->VoiceAt(2)->controller, ctrl);
    EXPECT_TRUE(a->flags & ug_base::kPerVoice);
    EXPECT_FALSE(mix->flags & ug_base::kPerVoice);
}

// A stand-in for the voice monitor: an adder that remembers its voice.
class test_monitor : public ug_adder2 {
public:
    static ug_base* CreateInstance() { return new test_monitor(); }
    ug_base* Create() override { return CreateInstance(); }
};

TEST(VoiceRouting, VoiceMonitorWatchesWhatLeavesEachVoice) {
    graph g;
    // The type has to be registered before Build, which looks it up by this id when it makes the
    // voices.
    g.types.add(u"VoiceMonitor", &test_monitor::CreateInstance);
    g.root->SetPolyphony(3);
    g.root->SetPolyphonyReserve(0);
    auto* ctrl = g.Add(new recording_controller());
    node* osc = g.Node({kAudioIn, kAudioOut});
    node* out = g.Node({kLinearAudioIn});
    graph::Line(ctrl, 0, osc, 0);
    graph::Line(osc, 1, out, 0);
    g.Build();
    auto monitors = g.All<test_monitor>();
    ASSERT_EQ(monitors.size(), 3u);
    for (int32_t v = 0; v < 3; ++v) {
        test_monitor* mon = nullptr;
        // The monitor is searched in the voice's own module list, so finding one also proves that
        // it was placed in the right voice.
        for (ug_base* m : g.root->VoiceAt(v)->modules)
            if (auto* t = dynamic_cast<test_monitor*>(m)) mon = t;
        ASSERT_NE(mon, nullptr) << "voice " << v;
        EXPECT_TRUE(mon->flags & ug_base::kPerVoice);
        // It watches the voice's signal where it leaves the voice (after the mute).
        ug_base* watched = Feeder(mon->GetPlug(1));
        ASSERT_NE(watched, nullptr);
        EXPECT_NE(dynamic_cast<ug_voice_mute*>(watched), nullptr);
        // The watched mute must be in the same voice as its monitor; a monitor wired to a
        // neighbour's mute would pass the type check above but fail here.
        const auto& list = g.root->VoiceAt(v)->modules;
        EXPECT_NE(std::find(list.begin(), list.end(), watched), list.end());
    }
}

TEST(VoiceRouting, PerVoiceContainerIsClonedWithItsContents) {
    graph g;
    g.root->SetPolyphony(2);
    g.root->SetPolyphonyReserve(0);
    auto* ctrl = g.Add(new recording_controller());
    auto* inner = g.Add(new ug_container());
    // The filter is put inside the inner container, but the lines below connect it straight to
    // modules of the root. The clone must therefore get its outside connections anew.
    node* filter = g.Node({kAudioIn, kAudioOut}, 0, inner);
    node* out = g.Node({kLinearAudioIn});
    graph::Line(ctrl, 0, filter, 0);
    graph::Line(filter, 1, out, 0);
    g.Build();
    ASSERT_EQ(g.root->VoiceCount(), 2);
    ug_container* clone = nullptr;
    for (ug_base* m : g.root->VoiceAt(1)->modules)
        if (auto* c = dynamic_cast<ug_container*>(m)) clone = c;
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetCloneMaster(), inner);
    ug_base* filter_clone = nullptr;
    // The inner container has no controller, so its contents are in its voice 0. The test against
    // filter itself is needed because an original reports itself as its clone master.
    for (ug_base* m : clone->VoiceAt(0)->modules)
        if (m->GetCloneMaster() == filter && m != filter) filter_clone = m;
    ASSERT_NE(filter_clone, nullptr);
    EXPECT_EQ(filter_clone->GetParentContainer(), clone);
    // Fed by the controller of voice 1, exactly once.
    ASSERT_EQ(filter_clone->GetPlug(0)->connections.size(), 1u);
    EXPECT_EQ(Feeder(filter_clone->GetPlug(0)), g.root->VoiceAt(1)->controller);
    // The output side must not be doubled either: the clone's signal leaves through one
    // connection.
    EXPECT_EQ(filter_clone->GetPlug(1)->connections.size(), 1u);
}

// ---- Run-time messages to one voice ----

struct two_voices : graph {
    recording_controller* ctrl;
    node* filter;
    two_voices() {
        root->SetPolyphony(2);
        root->SetPolyphonyReserve(0);
        ctrl = Add(new recording_controller());
        // Pin 1 is the float input that the value test addresses; the audio input and output
        // around it carry the voice signal.
        filter = Node({kAudioIn, {DR_IN, DT_FLOAT}, kAudioOut});
        node* out = Node({kLinearAudioIn});
        Line(ctrl, 0, filter, 0);
        Line(filter, 2, out, 0);
        Build();
        root->OpenVoices(&master);  // voice numbers become the modules' voice ids
        // Building and opening may leave events in the queues. Emptying them lets the tests count
        // exactly what their own messages add.
        for (int32_t i = 0; i < root->VoiceCount(); ++i)
            for (ug_base* m : root->VoiceAt(i)->modules) m->DeleteAllEvents();
    }
    // Finds the filter of a voice through its clone master, which works for the original in voice
    // 0 and for the clone in voice 1. The result is null if the voice has none.
    ug_base* FilterOfVoice(int32_t v) {
        for (ug_base* m : root->VoiceAt(v)->modules)
            if (m->GetCloneMaster() == filter) return m;
        return nullptr;
    }
};

TEST(VoiceRouting, ValueForANoteReachesTheCloneInItsVoice) {
    two_voices g;
    Voice* v = g.root->NoteOn(0, 60, 100, voice_mode::kSoftSteal, -1);
    ASSERT_NE(v, nullptr);
    const float value = 0.75f;
    // The handle is that of the original filter, and the key picks the voice whose copy gets the
    // value. Here that is plug 1, at time 5, with the 4 bytes of a float.
    g.root->SendValueToVoiceOfNote(5, g.filter->handle, 60, 1, 4, &value);
    ug_base* target = g.FilterOfVoice(v->number);
    // With voices 0 and 1, 1 - number is the other voice.
    ug_base* other = g.FilterOfVoice(1 - v->number);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->FirstEvent(), nullptr);
    EXPECT_EQ(target->FirstEvent()->type, UET_EVENT_SETPIN);
    EXPECT_EQ(target->FirstEvent()->parm1, 1);
    EXPECT_EQ(target->FirstEvent()->time, 5);
    EXPECT_EQ(other->FirstEvent(), nullptr);
    // A key without voice, and a plug index the module lacks, change nothing.
    g.root->SendValueToVoiceOfNote(6, g.filter->handle, 61, 1, 4, &value);
    g.root->SendValueToVoiceOfNote(6, g.filter->handle, 60, 99, 4, &value);
    // Still the one event from the valid call, so neither of the two calls above queued anything
    // here.
    EXPECT_EQ(target->EventCount(), 1u);
}

TEST(VoiceRouting, AftertouchAndTuningGoToTheKeysVoice) {
    two_voices g;
    Voice* v60 = g.root->NoteOn(0, 60, 100, voice_mode::kSoftSteal, -1);
    Voice* v62 = g.root->NoteOn(0, 62, 100, voice_mode::kSoftSteal, -1);
    ASSERT_TRUE(v60 && v62);
    // Dropping the note-on events leaves the queues empty, so a count of 1 below means exactly the
    // message under test.
    for (Voice* v : {v60, v62}) v->controller->DeleteAllEvents();
    g.root->SendPolyAftertouch(3, 62, 77);
    // A tuning change does two things: it reaches the controller of the voice that plays the key,
    // and it is stored for the key, as GetNoteTuning shows at the end.
    g.root->SendTuningToVoices(4, 60, 999);
    ASSERT_EQ(v62->controller->EventCount(), 1u);
    EXPECT_EQ(v62->controller->FirstEvent()->type, UET_POLY_AFTERTOUCH);
    EXPECT_EQ(v62->controller->FirstEvent()->parm1, 77);
    ASSERT_EQ(v60->controller->EventCount(), 1u);
    EXPECT_EQ(v60->controller->FirstEvent()->type, UET_TUNING_CHANGE);
    EXPECT_EQ(v60->controller->FirstEvent()->parm1, 999);
    EXPECT_EQ(g.root->GetNoteTuning(60), 999);
}

TEST(VoiceRouting, NoteOffOfEveryKeyReleasesAllVoices) {
    two_voices g;
    g.root->NoteOn(0, 60, 100, voice_mode::kSoftSteal, -1);
    g.root->NoteOn(0, 62, 100, voice_mode::kSoftSteal, -1);
    // Key -1 stands for all keys. The result is 0 when voices were released and -1 when no voice
    // plays the key.
    EXPECT_EQ(g.root->NoteOff(9, -1, 0), 0);
    for (int32_t i = 0; i < 2; ++i) {
        Voice* v = g.root->VoiceAt(i);
        // The release time is the time of the note-off, and both voices get the same one.
        EXPECT_EQ(v->release_time, 9);
        ASSERT_NE(v->controller->LastEvent(), nullptr);
        EXPECT_EQ(v->controller->LastEvent()->type, UET_NOTE_OFF);
    }
    EXPECT_EQ(g.root->NoteOff(10, 70, 0), -1);  // no voice plays it
}

}  // namespace
