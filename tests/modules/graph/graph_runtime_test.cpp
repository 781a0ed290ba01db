// A built graph running on the audio master: the IO module's hidden values, voice mutes and
// adders summing the voices, and the container's GUI messages.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <vector>

#include "engine/ScopedFlushDenormals.h"
#include "engine/my_output_stream.h"
#include "engine/ug_io_mod.h"
#include "graph_test_modules.h"
#include "registry/pin_list_helpers.h"

using namespace graph_test;

namespace {

// A per-voice source: a non-linear input (so the controller's signal makes it per-voice) and a
// streaming output of 0.25.
class voice_source : public ug_base {
public:
    ug_base* Create() override { return new voice_source(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::audio(d, &in_, u"In", DR_IN, u"0", u"", 0);
        module_pins::audio(d, &out_, u"Out", DR_OUT, u"", u"", 0);
    }
    // Plug 1 is Out, the second pin listed in ListInterface. Setting it to running tells receivers
    // that the signal is streaming and not a constant.
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&voice_source::Run);
        GetPlug(1)->SetState(clock, ST_RUN);
    }
    // Writes only the given part of the block, from start up to start + count, so a block handled
    // in several pieces is filled without overlap.
    void Run(int32_t start, int32_t count) {
        for (int32_t i = 0; i < count; ++i) out_[start + i] = 0.25f;
    }

private:
    float* in_ = nullptr;
    float* out_ = nullptr;
};

// Records its linear audio input sample by sample, and every value event of its float input.
class recorder : public ug_base {
public:
    ug_base* Create() override { return new recorder(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::audio(d, &in_, u"In", DR_IN, u"0", u"", pin_flags::linearInput);
        module_pins::value(d, &value_, u"Value", DR_IN, DT_FLOAT, u"0", u"", 0);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&recorder::Run);
    }
    // Index 1 is the Value pin, the second one listed; state changes of the audio input are
    // ignored. The value is read from the pin variable at the time of the event.
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t) override {
        if (plug->index == 1) values.push_back({time, value_});
    }
    void Run(int32_t start, int32_t count) {
        // Without an input buffer it records zeros, so the list still grows by one entry per
        // processed sample and an index remains a position in time.
        for (int32_t i = 0; i < count; ++i) samples.push_back(in_ != nullptr ? in_[start + i] : 0.0f);
    }
    struct value_event {
        int64_t time;
        float value;
    };
    // Grows for as long as the recorder runs. A test may clear it between blocks, and index 0 is
    // then the next sample processed.
    std::vector<float> samples;
    std::vector<value_event> values;

private:
    float* in_ = nullptr;
    float value_ = 0.0f;
};

// Walks the master's linked run list from its head. The tests use it to tell modules that are
// awake from those that have gone to sleep.
bool InRunList(TlAudioMaster& m, const EventProcessor* p) {
    for (EventProcessor* q = m.RunListHead(); q != nullptr; q = q->run_next)
        if (q == p) return true;
    return false;
}

// Two blocks are run so that a value sent again in the second one would show up as a second event.
// The IO module has to be in the run list after Start and gone from it afterwards, while the
// recorder stays.
TEST(GraphRuntime, IoModuleSendsHiddenValuesOnceAndSleeps) {
    graph g;
    auto* rec = g.Add(new recorder());
    rec->GetPlug(1)->SetValueFromText(u"3.5");
    g.Build();
    g.master.Start(g.root.get());
    auto io = g.All<ug_io_mod>();
    ASSERT_EQ(io.size(), 1u);
    EXPECT_TRUE(InRunList(g.master, io[0]));
    g.master.ProcessBlock(64);
    g.master.ProcessBlock(64);
    ASSERT_EQ(rec->values.size(), 1u);
    // The hidden value arrives with the very first sample, so the recorder never works with its
    // default.
    EXPECT_EQ(rec->values[0].time, 0);
    EXPECT_FLOAT_EQ(rec->values[0].value, 3.5f);
    EXPECT_FALSE(InRunList(g.master, io[0]));
    EXPECT_FALSE(InRunList(g.master, g.root.get()));  // the container sleeps at once too
    EXPECT_TRUE(InRunList(g.master, rec));
}

