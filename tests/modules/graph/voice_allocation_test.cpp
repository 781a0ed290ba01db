// Voice allocation at run time: a container with a recording voice controller is driven
// through note-on, key-up, the hold pedal and voice suspension; each scenario states the note
// events every voice's controller received.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_test_modules.h"
#include "support/AllocationCounter.h"

using namespace graph_test;

namespace {

// The key defaults to 0, so steps that concern no key, the pedal and the start of pending notes,
// are written as {op, time} alone.
struct step {
    char op;  // 'n' note on, 'u' key up, 'P' pedal down, 'p' pedal up, 's' suspend the key's voice,
              // 'S' start pending notes, 'd' deactivate the key's voice
    int64_t time;
    int32_t key = 0;
};

// One run from a fresh rig. The container gets polyphony plus reserve voices, so {2, 3} numbers
// them v0 to v4 in the events text. The mode goes with every step, because both note-on and key-up
// depend on it.
struct scenario {
    const char* name;
    int32_t polyphony, reserve, mode;
    std::vector<step> steps;
    const char* events;   // per voice, "v<n>: on<key>@<t> off<key>@<t> ..." joined by " | "
    const char* pending;  // keys left waiting, space separated
};

// The smallest graph that has voices: a controller wired to one linear audio input. The
// controllers' queues are not consumed between steps, so they hold the history of a scenario.
struct voice_rig : graph {
    recording_controller* ctrl;
    recording_setter* setter = nullptr;

    // Polyphony and reserve have to be set before Build, which creates the voices from them.
    voice_rig(int32_t polyphony, int32_t reserve) {
        root->SetPolyphony(polyphony);
        root->SetPolyphonyReserve(reserve);
        ctrl = Add(new recording_controller());
        node* sink = Node({kLinearAudioIn});
        Line(ctrl, 0, sink, 0);
        Build();
        // The build makes the setter from the test registry, so it can be looked up only after
        // Build. The cast gives null when there is no setter or it is of another type, and the
        // tests that need it would then have nothing to read.
        setter = dynamic_cast<recording_setter*>(root->parameter_setter);
    }

    // It returns void because ASSERT_NE needs that. A failed assertion leaves this call only, and
    // the caller's loop goes on with the next step.
    void Run(const step& s, int32_t mode) {
        const bool mono = voice_mode::IsMono(mode);
        // NoteOn takes the packed mode, but KeyUp wants the mono flag and the priority apart. The
        // priority is in bits 8 to 15 of a mono mode; for the other modes 0 is passed.
        const int32_t priority = mono ? (mode >> 8) & 0xFF : 0;
        switch (s.op) {
            case 'n':
                root->NoteOn(s.time, s.key, 100, mode, -1);
                break;
            case 'u':
                root->KeyUp(s.time, s.key, 0.5f, mono, priority);
                break;
            case 'P':
            case 'p':
                root->SetHoldPedal(s.time, s.op == 'P');
                break;
            case 's':
            case 'd': {
                // A voice is still found by its key after it was released. The scenarios rely on
                // this when they suspend a voice that has already been stolen.
                Voice* v = root->FindVoiceOfNote(s.key);
                ASSERT_NE(v, nullptr) << "no voice plays " << s.key;
                if (s.op == 's') {
                    v->Suspend(s.time);
                } else {
                    v->Deactivate(s.time);
                }
                break;
            }
            case 'S':
                root->StartPendingNotes(s.time);
                break;
        }
    }

    // Note events queued on each voice's controller.
    std::string Events() const {
        std::string text;
        // Voices without note events are left out but keep their numbers, so a text may begin with
        // "v1:" when voice 0 never played.
        for (int32_t i = 0; i < root->VoiceCount(); ++i) {
            std::string voice;
            // The walk follows the next links and removes nothing, so the text can be built
            // without changing the queue.
            for (TessaLoomEvent* e = root->VoiceAt(i)->controller->FirstEvent(); e != nullptr; e = e->next) {
                if (e->type != UET_NOTE_ON && e->type != UET_NOTE_OFF) continue;
                // The key is in parm2 for both event types: a note-on for key 60 at time 0 becomes
                // "on60@0".
                voice += (voice.empty() ? "" : " ") + std::string(e->type == UET_NOTE_ON ? "on" : "off") +
                         std::to_string(e->parm2) + "@" + std::to_string(e->time);
            }
            if (voice.empty()) continue;
            text += (text.empty() ? "" : " | ") + ("v" + std::to_string(i) + ": ") + voice;
        }
        return text;
    }