TEST(GraphRuntime, VoicesAreSummedAndASuspendedVoiceIsSilent) {
    graph g;
    // Two voices and no reserve give exactly two voices after the build, so the sums below are
    // known.
    g.root->SetPolyphony(2);
    g.root->SetPolyphonyReserve(0);
    auto* ctrl = g.Add(new recording_controller());
    auto* src = g.Add(new voice_source());
    auto* rec = g.Add(new recorder());
    // This line makes the source per-voice. The next one is where the voices meet, since the
    // recorder's input is linear and takes their sum.
    graph::Line(ctrl, 0, src, 0);
    graph::Line(src, 1, rec, 0);
    g.Build();
    ASSERT_EQ(g.root->VoiceCount(), 2);
    // One mute for each voice, so that one can be silenced while the other goes on sounding.
    ASSERT_EQ(g.All<ug_voice_mute>().size(), 2u);
    g.master.Start(g.root.get());

    g.master.ProcessBlock(64);
    ASSERT_EQ(rec->samples.size(), 64u);
    // Each voice streams 0.25, so two give 0.5. Only the last sample of the block is compared,
    // which leaves room for changes earlier in it.
    EXPECT_FLOAT_EQ(rec->samples.back(), 0.5f);  // both voices pass

    // Voice 1 ends: its modules sleep and its mute leaves silence behind.
    g.root->VoiceAt(1)->Suspend(g.master.Clock());
    g.master.ProcessBlock(64);
    EXPECT_FLOAT_EQ(rec->samples.back(), 0.25f);

    // A note wakes it again.
    Voice* v = g.root->NoteOn(g.master.Clock(), 60, 100, voice_mode::kSoftSteal, -1);
    // The note must take the suspended voice and leave voice 0 alone. If it took voice 0, the sum
    // could not return to 0.5.
    ASSERT_EQ(v, g.root->VoiceAt(1));
    g.master.ProcessBlock(64);
    g.master.ProcessBlock(64);
    EXPECT_FLOAT_EQ(rec->samples.back(), 0.5f);
}

TEST(GraphRuntime, MuteOnStealSilencesAVoiceReleasedByStealing) {
    graph g;
    g.root->SetPolyphony(1);
    g.root->SetPolyphonyReserve(0);
    auto* ctrl =
        g.Add(new recording_controller(ug_base::kClonableVoiceController | ug_base::kVoiceMuteFourthPin));
    auto* src = g.Add(new voice_source());
    auto* rec = g.Add(new recorder());
    graph::Line(ctrl, 0, src, 0);
    graph::Line(src, 1, rec, 0);
    g.Build();
    g.master.Start(g.root.get());
    // Key 60 occupies the only voice, so the next note has no free voice and must steal.
    g.root->NoteOn(0, 60, 100, voice_mode::kSoftSteal, -1);
    g.master.ProcessBlock(64);
    EXPECT_FLOAT_EQ(rec->samples.back(), 0.25f);
    g.root->NoteOn(g.master.Clock(), 62, 100, voice_mode::kSoftSteal, -1);  // steals the only voice
    ASSERT_EQ(g.root->VoiceAt(0)->state, Voice::kReleased);
    // The steal happens at clock 64, so the fade is over by 64 + fade. The loop runs at least one
    // more block past that point, and the last sample recorded must then be silent.
    const int32_t fade = g.All<ug_voice_mute>()[0]->StealFadeLength();
    while (g.master.Clock() < 64 + fade + 64) g.master.ProcessBlock(64);
    EXPECT_FLOAT_EQ(rec->samples.back(), 0.0f);
}

// One voice, no reserve, a source streaming 0.25 with the voice mute set to mute on steal.
struct stolen_voice_rig {
    graph g;
    recorder* rec = nullptr;
    // Leaves the rig with key 60 sounding and the first 64 samples already processed, so tests
    // give their steal times relative to the current clock.
    stolen_voice_rig() {
        g.root->SetPolyphony(1);
        g.root->SetPolyphonyReserve(0);
        auto* ctrl =
            g.Add(new recording_controller(ug_base::kClonableVoiceController | ug_base::kVoiceMuteFourthPin));
        auto* src = g.Add(new voice_source());
        rec = g.Add(new recorder());
        graph::Line(ctrl, 0, src, 0);
        graph::Line(src, 1, rec, 0);
        g.Build();
        g.master.Start(g.root.get());
        g.root->NoteOn(0, 60, 100, voice_mode::kSoftSteal, -1);
        g.master.ProcessBlock(64);
    }
    // With one voice the first mute is the only one. The length is in samples and can be read
    // before anything is stolen.
    int32_t Fade() { return g.All<ug_voice_mute>()[0]->StealFadeLength(); }
};

// The stolen voice sounds up to the stealing note's sample, then fades out without a step.
TEST(GraphRuntime, AStolenVoiceFadesOutFromTheStealingSample) {
    stolen_voice_rig r;
    const int32_t fade = r.Fade();
    // Guards the ramp check below: with a fade of one sample its loop would run from 41 to 41 and
    // test nothing.
    ASSERT_GT(fade, 16);
    const int64_t steal = r.g.master.Clock() + 40;  // inside the next sub-block
    r.g.root->NoteOn(steal, 62, 100, voice_mode::kSoftSteal, -1);
    // Cleared after the note is scheduled but before any further processing, so index 0 is the
    // current clock and index 40 the stealing sample.
    r.rec->samples.clear();
    while (r.g.master.Clock() < steal + fade + 64) r.g.master.ProcessBlock(64);
    const std::vector<float>& s = r.rec->samples;
    // Index 40 is included: the stealing sample itself still has full level, and the first fall
    // comes at 41.
    for (int32_t i = 0; i <= 40; ++i) EXPECT_FLOAT_EQ(s[static_cast<size_t>(i)], 0.25f) << "sample " << i;
    // The average fall per sample of a fade from 0.25 to 0. With a fade of 100 this is 0.0025, and
    // the checks below accept falls between 0.00125 and 0.00375, which rules out both a jump and a
    // flat stretch.
    const float step = 0.25f / static_cast<float>(fade);
    for (int32_t i = 41; i < 40 + fade; ++i) {
        const float fall = s[static_cast<size_t>(i - 1)] - s[static_cast<size_t>(i)];
        EXPECT_GT(fall, 0.5f * step) << "sample " << i;
        EXPECT_LT(fall, 1.5f * step) << "sample " << i;
    }
    // Must be exactly zero and not merely small. With a fade of 100 the ramp covers 41 to 139 and
    // silence starts at 140.
    for (size_t i = static_cast<size_t>(40 + fade); i < s.size(); ++i) EXPECT_EQ(s[i], 0.0f) << "sample " << i;
}

// Without a reserve the stealing key waits for the stolen voice: it gets it once the voice is
// muted, not after the release that would still run unheard inside it.
TEST(GraphRuntime, AKeyWaitingForAMutedStolenVoiceTakesItOnceItIsSilent) {
    stolen_voice_rig r;
    const int32_t fade = r.Fade();
    const int64_t steal = r.g.master.Clock() + 10;
    // Null means that no voice could be given yet. The key is kept as pending, and the three spare
    // blocks after the fade give it time to take the voice over.
    EXPECT_EQ(r.g.root->NoteOn(steal, 62, 100, voice_mode::kSoftSteal, -1), nullptr);  // waits
    EXPECT_TRUE(r.g.root->HasPendingNotes());
    while (r.g.master.Clock() < steal + fade + 3 * 64) r.g.master.ProcessBlock(64);
    Voice* v = r.g.root->VoiceAt(0);
    EXPECT_EQ(v->state, Voice::kPlaying);
    EXPECT_EQ(v->key, 62);
    EXPECT_FALSE(r.g.root->HasPendingNotes());
    // The level is back at 0.25, so the mute has opened again for the new key and does not stay
    // closed after the steal.
    EXPECT_FLOAT_EQ(r.rec->samples.back(), 0.25f);
}

// ---- GUI messages ----

class byte_stream : public my_input_stream {
public:
    // Each word supplies four bytes in the machine's own byte order, so {3} is a payload of a
    // single 32-bit integer.
    explicit byte_stream(std::vector<int32_t> words) : words_(std::move(words)) {}
    // A read is all or nothing. If fewer bytes are left than asked for, the stream is marked as
    // failed, the target is zeroed and the position stays where it was.
    void Read(void* d, int32_t count) override {
        const auto n = static_cast<size_t>(count);
        if (count < 0 || pos_ + n > words_.size() * 4) {
            SetFailed();
            std::memset(d, 0, n > 0 ? n : 0);
            return;
        }
        std::memcpy(d, reinterpret_cast<const char*>(words_.data()) + pos_, n);
        pos_ += n;
    }
    // Counts the bytes consumed. It is public so that a test can check how far the container has
    // read.
    size_t pos_ = 0;

private:
    std::vector<int32_t> words_;
};

// Packs the first character into the highest byte, so "setc" becomes 0x73657463. The casts to
// uint8_t keep a character above 127 from spreading its sign into the other bytes. The array
// reference accepts only literals of exactly four characters.
constexpr int32_t Id(const char (&s)[5]) {
    return static_cast<int32_t>((uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
                                (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3])));
}

// Static, because the service lambdas below capture nothing and need a fixed place to write to.
// The contents outlive a test, so they are cleared before use.
struct message_log {
    static inline std::vector<std::pair<ug_base*, int32_t>> channels;
    static inline std::vector<std::pair<int32_t, int32_t>> manager;
};

TEST(GraphMessages, ContainerRoutesChannelAndProgramMessages) {
    auto& s = ug_container::Services();
    // The services are shared by all containers, so a copy is kept and put back at the end; later
    // tests would otherwise call the logging lambdas.
    const auto saved = s;
    message_log::channels.clear();
    message_log::manager.clear();
    s.set_automator_channel = [](ug_base* m, int16_t ch) { message_log::channels.push_back({m, ch}); };
    s.patch_manager_message = [](dsp_patch_manager*, int32_t id, int32_t v) {
        message_log::manager.push_back({id, v});
    };
    graph g;
    // These two live on the stack and are not added to the graph; the container only gets pointers
    // to them.
    node automator({}), automator_out({});
    g.root->patch_automator = &automator;
    g.root->patch_automator_out = &automator_out;
    // Only a non-null pointer is needed here: the replaced service ignores it and logs just the id
    // and the value.
    g.root->own_patch_manager = reinterpret_cast<dsp_patch_manager*>(&g);  // opaque to the container

    byte_stream setc({3});
    // One channel message has to reach both automators, the input one first and the output one
    // second.
    g.root->HandleGuiMessage(Id("setc"), &setc);
    ASSERT_EQ(message_log::channels.size(), 2u);
    EXPECT_EQ(message_log::channels[0],
              std::make_pair<ug_base*>(static_cast<ug_base*>(&automator), int32_t{3}));
    EXPECT_EQ(message_log::channels[1],
              std::make_pair<ug_base*>(static_cast<ug_base*>(&automator_out), int32_t{3}));

    byte_stream setp({5});
    g.root->HandleGuiMessage(Id("setp"), &setp);
    byte_stream mono({0x304});
    g.root->HandleGuiMessage(Id("mono"), &mono);
    // Both messages arrive in the order sent, each with its own id and its word unchanged. The
    // channel message has left no entry here.
    EXPECT_EQ(message_log::manager,
              (std::vector<std::pair<int32_t, int32_t>>{{Id("setp"), 5}, {Id("mono"), 0x304}}));

    // Truncated payload: nothing is passed on.
    byte_stream empty({});
    g.root->HandleGuiMessage(Id("setp"), &empty);
    EXPECT_EQ(message_log::manager.size(), 2u);

    // Without a patch manager the payload is still consumed.
    g.root->own_patch_manager = nullptr;
    byte_stream skipped({7});
    g.root->HandleGuiMessage(Id("setp"), &skipped);
    // Four bytes are one 32-bit integer: the payload has been read although nobody receives it,
    // and the log stays at two entries.
    EXPECT_EQ(skipped.pos_, 4u);
    EXPECT_EQ(message_log::manager.size(), 2u);

    // The two nodes are declared after the graph and so destroyed before it. Clearing the pointers
    // keeps the container from holding addresses of destroyed objects.
    g.root->patch_automator = nullptr;
    g.root->patch_automator_out = nullptr;
    s = saved;
}

}  // namespace

// ---- Denormal guard around the audio call ----

namespace {

TEST(GraphRuntime, DenormalGuardFlushesAndRestores) {
    const unsigned before = _mm_getcsr();
    // Both bits are cleared first, so the guard has something to change even if the thread already
    // ran with them set.
    _mm_setcsr(before & ~(ScopedFlushDenormals::kFlushToZero | ScopedFlushDenormals::kDenormalsAreZero));
    const unsigned outside = _mm_getcsr();
    {
        ScopedFlushDenormals guard;
        EXPECT_EQ(
            _mm_getcsr() & (ScopedFlushDenormals::kFlushToZero | ScopedFlushDenormals::kDenormalsAreZero),
            ScopedFlushDenormals::kFlushToZero | ScopedFlushDenormals::kDenormalsAreZero);
        // Volatile forces the multiplication to happen at run time, where the control register
        // applies, and not in the compiler. The true product is about 1e-41, which a float can
        // still hold as a denormal, so zero shows that the mode is active.
        volatile float tiny = 1e-38f;
        volatile float smaller = tiny * 1e-3f;  // a denormal result is flushed
        EXPECT_EQ(smaller, 0.0f);
    }
    // Compares the whole register, not just the two bits, once the guard has gone out of scope.
    EXPECT_EQ(_mm_getcsr(), outside);
    // Puts back the state from before the test, since the register belongs to the thread and later
    // tests run on it too.
    _mm_setcsr(before);
}

}  // namespace