    // A velocity of 0 means that the key does not wait. Keys are listed from low to high, whatever
    // order they were played in.
    std::string Pending() const {
        std::string text;
        for (int32_t k = 0; k < 128; ++k)
            if (root->PendingVelocity(k) != 0) text += (text.empty() ? "" : " ") + std::to_string(k);
        return text;
    }
};

using voice_mode::kHardSteal;
using voice_mode::kHighest;
using voice_mode::kLast;
using voice_mode::kLowest;
using voice_mode::kOverlap;
using voice_mode::kSoftSteal;
using voice_mode::Mono;

// The first scenario, traced: 60 takes v1 and 62 takes v0. At 20 no voice is free for 64, so the
// oldest, v1, gets off60@20 and 64 waits. Suspending 60's voice at 30 frees v1, and the 'S' step
// then starts 64 there, giving on64@30 and an empty pending list. With reserve 3 the third note
// need not wait: it starts on v2 at the same time as v4 gets its note-off, because the reserve
// covers the voice that is still fading.
const scenario kScenarios[] = {
    // Voices are searched from the last one down, so the first note takes the last voice.
    {"soft_steal_takes_the_oldest_and_the_key_waits",
     2,
     0,
     kSoftSteal,
     {{'n', 0, 60}, {'n', 10, 62}, {'n', 20, 64}, {'s', 30, 60}, {'S', 30}},
     "v0: on62@10 | v1: on60@0 off60@20 on64@30",
     ""},
    {"soft_steal_prefers_the_voice_released_earliest",
     2,
     0,
     kSoftSteal,
     {{'n', 0, 60}, {'n', 10, 62}, {'u', 15, 62}, {'n', 20, 64}},
     "v0: on62@10 off62@15 off62@20 | v1: on60@0",
     "64"},
    {"reserve_voice_starts_while_the_oldest_is_stolen",
     2,
     3,
     kSoftSteal,
     {{'n', 0, 60}, {'n', 10, 62}, {'n', 20, 64}},
     "v2: on64@20 | v3: on62@10 | v4: on60@0 off60@20",
     ""},
    {"no_free_reserve_voice_waits_without_stealing",
     2,
     3,
     kSoftSteal,
     {{'n', 0, 60}, {'n', 10, 62}, {'n', 20, 64}, {'n', 30, 65}, {'n', 40, 67}, {'n', 50, 69}},
     "v0: on67@40 | v1: on65@30 | v2: on64@20 off64@40 | v3: on62@10 off62@30 | v4: on60@0 off60@20",
     "69"},
    {"soft_steal_reuses_the_voice_of_the_same_key",
     2,
     0,
     kSoftSteal,
     {{'n', 0, 60}, {'n', 10, 60}},
     "v1: on60@0 on60@10",
     ""},
    {"hard_steal_releases_the_same_key_first",
     2,
     0,
     kHardSteal,
     {{'n', 100, 60}, {'n', 100, 60}},
     "v0: on60@100 | v1: on60@100 off60@100",
     ""},
    {"overlap_closes_the_gate_and_takes_another_voice",
     2,
     0,
     kOverlap,
     {{'n', 0, 60}, {'n', 10, 60}},
     "v0: on60@10 | v1: on60@0 off60@10",
     ""},
    {"mono_last_returns_to_the_previous_key",
     1,
     0,
     Mono(kLast),
     {{'n', 0, 60}, {'n', 10, 64}, {'n', 20, 67}, {'u', 30, 67}, {'u', 40, 60}},
     "v0: on60@0 on64@10 on67@20 on64@30",
     ""},
    {"mono_lowest_plays_a_higher_key_only_when_the_low_one_goes",
     1,
     0,
     Mono(kLowest),
     {{'n', 0, 60}, {'n', 10, 64}, {'u', 20, 60}},
     "v0: on60@0 on64@20",
     ""},
    {"mono_highest_plays_a_lower_key_only_when_the_high_one_goes",
     1,
     0,
     Mono(kHighest),
     {{'n', 0, 64}, {'n', 10, 60}, {'u', 20, 64}},
     "v0: on64@0 on60@20",
     ""},
    {"hold_pedal_keeps_a_released_key_until_it_goes_up",
     2,
     0,
     kSoftSteal,
     {{'P', 0}, {'n', 0, 60}, {'u', 10, 60}, {'p', 20}},
     "v1: on60@0 off60@20",
     ""},
    {"note_on_of_a_pending_key_clears_it",
     1,
     0,
     kSoftSteal,
     {{'n', 0, 60}, {'n', 10, 62}, {'s', 20, 60}, {'n', 25, 62}, {'S', 30}},
     "v0: on60@0 off60@10 on62@25",
     ""},
    {"deactivated_voice_is_not_counted",
     2,
     0,
     kSoftSteal,
     {{'n', 0, 60}, {'u', 5, 60}, {'d', 6, 60}, {'n', 10, 62}, {'n', 20, 64}},
     "v0: on62@10 | v1: on60@0 off60@5",
     "64"},
};

class VoiceAllocation : public ::testing::TestWithParam<scenario> {};

TEST_P(VoiceAllocation, ControllersReceiveTheExpectedNotes) {
    const scenario& s = GetParam();
    voice_rig rig(s.polyphony, s.reserve);
    ASSERT_NE(rig.setter, nullptr);
    // The steps run in list order and the times are passed on as written, so a scenario has to
    // keep its times ascending itself.
    for (const step& st : s.steps) rig.Run(st, s.mode);
    EXPECT_EQ(rig.Events(), s.events);
    EXPECT_EQ(rig.Pending(), s.pending);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, which restricts the name field of a scenario.
INSTANTIATE_TEST_SUITE_P(Scenarios, VoiceAllocation, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceAllocationValues, VoiceStartAndStealSetTheVoiceParameters) {
    // With a single voice and no reserve, the second note-on has no other voice to go to and must
    // steal the one that plays.
    voice_rig rig(1, 0);
    rig.root->NoteOn(100, 60, 90, kHardSteal, -1);
    rig.root->NoteOn(100, 60, 90, kHardSteal, -1);  // same key, same time: released at t + 1
    std::string calls;
    for (int32_t i = 0; i < rig.setter->count; ++i) {
        const auto& c = rig.setter->calls[static_cast<size_t>(i)];
        // The values here are whole numbers, so the cast to int loses nothing and keeps the text
        // short. Each entry ends with a space, which is why the expected text does too.
        calls += std::string(1, c.what) + std::to_string(c.voice) + "=" +
                 std::to_string(static_cast<int>(c.value)) + "@" + std::to_string(c.time) + " ";
    }
    // First start: active, id, gate. Steal: active and gate 0 one sample later. The key then
    // waits (one voice, and it is released).
    EXPECT_EQ(calls, "A0=1@100 I0=60@100 G0=1@100 A0=0@101 G0=0@101 ");
    EXPECT_EQ(rig.Pending(), "60");
}

TEST(VoiceAllocationValues, NoteOnCarriesTuningKeyAndVelocity) {
    voice_rig rig(2, 0);
    // The tuning is set before the note-on because the event carries the value that is stored for
    // the key at that moment.
    rig.root->SetNoteTuning(61, 12345);
    Voice* v = rig.root->NoteOn(7, 61, 99, kSoftSteal, -1);
    ASSERT_NE(v, nullptr);
    // The last event is read, so anything queued on the controller before the note does not
    // matter.
    TessaLoomEvent* e = v->controller->LastEvent();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, UET_NOTE_ON);
    EXPECT_EQ(e->time, 7);
    EXPECT_EQ(e->parm1, 12345);
    EXPECT_EQ(e->parm2, 61);
    EXPECT_EQ(e->parm3, 99);
}

TEST(VoiceAllocationValues, SuspendedVoiceWithAWaitingKeyAsksTheSetter) {
    voice_rig rig(1, 0);
    rig.root->NoteOn(0, 60, 100, kSoftSteal, -1);
    rig.root->NoteOn(10, 62, 100, kSoftSteal, -1);  // steals 60, waits
    ASSERT_EQ(rig.Pending(), "62");
    // Emptying the queue first makes sure that the event found below comes from the suspension and
    // not from the build or the two note-ons.
    rig.setter->DeleteAllEvents();
    rig.root->VoiceAt(0)->Suspend(20);
    ASSERT_NE(rig.setter->FirstEvent(), nullptr);
    EXPECT_EQ(rig.setter->FirstEvent()->type, UET_RETRY_PENDING_NOTES);
    // Handling it starts the key.
    TessaLoomEvent* e = rig.setter->PopFirstEvent();
    // The setter answers this event by calling StartPendingNotes on its container with the event's
    // time, which closes the loop from a freed voice to the waiting key.
    rig.setter->HandleEvent(e);
    // Popping took the event out of the setter's queue, so the test has to destroy it itself.
    TessaLoomEvent::Destroy(e);
    EXPECT_EQ(rig.Pending(), "");
    EXPECT_EQ(rig.root->VoiceAt(0)->key, 62);
}

TEST(VoiceAllocationValues, VoiceEventsReachTheVoiceThroughTheModuleBase) {
    voice_rig rig(2, 0);
    Voice* v = rig.root->NoteOn(0, 60, 100, kSoftSteal, -1);
    ASSERT_NE(v, nullptr);
    // The key is released first, so the release time of 0 checked at the end shows that suspending
    // resets it.
    rig.root->KeyUp(10, 60, 0.0f, false, 0);
    TessaLoomEvent e;
    e.type = UET_SUSPEND;
    e.time = 50;
    // A voice event names its voice by carrying the pointer as an integer in parm3. The event goes
    // to the controller, whose module base passes it on to that voice.
    e.parm3 = static_cast<int64_t>(reinterpret_cast<intptr_t>(v));
    v->controller->HandleEvent(&e);
    EXPECT_EQ(v->state, Voice::kFree);
    EXPECT_EQ(v->release_time, 0);
}

TEST(VoiceAllocationValues, OutOfRangeKeysAreIgnored) {
    voice_rig rig(2, 0);
    // The valid keys are 0 to 127: -5 lies below them, 128 is the first one above and 1000 is far
    // outside.
    for (int32_t key : {-5, 128, 1000}) {
        EXPECT_EQ(rig.root->NoteOn(0, key, 100, kSoftSteal, -1), nullptr);
        rig.root->KeyUp(0, key, 0.0f, true, kLast);
        rig.root->SendPolyAftertouch(0, key, 3);
    }
    EXPECT_EQ(rig.Events(), "");
}

TEST(VoiceAllocationRealtime, NoteTrafficAllocatesNothing) {
    // The rig with its 19 voices is built before the counter exists, so what the build allocates
    // is not counted.
    voice_rig rig(16, 3);
    // Events come from the master's pool; the voices' controllers are emptied as a host would
    // consume them.
    tl_test::AllocationCounter counter;
    for (int32_t n = 0; n < 2000; ++n) {
        const int64_t t = n * 10;
        // Since 7 and 60 have no common factor, 60 passes in a row play each key from 36 to 95
        // once. For example, n = 1 gives 43 and n = 9 gives 36 + 63 % 60 = 39.
        const int32_t key = 36 + (n * 7) % 60;
        rig.root->NoteOn(t, key, 100, n % 3, -1);
        // The pedal changes on every fourth pass: down at n = 0, up at n = 4, down again at n = 8.
        // Key-ups therefore arrive in both pedal states.
        if (n % 4 == 0) rig.root->SetHoldPedal(t + 1, (n / 4) % 2 == 0);
        // The keys repeat after 60 passes, so the offset of 5 names the key last played 55 passes
        // ago, once the loop has run that long. The offset of 9 below names the one from 51 passes
        // ago.
        rig.root->KeyUp(t + 5, 36 + ((n + 5) * 7) % 60, 0.5f, false, 0);
        if (Voice* v = rig.root->FindVoiceOfNote(36 + ((n + 9) * 7) % 60)) v->Suspend(t + 6);
        // This comes after the suspension at t + 6, so a voice freed there can take a waiting key
        // in the same pass. All times of a pass stay below the next pass's t + 10.
        rig.root->StartPendingNotes(t + 7);
        for (int32_t i = 0; i < rig.root->VoiceCount(); ++i)
            rig.root->VoiceAt(i)->controller->DeleteAllEvents();
        // Deleting the events returns them to the pool, and clearing the count keeps the setter's
        // 256 record slots from filling up, after which it would drop calls.
        rig.setter->DeleteAllEvents();
        rig.setter->Clear();
    }
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace
