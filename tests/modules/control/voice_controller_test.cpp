// Playing notes in a polyphonic container: the note source's MIDI parsing, "Midi to CV"'s
// control signals, and the voice monitor's hand-over that frees finished voices.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "modules/graph/graph_test_modules.h"
#include "engine/midi_output.h"
#include "modules/control/ug_drum_trigger.h"
#include "modules/control/ug_midi_to_cv.h"
#include "modules/control/ug_notesource.h"
#include "modules/control/ug_voice_combiner.h"
#include "modules/control/ug_voice_monitor.h"
#include "modules/control/ug_voice_splitter.h"
#include "registry/pin_list_helpers.h"
#include "modules/signal/ug_adsr.h"
#include "modules/signal/ug_inverter.h"
#include "modules/signal/ug_oscillator2.h"
#include "modules/signal/ug_vca.h"
#include "support/Spectrum.h"
#include "support/TestGraph.h"

using namespace graph_test;

namespace {

// A note source that logs the calls it receives (every clone into the same log).
class logging_source : public ug_notesource {
public:
    // Sets the clonable flag on each instance, including those made by Create(), which hands on
    // the same log pointer. Calls made on any clone therefore end up in one list, in the order
    // they happen.
    explicit logging_source(std::vector<std::string>* log) : log_(log) { flags |= kClonableVoiceController; }
    ug_base* Create() override { return new logging_source(log_); }
    // The one override that also runs the base class, so a note really starts a voice; the others
    // replace the base behaviour and just log. The base call comes first, so anything it logs
    // through these overrides would precede the "on" entry.
    void NoteOn(int16_t key, int16_t velocity, int32_t tuning) override {
        ug_notesource::NoteOn(key, velocity, tuning);
        Add("on %d %d", key, velocity);
    }
    // The release velocity is left out of the entry. Key -1 stands for a release of all keys,
    // which the table below expects for controller 123.
    void NoteOff(int16_t key, int16_t) override { Add("off %d", key); }
    void BankSelect(int32_t channel_index, int32_t bank) override { Add("bank %d %d", channel_index, bank); }
    void PitchBend(float b) override { Add("bend %.6f", b); }
    void KeyPitch(float x) override { Add("pitch %.5f", x); }
    void Aftertouch(float x) override { Add("pressure %.4f", x); }
    void SelectChannelPreset(int32_t channel_index, int32_t program) override {
        Add("program %d %d", channel_index, program);
    }

private:
    // Formats one call into a 64-byte buffer; snprintf cuts longer text and still ends it with a
    // null. Float arguments are promoted to double on the way, which is why the %f formats fit
    // them.
    template <class... A>
    void Add(const char* format, A... a) {
        char text[64];
        std::snprintf(text, sizeof text, format, a...);
        log_->push_back(text);
    }
    // Not owned. Tests declare the vector before the graph, so it is destroyed after the modules
    // that write to it.
    std::vector<std::string>* log_;
};

// Times are absolute sample positions, and the bytes are one MIDI message, possibly a deliberately
// malformed one.
struct message {
    int64_t time;
    std::vector<uint8_t> bytes;
};

// One row of the parser table: messages to send and the exact list of calls they must cause. An
// empty call list means that the messages must cause no logged call at all. Times have to stay
// below 256, the length of the test's run.
struct parse_case {
    const char* what;
    std::vector<message> midi;
    std::vector<std::string> calls;
    float bend_range_of_channel_1;  // NaN: not checked
};

// Has to be tested with std::isnan, since NaN compares unequal even to itself. It is defined above
// the table because the table's rows copy it while they are initialised, and initialisation within
// a source file follows the order of definition.
const float kUnchecked = std::nanf("");

// Expected numbers can be derived by hand. The bend is a 14-bit value, low seven bits first: 0x7F,
// 0x7F is 16383, and (16383 - 8192) / 8192 = 0.999878. A data entry of 12 with fine part 64 gives
// 12 + 64 / 128 = 12.5 semitones. Pitch is 0.5 at key 69 plus 1/120 per semitone, so key 60
// retuned to 61 gives 0.5 - 8 / 120 = 0.43333. In the NRPN row the range must stay at 2. Bank 0 on
// channel 10 is expected as 128, while on channel 1 it stays 0.
const parse_case kParseCases[] = {
    {"note-on velocity 0 is a key-up", {{10, {0x90, 60, 100}}, {20, {0x90, 60, 0}}}, {"on 60 100", "off 60"},
     kUnchecked},
    {"note-on velocity 0 alone plays nothing", {{10, {0x90, 60, 0}}}, {}, kUnchecked},
    {"bank select 0 on channel 10", {{10, {0xB9, 0, 0}}}, {"bank 9 128"}, kUnchecked},
    {"bank select on channel 1", {{10, {0xB0, 0, 0}}, {11, {0xB9, 0, 5}}}, {"bank 0 0", "bank 9 5"}, kUnchecked},
    {"RPN 0 data entry 12", {{10, {0xB0, 101, 0}}, {11, {0xB0, 100, 0}}, {12, {0xB0, 6, 12}}}, {}, 12.0f},
    {"RPN 0 data entry 12/64",
     {{10, {0xB0, 101, 0}}, {11, {0xB0, 100, 0}}, {12, {0xB0, 6, 12}}, {13, {0xB0, 38, 64}}},
     {},
     12.5f},
    {"NRPN selection blocks data entry", {{10, {0xB0, 99, 0}}, {12, {0xB0, 6, 5}}}, {}, 2.0f},
    {"data entry before any selection", {{10, {0xB0, 6, 3}}}, {}, 3.0f},
    {"hold pedal 64 holds the note",
     {{10, {0xB0, 64, 64}}, {20, {0x90, 60, 100}}, {30, {0x80, 60, 0}}},
     {"on 60 100"},
     kUnchecked},
    {"hold pedal 63 releases it",
     {{10, {0xB0, 64, 64}}, {20, {0x90, 60, 100}}, {30, {0x80, 60, 0}}, {40, {0xB0, 64, 63}}},
     {"on 60 100", "off 60"},
     kUnchecked},
    {"bend centre", {{10, {0xE0, 0x00, 0x40}}}, {"bend 0.000000"}, kUnchecked},
    {"bend bottom", {{10, {0xE0, 0x00, 0x00}}}, {"bend -1.000000"}, kUnchecked},
    {"bend top", {{10, {0xE0, 0x7F, 0x7F}}}, {"bend 0.999878"}, kUnchecked},
    {"scale tuning retunes the playing key",
     {{10, {0x90, 60, 100}}, {20, {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 60, 61, 0x00, 0x00, 0xF7}}},
     {"on 60 100", "pitch 0.43333"},
     kUnchecked},
    {"other universal messages are ignored",
     {{10, {0x90, 60, 100}}, {20, {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0x00, 0x01, 60, 61, 0x00, 0x00, 0xF7}}},
     {"on 60 100"},
     kUnchecked},
    {"tuning entry with a key above 127 is skipped",
     {{10, {0x90, 60, 100}}, {20, {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x02, 0x85, 61, 0, 0, 60, 0x80, 0, 0, 0xF7}}},
     {"on 60 100"},
     kUnchecked},
    {"tuning message cut short", {{10, {0x90, 60, 100}}, {20, {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x05, 60}}},
     {"on 60 100"},
     kUnchecked},
    {"data byte 0x80 and above is dropped",
     {{10, {0x90, 0xBC, 100}}, {11, {0x90, 60, 0x80}}, {12, {0xE0, 0x80, 0x40}}, {13, {0xB9, 0x80, 0}}},
     {},
     kUnchecked},
    {"message shorter than its status needs", {{10, {0x90, 60}}, {11, {0xE0}}, {12, {0x3C, 1, 2}}}, {},
     kUnchecked},
    {"program change and pressure", {{10, {0xC3, 7}}, {11, {0xD0, 127}}}, {"program 3 7", "pressure 1.0000"},
     kUnchecked},
    {"all notes off releases every voice", {{10, {0x90, 60, 100}}, {20, {0xB0, 123, 0}}}, {"on 60 100", "off -1"},
     kUnchecked},
};

class NoteSourceParse : public ::testing::TestWithParam<parse_case> {};

// Sends a row's messages through a MIDI source into the logging note source, then compares the
// whole log. Because the lists must match entry for entry, an extra, missing or reordered call
// fails the row as surely as a wrong value does.
TEST_P(NoteSourceParse, GivesTheVoiceCalls) {
    const parse_case& c = GetParam();
    std::vector<std::string> log;
    graph g;
    // One voice and no reserve keep the container as small as it can be while still being able to
    // play a note.
    g.root->SetPolyphony(1);
    g.root->SetPolyphonyReserve(0);
    auto* source = g.Add(new logging_source(&log));
    auto* midi = g.Add(new test_midi_source());
    graph::Line(midi, 0, source, ug_notesource::PN_MIDI_IN);
    // Messages are scheduled before the graph is built and started, so those at early samples are
    // already waiting when the first block runs.
    for (const message& m : c.midi) midi->SendAt(m.time, m.bytes);
    g.Build();
    g.master.Start(g.root.get());
    // 4 blocks of 64 give 256 samples, well past the latest message in the table, at sample 40.
    for (int i = 0; i < 4; ++i) g.master.ProcessBlock(64);
    EXPECT_EQ(log, c.calls) << c.what;
    if (!std::isnan(c.bend_range_of_channel_1)) {
        // The table is read by index without a bound, so a missing table has to end the test here.
        // Entry 0 is channel 1, the channel that the 0xB0 rows address.
        ASSERT_NE(source->ChannelTable(), nullptr);
        EXPECT_FLOAT_EQ(source->ChannelTable()[0].bend_range, c.bend_range_of_channel_1) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NoteSourceParse, ::testing::ValuesIn(kParseCases));

// Queues the same channel value twice. The first event changes the channel and must release all
// notes; the second brings no change and must log nothing, which leaves a single "off -1".
TEST(NoteSource, SettingTheChannelTwiceReleasesOnce) {
    std::vector<std::string> log;
    graph g;
    g.root->SetPolyphony(1);
    g.root->SetPolyphonyReserve(0);
    auto* source = g.Add(new logging_source(&log));
    g.Build();
    g.master.Start(g.root.get());
    const int16_t second = 1;
    source->QueuePinEvent(10, ug_notesource::PN_CHANNEL, DT_ENUM, &second, sizeof second);
    source->QueuePinEvent(30, ug_notesource::PN_CHANNEL, DT_ENUM, &second, sizeof second);
    // Two blocks cover samples 0 to 127, so both events, at 10 and 30, have been handled before
    // the log is compared.
    for (int i = 0; i < 2; ++i) g.master.ProcessBlock(64);
    EXPECT_EQ(log, (std::vector<std::string>{"off -1"}));
}

// Per-voice probe: records Gate, Pitch and Velocity at their absolute times.
class probe : public ug_base {
public:
    // A clone starts with empty recordings of its own, so each voice is recorded separately. Tests
    // therefore look for the voice they want through All<probe>() instead of relying on the
    // pointer they added.
    ug_base* Create() override { return new probe(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::audio(d, &in_[0], u"Gate", DR_IN, u"0", u"", 0);
        module_pins::audio(d, &in_[1], u"Pitch", DR_IN, u"0", u"", 0);
        module_pins::audio(d, &in_[2], u"Velocity", DR_IN, u"0", u"", 0);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&probe::Run);
    }
    // The buffer is indexed from `start`, but the recording from `clock`: sample `start + i` of
    // the block is stored under absolute time `clock + i`.
    void Run(int32_t start, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const auto t = static_cast<size_t>(clock + i);
            for (int k = 0; k < 3; ++k) {
                // Growing with NaN marks the times at which this probe did not run, for example
                // while its voice slept. Such a gap is neither 0 nor 1, so it cannot pass for a
                // low or a high gate.
                if (series[k].size() <= t) series[k].resize(t + 1, std::nanf(""));
                series[k][t] = in_[k] != nullptr ? in_[k][start + i] : std::nanf("");
            }
        }
    }
    bool GateRoseAt(int64_t t) const { return At(0, t) == 1.0f; }
    // Series 0 is the gate, 1 the pitch and 2 the velocity. A time past the end of the recording
    // reads as NaN, which fails equality and ordering checks alike, so a test that looks at a
    // voice that did not run gets a failure and not a stale value.
    float At(int k, int64_t t) const {
        const auto i = static_cast<size_t>(t);
        return i < series[k].size() ? series[k][i] : std::nanf("");
    }
    std::vector<float> series[3];

private:
    // The pins are given the addresses of these pointers in ListInterface(), so the engine can set
    // them; Run() still copes with one that is null.
    float* in_[3] = {};
};

// A polyphonic container with a MIDI source wired into Midi to CV, the base for most tests here.
// The order of use matters: construct, add modules and lines, set pins and schedule MIDI, call
// Start() once, then advance with RunUntil() and read the probes.
struct cv_rig {
    graph g;
    ug_midi_to_cv* cv = nullptr;
    test_midi_source* midi = nullptr;

    explicit cv_rig(int32_t voices) {
        // The tests add no voice monitor themselves, yet one exists after Start(). The build
        // creates it by this type name, so the name has to be registered before then.
        g.types.add(u"VoiceMonitor", &ug_voice_monitor::CreateInstance);
        g.root->SetPolyphony(voices);
        // With no reserve the voice count equals the polyphony asked for, which the tests that
        // count voices or probes depend on.
        g.root->SetPolyphonyReserve(0);
        cv = g.Add(static_cast<ug_midi_to_cv*>(ug_midi_to_cv::CreateInstance()));
        midi = g.Add(new test_midi_source());
        graph::Line(midi, 0, cv, ug_notesource::PN_MIDI_IN);
    }
    // Connects gate, pitch and velocity to probe inputs 0, 1 and 2, the same numbers that At()
    // takes. It has to be called before Start(), because the build is what makes the copies for
    // the voices.
    probe* AddProbe() {
        auto* p = g.Add(new probe());
        graph::Line(cv, ug_midi_to_cv::PN_GATE, p, 0);
        graph::Line(cv, ug_midi_to_cv::PN_PITCH, p, 1);
        graph::Line(cv, ug_midi_to_cv::PN_VELOCITY, p, 2);
        return p;
    }
    void Start() {
        g.Build();
        g.master.Start(g.root.get());
    }
    // Advances in whole blocks of 64, so the clock can end up to 63 samples beyond `t`: from zero,
    // a target of 1200 stops at 1216. If the clock is already there, nothing runs. Tests that need
    // to stop closer to an event call ProcessBlock() with the sub-block size instead.
    void RunUntil(int64_t t) {
        while (g.master.Clock() < t) g.master.ProcessBlock(64);
    }
    // The probe of the voice whose gate is up at `t`.
    probe* Playing(int64_t t) {
        // Returns the first match, so when several gates are up at `t` the result depends on the
        // order of the modules. Null means that no gate was up, and callers check for that before
        // using it.
        for (probe* p : g.All<probe>())
            if (p->At(0, t) == 1.0f) return p;
        return nullptr;
    }
};

// Shows the timing of a note start. Pitch and velocity hold their new values at the note's own
// sample, and the gate rises three samples later, so a module triggered by the gate finds them
// already settled. One octave is 0.1: key 69 gives 0.5 and key 81 gives 0.6.
TEST(MidiToCv, GateAndPitchOfANoteInAFourVoiceContainer) {
    cv_rig r(4);
    r.AddProbe();
    r.midi->SendAt(100, {0x90, 69, 100});
    r.midi->SendAt(400, {0x90, 81, 100});
    r.Start();
    r.RunUntil(1024);
    // One probe was added and four are found, one for each voice.
    ASSERT_EQ(r.g.All<probe>().size(), 4u);
    probe* a = r.Playing(110);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->At(1, 100), 0.5f);
    // The note is at 100, so the gate is still low at 102 and first high at 103.
    EXPECT_EQ(a->At(0, 102), 0.0f);
    EXPECT_EQ(a->At(0, 103), 1.0f);
    EXPECT_FLOAT_EQ(a->At(2, 100), 100.0f / 127.0f);
    probe* b = nullptr;
    // Both notes are held at sample 410, so the first voice has to be ruled out by pointer to find
    // the second.
    for (probe* p : r.g.All<probe>())
        if (p != a && p->At(0, 410) == 1.0f) b = p;
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->At(1, 400), 0.6f);
    EXPECT_EQ(b->At(0, 402), 0.0f);
    EXPECT_EQ(b->At(0, 403), 1.0f);
    EXPECT_FLOAT_EQ(a->At(1, 1000), 0.5f);  // the first voice is untouched
}

// A full downward bend moves the pitch by 0.1, one octave, and is smoothed over 44100 / 60 = 735
// samples. Counting from the bend at sample 200, the last step therefore falls on offset 734.
TEST(MidiToCv, BendDownAnOctaveTakesASixtiethOfASecond) {
    cv_rig r(4);
    r.AddProbe();
    r.midi->SendAt(100, {0x90, 69, 100});
    r.midi->SendAt(200, {0xE0, 0x00, 0x00});
    r.Start();
    r.RunUntil(2048);
    probe* p = r.Playing(150);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->At(1, 199), 0.5f);
    // At offset 700 the pitch must still be clearly above its target, which rules out both a jump
    // and a much faster slide.
    EXPECT_GT(p->At(1, 200 + 700), 0.4f + 1e-4f);
    EXPECT_NEAR(p->At(1, 200 + 734), 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(p->At(1, 2000), 0.4f);
    // A note started after the bend starts bent.
}

// Sends the same full bend as the test above, but with a range of 0 semitones, so the offset is -1
// times 0.
TEST(MidiToCv, BendRangeZeroIgnoresBend) {
    cv_rig r(2);
    r.AddProbe();
    r.cv->GetPlug(ug_midi_to_cv::PN_BEND_RANGE)->SetValueFromText(u"0");
    r.midi->SendAt(100, {0x90, 69, 100});
    r.midi->SendAt(200, {0xE0, 0x00, 0x00});
    r.Start();
    r.RunUntil(1024);
    probe* p = r.Playing(150);
    ASSERT_NE(p, nullptr);
    // Sample 1000 is 800 samples after the bend, longer than the 735 that a slide takes, so a bend
    // that did get through would be fully visible here.
    EXPECT_FLOAT_EQ(p->At(1, 1000), 0.5f);
}

// In mono mode with retrigger off, a second key pressed while the first is held must keep the same
// voice and gate and slide the pitch from 0.5 to 0.6.
TEST(MidiToCv, MonoLegatoGlidesOverThePortamentoTime) {
    cv_rig r(2);
    r.AddProbe();
    r.cv->GetPlug(ug_midi_to_cv::PN_MONO_MODE)->SetValueFromText(u"1");
    r.cv->GetPlug(ug_midi_to_cv::PN_RETRIGGER)->SetValueFromText(u"0");
    r.cv->GetPlug(ug_midi_to_cv::PN_PORTAMENTO)->SetValueFromText(u"5");
    r.midi->SendAt(100, {0x90, 69, 100});
    r.midi->SendAt(1000, {0x90, 81, 100});
    r.Start();
    // The glide time in seconds is a power of two, so each step of 1 on the portamento pin doubles
    // it. For 5 it is 2 to the power -3.667, about 0.0787 seconds.
    const double samples = 44100.0 * std::exp2(5.0 - 26.0 / 3.0);  // about 3470
    // The margin of 256 samples leaves room for the check made 100 samples after the glide has
    // ended.
    r.RunUntil(1000 + static_cast<int64_t>(samples) + 256);
    probe* p = r.Playing(500);
    ASSERT_NE(p, nullptr);
    const auto half = static_cast<int64_t>(samples / 2);
    // Halfway through the time the pitch is halfway between 0.5 and 0.6, so the glide is linear in
    // pitch.
    EXPECT_NEAR(p->At(1, 1000 + half), 0.55f, 2e-4f);
    // Forty samples before the end about 0.1 * 40 / 3470 = 0.0012 is still to go, well above the
    // tolerance of 0.0001.
    EXPECT_LT(p->At(1, 1000 + static_cast<int64_t>(samples) - 40), 0.6f - 1e-4f);
    EXPECT_FLOAT_EQ(p->At(1, 1000 + static_cast<int64_t>(samples) + 100), 0.6f);
    for (int64_t t = 103; t < 1000 + static_cast<int64_t>(samples); t += 50) ASSERT_EQ(p->At(0, t), 1.0f) << t;
}

// The portamento pin is left alone, so this depends on its default being zero. The new pitch must
// be there at the very sample of the second note.
TEST(MidiToCv, MonoWithZeroPortamentoJumps) {
    cv_rig r(2);
    r.AddProbe();
    r.cv->GetPlug(ug_midi_to_cv::PN_MONO_MODE)->SetValueFromText(u"1");
    r.cv->GetPlug(ug_midi_to_cv::PN_RETRIGGER)->SetValueFromText(u"0");
    r.midi->SendAt(100, {0x90, 69, 100});
    r.midi->SendAt(1000, {0x90, 81, 100});
    r.Start();
    r.RunUntil(1200);
    probe* p = r.Playing(500);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->At(1, 1000), 0.6f);
    // With retrigger on, the gate would be low at this sample, as the next test shows; here it has
    // to stay up.
    EXPECT_EQ(p->At(0, 1001), 1.0f);
}

// The first note finds an idle voice, so its velocity is set at once. The second reuses the
// sounding voice, where a jump could click, so the velocity slides to its new value over a length
// that grows with the size of the change.
TEST(MidiToCv, VelocityJumpsOnAFreshVoiceAndSlidesOnAPlayingOne) {
    cv_rig r(2);
    r.AddProbe();
    r.cv->GetPlug(ug_midi_to_cv::PN_MONO_MODE)->SetValueFromText(u"1");
    r.midi->SendAt(100, {0x90, 60, 127});
    r.midi->SendAt(1000, {0x90, 62, 64});
    r.Start();
    r.RunUntil(1200);
    probe* p = r.Playing(500);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->At(2, 100), 1.0f);
    const float target = 64.0f / 127.0f;
    // For a change from 1 to 64/127 this is 0.496 * 60 + 60 = 89.76, cut to 89 samples. The target
    // is reached on the last of them, offset 88, and not yet at offset 87.
    const int32_t length = static_cast<int32_t>(std::fabs(target - 1.0f) * 60.0f + 60.0f);
    ASSERT_EQ(length, 89);
    EXPECT_NE(p->At(2, 1000 + length - 2), target);
    EXPECT_FLOAT_EQ(p->At(2, 1000 + length - 1), target);
    // In retrigger mode the gate drops for three samples.
    EXPECT_EQ(p->At(0, 1001), 0.0f);
    EXPECT_EQ(p->At(0, 1003), 1.0f);
}

// On and off arrive at the same sample, yet the note must not vanish. The gate is high at sample
// 103 alone, so that is the one time at which Playing() can find the voice.
TEST(MidiToCv, NoteOnAndOffAtOneSampleGiveAOneSampleGate) {
    cv_rig r(2);
    r.AddProbe();
    r.midi->SendAt(100, {0x90, 60, 100});
    r.midi->SendAt(100, {0x80, 60, 0});
    r.Start();
    r.RunUntil(256);
    probe* p = r.Playing(103);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->At(0, 102), 0.0f);
    EXPECT_EQ(p->At(0, 104), 0.0f);
}

// Several note messages at one sample: the last one for a key decides whether it sounds,
// in every allocation mode, and an all-notes-off before a note-on at the same sample does
// not silence it.
struct same_sample_case {
    const char* name;
    std::vector<std::vector<uint8_t>> messages;  // all at sample 100, in this order
    const char* mode;                            // "Polyphony Mode" value, or "mono"
    int gates_on;                                // voices whose gate is up afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const same_sample_case& c, std::ostream* os) {
    *os << c.name << " (" << c.mode << ")";
}

class MidiToCvSameSample : public ::testing::TestWithParam<same_sample_case> {};

// Counts the voices still sounding well after the burst at sample 100. Messages are queued in list
// order with equal times, so the result also depends on the event queue keeping that order.
TEST_P(MidiToCvSameSample, TheLastMessageOfAKeyWins) {
    const same_sample_case& c = GetParam();
    cv_rig r(4);
    r.AddProbe();
    if (std::string(c.mode) == "mono") {
        r.cv->GetPlug(ug_midi_to_cv::PN_MONO_MODE)->SetValueFromText(u"1");
    } else {
        // Widens just the first character, so a mode in the table has to be a single digit unless
        // it is "mono".
        r.cv->GetPlug(ug_midi_to_cv::PN_POLY_MODE)->SetValueFromText(std::u16string(c.mode, c.mode + 1));
    }
    for (const std::vector<uint8_t>& m : c.messages) r.midi->SendAt(100, m);
    r.Start();
    r.RunUntil(512);
    int on = 0;
    for (probe* p : r.g.All<probe>()) {
        // Compares two times 200 samples apart to make sure that the gates have settled. A voice
        // that did not run reads as NaN, which counts as low at both.
        EXPECT_EQ(p->At(0, 300) == 1.0f, p->At(0, 500) == 1.0f) << c.name << ": the gate still moves";
        if (p->At(0, 300) == 1.0f) ++on;
    }
    EXPECT_EQ(on, c.gates_on) << c.name << " (" << c.mode << ")";
}

// Note on and off for key 60, the velocity-0 form of note-off, a second key, and the controllers
// for all notes off (123) and all sound off (120).
const std::vector<uint8_t> kOn60{0x90, 60, 100}, kOff60{0x80, 60, 0}, kZeroOn60{0x90, 60, 0},
    kOn64{0x90, 64, 100}, kAllOff{0xB0, 123, 0}, kSoundOff{0xB0, 120, 0};

// The first four rows send the same messages in each allocation mode and in mono. The count
// follows the last message per key: on, off, on leaves 1, and another off leaves 0. With keys 60
// and 64 struck, then 60 ended and struck again, both sound, giving 2.
INSTANTIATE_TEST_SUITE_P(
    Table, MidiToCvSameSample,
    ::testing::Values(
        same_sample_case{"on off on", {kOn60, kOff60, kOn60}, "1", 1},
        same_sample_case{"on off on", {kOn60, kOff60, kOn60}, "0", 1},
        same_sample_case{"on off on", {kOn60, kOff60, kOn60}, "2", 1},
        same_sample_case{"on off on", {kOn60, kOff60, kOn60}, "mono", 1},
        same_sample_case{"on, on of velocity 0, on", {kOn60, kZeroOn60, kOn60}, "1", 1},
        same_sample_case{"on off on off", {kOn60, kOff60, kOn60, kOff60}, "1", 0},
        same_sample_case{"on off on off", {kOn60, kOff60, kOn60, kOff60}, "mono", 0},
        same_sample_case{"on on", {kOn60, kOn60}, "1", 1},
        same_sample_case{"on off on off on", {kOn60, kOff60, kOn60, kOff60, kOn60}, "1", 1},
        same_sample_case{"two keys, one ended and struck again", {kOn60, kOn64, kOff60, kOn60}, "1", 2},
        same_sample_case{"all notes off, on", {kAllOff, kOn60}, "1", 1},
        same_sample_case{"all sound off, on", {kSoundOff, kOn60}, "1", 1},
        same_sample_case{"on, all notes off, on", {kOn60, kAllOff, kOn60}, "1", 1},
        same_sample_case{"all notes off, on", {kAllOff, kOn60}, "mono", 1},
        same_sample_case{"on, all notes off", {kOn60, kAllOff}, "1", 0}));

// An instrument voice: Midi to CV -> ADSR -> shared output, watched by the voice monitor.
struct synth_rig : cv_rig {
    struct level_sink : ug_base {
        ug_base* Create() override { return new level_sink(); }
        void ListInterface(std::vector<InterfaceObject*>& d) override {
            // The input is marked linear. The tape module further down uses the same flag, and
            // there a single buffer records the whole chord, so the voices are summed on the way
            // in.
            module_pins::audio(d, &in, u"In", DR_IN, u"0", u"", pin_flags::linearInput);
        }
        void Open() override {
            ug_base::Open();
            SetProcessRoutine(&level_sink::Run);
        }
        // Keeps just the newest sample, which is enough to tell whether the output is sounding or
        // silent when a run stops.
        void Run(int32_t start, int32_t count) {
            for (int32_t i = 0; i < count; ++i) last = in[start + i];
        }
        float* in = nullptr;
        // Starts below zero so that a sink that has not run yet is not mistaken for one that
        // received silence.
        float last = -1.0f;
    };

    level_sink* sink = nullptr;

    // Attack, decay and release are at 0, so the level follows the gate closely and the voice goes
    // quiet soon after the key is released. That silence is what lets the monitor give the voice
    // back.
    explicit synth_rig(int32_t voices) : cv_rig(voices) {
        auto* env = g.Add(static_cast<ug_adsr*>(ug_adsr::CreateInstance()));
        env->GetPlug(ug_adsr::PN_ATTACK)->SetValueFromText(u"0");
        env->GetPlug(ug_adsr::PN_DECAY)->SetValueFromText(u"0");
        env->GetPlug(ug_adsr::PN_RELEASE)->SetValueFromText(u"0");
        env->GetPlug(ug_adsr::PN_SUSTAIN)->SetValueFromText(u"7");
        env->GetPlug(ug_adsr::PN_OVERALL)->SetValueFromText(u"10");
        sink = g.Add(new level_sink());
        graph::Line(cv, ug_midi_to_cv::PN_GATE, env, ug_adsr::PN_GATE);
        graph::Line(env, ug_adsr::PN_OUT, sink, 0);
    }
    // Adds up the comparison results, each 0 or 1. Voices that are released but not yet suspended
    // are not counted as free.
    int32_t FreeVoices() const {
        int32_t n = 0;
        for (int32_t i = 0; i < g.root->VoiceCount(); ++i) n += g.root->VoiceAt(i)->state == Voice::kFree;
        return n;
    }
};

// Follows one voice through its whole life: playing, then released once its sound has ended, then
// free one sub-block later. At the end its modules have to be asleep.
TEST(VoiceMonitor, ReleasedVoiceIsDeactivatedThenSuspendedAndTakesTheNextNote) {
    synth_rig r(1);
    r.midi->SendAt(100, {0x90, 60, 100});
    r.midi->SendAt(3000, {0x80, 60, 0});
    r.Start();
    ASSERT_EQ(r.g.All<ug_voice_monitor>().size(), 1u);
    // The checks on this module are made when the graph holds one and skipped otherwise.
    auto* setter = r.g.All<recording_setter>().empty() ? nullptr : r.g.All<recording_setter>()[0];
    Voice* v = r.g.root->VoiceAt(0);
    r.RunUntil(2048);
    EXPECT_EQ(v->state, Voice::kPlaying);
    EXPECT_GT(r.sink->last, 0.1f);
    int64_t deactivated = -1, freed = -1;
    // The released state lasts a single sub-block, so the loop has to advance by exactly that
    // much; with larger steps it could pass unseen.
    const int32_t sub_block = r.g.master.SubBlockSize();
    // The limit of one second ends the loop if the voice is not freed, and the assertions below
    // then report it.
    while (r.g.master.Clock() < 44100 && freed < 0) {
        r.g.master.ProcessBlock(sub_block);
        // Taken the first time only, so later passes in the same state do not move the recorded
        // time.
        if (deactivated < 0 && v->state == Voice::kReleased) deactivated = r.g.master.Clock();
        if (v->state == Voice::kFree) freed = r.g.master.Clock();
    }
    ASSERT_GT(deactivated, 3000);
    ASSERT_GT(freed, deactivated);
    EXPECT_EQ(freed - deactivated, sub_block);
    EXPECT_EQ(r.sink->last, 0.0f);
    if (setter != nullptr) {
        bool inactive = false;
        for (int32_t i = 0; i < setter->count; ++i)
            inactive |= setter->calls[static_cast<size_t>(i)].what == 'A' && setter->calls[static_cast<size_t>(i)].value == 0.0f;
        EXPECT_TRUE(inactive);
    }
    for (ug_base* m : v->modules) {
        // Modules shared by all voices, and those marked as not to be suspended, keep running when
        // a voice is freed, so they are left out.
        if (m->flags & ug_base::kPerVoice && !(m->flags & ug_base::kNeverSuspend)) {
            EXPECT_TRUE(m->IsSuspended());
        }
    }
}

// Catches the voice in the short gap between deactivation and suspension and plays its key again.
// The pending suspend must then not take effect, or the new note would be cut off.
TEST(VoiceMonitor, AVoiceHeldAgainBeforeTheSuspendKeepsPlaying) {
    synth_rig r(1);
    r.midi->SendAt(100, {0x90, 60, 100});
    r.midi->SendAt(1000, {0x80, 60, 0});
    r.Start();
    Voice* v = r.g.root->VoiceAt(0);
    while (v->state != Voice::kReleased && r.g.master.Clock() < 44100)
        r.g.master.ProcessBlock(r.g.master.SubBlockSize());
    ASSERT_EQ(v->state, Voice::kReleased);
    // The key comes back between the deactivate and the suspend.
    const int64_t t = r.g.master.Clock();
    // Calls the container directly at the current clock instead of sending MIDI, so the note is
    // certain to land inside that gap.
    r.g.root->NoteOn(t, 60, 100, voice_mode::kHardSteal, -1);
    r.RunUntil(t + 4096);
    EXPECT_EQ(v->state, Voice::kPlaying);
    EXPECT_GT(r.sink->last, 0.1f);
}

// Plays 3000 random events with up to 13 keys on 4 voices, so notes often compete for a voice. A
// voice that is not returned would show as a low free count at the end, a stuck note as a sink
// that is not silent.
TEST(VoiceMonitor, LongRandomPlayLeaksNoVoiceAndLeavesNoStuckNote) {
    synth_rig r(4);
    // A constant seed gives the same sequence of random numbers on each run, so a failure can be
    // repeated.
    std::mt19937 rng(24);
    std::uniform_int_distribution<int> key(48, 60);
    std::uniform_int_distribution<int> gap(1, 400);
    std::uniform_int_distribution<int> vel(1, 127);
    // Remembers which keys are held, so that a key gets its on and off messages strictly in turn.
    bool down[128] = {};
    int64_t t = 64;
    for (int i = 0; i < 3000; ++i) {
        const int k = key(rng);
        if (down[k]) {
            r.midi->SendAt(t, {0x80, static_cast<uint8_t>(k), 0});
        } else {
            r.midi->SendAt(t, {0x90, static_cast<uint8_t>(k), static_cast<uint8_t>(vel(rng))});
        }
        down[k] = !down[k];
        // The gap is at least 1, so no two of these events share a sample.
        t += gap(rng);
    }
    // Releases whatever is still held, using note-on with velocity 0, so that this form of key-up
    // is covered as well. The times move on by one sample for each key.
    for (int k = 0; k < 128; ++k)
        if (down[k]) r.midi->SendAt(t++, {0x90, static_cast<uint8_t>(k), 0});
    r.Start();
    const int32_t voices = r.g.root->VoiceCount();
    ASSERT_EQ(voices, 4);
    int32_t freed = 0;
    int32_t free_before = r.FreeVoices();
    while (r.g.master.Clock() < t) {
        r.g.master.ProcessBlock(64);
        const int32_t free_now = r.FreeVoices();
        // Adds the rises in the free count and ignores the falls. A voice freed and taken again
        // within one block cancels out, so the total can be too low but not too high.
        freed += std::max(0, free_now - free_before);
        free_before = free_now;
    }
    EXPECT_GT(freed, 100);  // voices came back all through the run
    // One more second lets the last envelopes end and the monitor hand back their voices.
    r.RunUntil(t + 44100);
    EXPECT_EQ(r.FreeVoices(), voices);
    EXPECT_FALSE(r.g.root->HasPendingNotes());
    EXPECT_EQ(r.sink->last, 0.0f);
    // A new note still finds a voice and sounds.
    const int64_t now = r.g.master.Clock();
    // Asks for a voice directly and needs one back, which shows that the container can still play
    // after the long run.
    ASSERT_NE(r.g.root->NoteOn(now, 64, 100, voice_mode::kHardSteal, -1), nullptr);
    r.RunUntil(now + 2048);
    EXPECT_GT(r.sink->last, 0.1f);
}

// A MIDI source whose messages the test queues directly, as the plug-in queues a host block's
// MIDI before the block runs.
class burst_source : public ug_base {
public:
    ug_base* Create() override { return new burst_source(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        // Hands the pin the address of `out`, so messages sent through that member travel along
        // the lines drawn from pin 0.
        d.push_back(new InterfaceObject(nullptr, DT_MIDI, u"Out", DR_OUT, DT_MIDI, u"", u"", 0, u"", &out));
    }
    // There is nothing to compute per block, so the module sleeps; its messages are queued from
    // outside.
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
    midi_output out;
};

// A burst far beyond the event pool (4,000 notes, each released a few samples later, all in
// one block and each message queued for six receivers; the pool holds 1,024 messages per MIDI
// connection): notes may be left out, but no note-off is lost, so every gate falls and every
// voice comes back.
TEST(VoiceMonitor, ABurstBeyondTheEventPoolLeavesNoStuckNote) {
    // Here the eight voices come from the rig as usual, while the burst source takes the place of
    // the rig's own MIDI source, which stays connected but sends nothing.
    synth_rig r(8);
    auto* burst = r.g.Add(new burst_source());
    graph::Line(burst, 0, r.cv, ug_notesource::PN_MIDI_IN);
    // Five extra sinks and Midi to CV make six receivers, which multiplies the number of queued
    // events.
    for (int i = 0; i < 5; ++i) graph::Line(burst, 0, r.g.Add(new test_midi_sink()), 0);
    r.Start();
    // 1024 is a multiple of 64, so the clock stands exactly there when the burst is queued.
    r.RunUntil(1024);
    constexpr uint32_t kNotes = 4000;
    // The integer division spreads the notes over samples 1024 to 1053, about 133 on each, with
    // keys 36 to 95 in rotation. A short message is packed with the status in the lowest byte,
    // then the key, then the velocity: 100 goes to bits 16 to 23.
    for (uint32_t i = 0; i < kNotes; ++i)
        burst->out.SendShortMessage(1024 + i * 30 / kNotes, 0x90 | (36 + i % 60) << 8 | 100 << 16);
    // The same formula with a base 30 samples later gives each note its key-up exactly 30 samples
    // after it starts. The last one is at 1083, still inside the block that ends at 1088.
    for (uint32_t i = 0; i < kNotes; ++i) burst->out.SendShortMessage(1054 + i * 30 / kNotes, 0x80 | (36 + i % 60) << 8);
    EXPECT_GT(r.g.master.Events().DroppedCount(), 0u);  // the burst did not fit
    r.RunUntil(1024 + 44100);
    EXPECT_EQ(r.sink->last, 0.0f);
    EXPECT_EQ(r.FreeVoices(), r.g.root->VoiceCount());
    EXPECT_FALSE(r.g.root->HasPendingNotes());
}

// Per-voice constant: voice v streams (v + 1) / 8 while its voice plays.
class voice_constant : public ug_base {
public:
    ug_base* Create() override { return new voice_constant(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        // The input is not read by Run(). It gives the module something to be wired to, so that a
        // line from Midi to CV can make it part of a voice.
        module_pins::audio(d, &in_, u"In", DR_IN, u"0", u"", 0);
        module_pins::audio(d, &out_, u"Out", DR_OUT, u"", u"", 0);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&voice_constant::Run);
        // Marks the output as streaming and leaves it so, since nothing here reports it as static
        // later. The test of a voice with a tail depends on this.
        GetPlug(1)->SetState(clock, ST_RUN);
    }
    void Run(int32_t start, int32_t count) {
        // Voice ids count from 0, so the first voice streams 0.125 and the eighth 1. Eighths are
        // exact in binary floating point, which allows the sums to be compared with EXPECT_EQ.
        const float v = static_cast<float>(voice_id + 1) / 8.0f;
        for (int32_t i = 0; i < count; ++i) out_[start + i] = v;
    }

private:
    float* in_ = nullptr;
    float* out_ = nullptr;
};

// A voice whose audio keeps streaming after its release (a tail inside the voice) stays.
TEST(VoiceMonitor, AudioStillStreamingKeepsAReleasedVoice) {
    // The source keeps streaming after the key-up, so nearly a second later the monitor must still
    // treat the voice as playing.
    cv_rig r(2);
    auto* src = r.g.Add(new voice_constant());
    auto* sink = r.g.Add(new synth_rig::level_sink());
    graph::Line(r.cv, ug_midi_to_cv::PN_GATE, src, 0);
    graph::Line(src, 1, sink, 0);
    r.midi->SendAt(100, {0x90, 60, 100});
    r.midi->SendAt(200, {0x80, 60, 0});
    r.Start();
    r.RunUntil(44100);
    // Which voice got the note is not assumed; it is recognised by the release time of 200 that
    // the key-up left on it.
    Voice* played = nullptr;
    for (int32_t i = 0; i < r.g.root->VoiceCount(); ++i)
        if (r.g.root->VoiceAt(i)->release_time == 200) played = r.g.root->VoiceAt(i);
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->state, Voice::kPlaying);
    EXPECT_GT(sink->last, 0.0f);
}

// Eight different keys fill all eight voices, so the sum is (1 + 2 + ... + 8) / 8 = 36 / 8 = 4.5.
// A voice that was missing or added twice would change it.
TEST(VoiceCombiner, EightVoicesGiveTheirExactSum) {
    cv_rig r(8);
    auto* src = r.g.Add(new voice_constant());
    auto* comb = r.g.Add(static_cast<ug_voice_combiner*>(ug_voice_combiner::CreateInstance()));
    auto* sink = r.g.Add(new synth_rig::level_sink());
    graph::Line(r.cv, ug_midi_to_cv::PN_PITCH, src, 0);
    graph::Line(src, 1, comb, ug_adder2::PN_FIRST_IN);
    graph::Line(comb, ug_adder2::PN_OUT, sink, 0);
    for (int k = 0; k < 8; ++k) r.midi->SendAt(10 + k, {0x90, static_cast<uint8_t>(60 + k), 100});
    r.Start();
    // The combiner itself exists once, outside the voices. Its plug count shows that the build
    // gave it one input for each of the eight voices, plus one further plug.
    EXPECT_FALSE(comb->flags & ug_base::kPerVoice);
    EXPECT_EQ(comb->PlugCount(), 1 + 8);
    r.RunUntil(512);
    EXPECT_EQ(sink->last, 36.0f / 8.0f);
}

// Describes how many outputs have a line and which plug each voice's copy of the splitter must
// pick.
struct splitter_case {
    int32_t connected_outputs;
    std::vector<int32_t> plug_of_copy;  // per voice copy: the output plug it writes, -2 none
};

class VoiceSplitterRouting : public ::testing::TestWithParam<splitter_case> {};

TEST_P(VoiceSplitterRouting, VoiceNComesOutOnOutputNPlusOne) {
    const splitter_case& c = GetParam();
    cv_rig r(4);
    auto* src = r.g.Add(new voice_constant());
    auto* split = r.g.Add(static_cast<ug_voice_splitter*>(ug_voice_splitter::CreateInstance()));
    // Makes one output more than will be connected, so the highest plug index is the number of
    // connected outputs plus 1. The plugs have to exist before lines can be drawn to them.
    for (int32_t i = 0; i <= c.connected_outputs; ++i) {
        UPlug* p = UPlug::ConstructDynamic(split, UPlug::DR_OUT, UPlug::DT_AUDIO);
        split->AddPlug(p);
        p->AllocateStorage();
    }
    std::vector<synth_rig::level_sink*> sinks;
    graph::Line(r.cv, ug_midi_to_cv::PN_PITCH, src, 0);
    graph::Line(src, 1, split, ug_voice_splitter::PN_INPUT);
    for (int32_t i = 0; i < c.connected_outputs; ++i) {
        sinks.push_back(r.g.Add(new synth_rig::level_sink()));
        graph::Line(split, ug_voice_splitter::PN_FIRST_OUTPUT + i, sinks.back(), 0);
    }
    // Four different keys put a note on each of the four voices, so each copy of the source
    // streams its own constant.
    for (int k = 0; k < 4; ++k) r.midi->SendAt(10 + k, {0x90, static_cast<uint8_t>(60 + k), 100});
    r.Start();
    r.RunUntil(512);
    std::vector<int32_t> plugs;
    // Starts at the clone master and follows the chain, which yields the copies in voice order,
    // the order used by the expected list.
    for (const ug_base* m = r.g.All<ug_voice_splitter>().front()->GetCloneMaster(); m != nullptr; m = m->next_clone)
        plugs.push_back(static_cast<const ug_voice_splitter*>(m)->SelectedPlugIndex());
    EXPECT_EQ(plugs, c.plug_of_copy);
    // Output i + 1 must carry the constant of voice i and nothing from the others: 1/8, 2/8 and so
    // on.
    for (int32_t i = 0; i < c.connected_outputs; ++i)
        EXPECT_EQ(sinks[static_cast<size_t>(i)]->last, static_cast<float>(i + 1) / 8.0f) << "output " << i + 1;
}

// With three lines there are four outputs, and the fourth voice takes the spare one, plug 4. With
// two lines there are three outputs, so the fourth voice finds none and reports -2.
INSTANTIATE_TEST_SUITE_P(Table, VoiceSplitterRouting,
                         ::testing::Values(splitter_case{3, {1, 2, 3, 4}}, splitter_case{2, {1, 2, 3, -2}}));

// Without a note source there is a single copy with voice id 0, so the constant 1/8 appears on the
// first output and the second stays silent.
TEST(VoiceSplitter, MonophonicPatchUsesOutputOneOnly) {
    graph g;
    auto* src = g.Add(new voice_constant());
    auto* split = g.Add(static_cast<ug_voice_splitter*>(ug_voice_splitter::CreateInstance()));
    for (int32_t i = 0; i < 3; ++i) {
        UPlug* p = UPlug::ConstructDynamic(split, UPlug::DR_OUT, UPlug::DT_AUDIO);
        split->AddPlug(p);
        p->AllocateStorage();
    }
    auto* one = g.Add(new synth_rig::level_sink());
    auto* two = g.Add(new synth_rig::level_sink());
    graph::Line(src, 1, split, ug_voice_splitter::PN_INPUT);
    graph::Line(split, 1, one, 0);
    graph::Line(split, 2, two, 0);
    g.Build();
    g.master.Start(g.root.get());
    for (int i = 0; i < 4; ++i) g.master.ProcessBlock(64);
    EXPECT_EQ(one->last, 1.0f / 8.0f);
    EXPECT_EQ(two->last, 0.0f);
}


// Checks the mapping on a bare module, with no graph around it. Several notes share one drum, such
// as 35 and 36, which both give 35; a note that belongs to no drum gives -1.
TEST(DrumTrigger, NotesMapOntoTheDrumTable) {
    std::unique_ptr<ug_drum_trigger> d(static_cast<ug_drum_trigger*>(ug_drum_trigger::CreateInstance()));
    const std::pair<int16_t, int16_t> table[] = {
        {35, 35}, {36, 35}, {38, 38}, {40, 38}, {41, 45}, {43, 45}, {45, 45}, {48, 47}, {57, 49}, {42, 42},
        {44, 42}, {46, 42}, {56, 56}, {58, -1}, {127, -1}, {0, 0}, {3, 3}, {62, 0}, {64, 1}, {70, 2}, {37, 3},
    };
    for (const auto& [note, key] : table) EXPECT_EQ(d->MapNote(note), key) << "note " << note;
}

// A drum trigger with two of its drums wired to probes. The kick probe gets trigger and velocity
// on inputs 0 and 2, the hi-hat probe trigger and decay on inputs 0 and 1, and the inputs left
// over are not connected.
struct drum_rig {
    graph g;
    ug_drum_trigger* drums = nullptr;
    test_midi_source* midi = nullptr;
    probe* kick = nullptr;
    probe* hat = nullptr;

    drum_rig() {
        g.types.add(u"VoiceMonitor", &ug_voice_monitor::CreateInstance);
        // The build may insert an inverter into a drum's voice, so this type has to be known by
        // name as well.
        g.types.add(u"Inverter", &ug_inverter::CreateInstance);
        drums = g.Add(static_cast<ug_drum_trigger*>(ug_drum_trigger::CreateInstance()));
        midi = g.Add(new test_midi_source());
        graph::Line(midi, 0, drums, ug_notesource::PN_MIDI_IN);
        // Pin texts are ten times the signal value, so 5, 3.5 and 2.5 come out as 0.5, 0.35 and
        // 0.25. Three different values let the tests tell which decay was chosen.
        drums->GetPlug(ug_drum_trigger::PN_OPEN_HH_DECAY)->SetValueFromText(u"5");
        drums->GetPlug(ug_drum_trigger::PN_PEDAL_HH_DECAY)->SetValueFromText(u"3.5");
        drums->GetPlug(ug_drum_trigger::PN_CLOSE_HH_DECAY)->SetValueFromText(u"2.5");
        kick = g.Add(new probe());
        graph::Line(drums, ug_drum_trigger::PN_KICK_TRIG, kick, 0);
        graph::Line(drums, ug_drum_trigger::PN_KICK_TRIG + 1, kick, 2);
        hat = g.Add(new probe());
        graph::Line(drums, ug_drum_trigger::PN_HI_HAT_TRIG, hat, 0);
        graph::Line(drums, ug_drum_trigger::PN_HI_HAT_DECAY, hat, 1);
    }
    void Start() {
        g.Build();
        g.master.Start(g.root.get());
    }
    void RunUntil(int64_t t) {
        while (g.master.Clock() < t) g.master.ProcessBlock(64);
    }
};

// Voices are given out in drum order to those drums that have lines, starting at 1; a drum without
// lines reports -1 and uses none. The trigger module itself stays outside the voices.
TEST(DrumTrigger, EachConnectedDrumGetsAVoiceOfItsOwn) {
    drum_rig r;
    r.Start();
    EXPECT_EQ(r.drums->VoiceOf(0), 1);   // kick
    EXPECT_EQ(r.drums->VoiceOf(1), -1);  // snare: no lines
    EXPECT_EQ(r.drums->VoiceOf(2), 2);   // hi-hat
    EXPECT_EQ(r.kick->voice_id, 1);
    EXPECT_EQ(r.hat->voice_id, 2);
    EXPECT_FALSE(r.drums->flags & ug_base::kPerVoice);
}

// Plays one hit shorter than the minimum and one longer. The short one is stretched to 882
// samples, 0.02 * 44100, while the long one ends with its own key-up.
TEST(DrumTrigger, TriggerPulsesLastAtLeastTwentyMilliseconds) {
    drum_rig r;
    r.midi->SendAt(100, {0x99, 36, 127});  // bass drum 1 on the kick, then off at once
    r.midi->SendAt(101, {0x89, 36, 0});
    r.midi->SendAt(3000, {0x99, 35, 64});  // held long
    r.midi->SendAt(6000, {0x89, 35, 0});
    r.midi->SendAt(9000, {0x99, 38, 100});  // snare: not connected, ignored
    r.midi->SendAt(9001, {0xB9, 1, 100});   // controllers and bend do nothing
    r.midi->SendAt(9002, {0xE9, 0, 0});
    r.Start();
    const int32_t minimum = r.drums->MinimumLength();
    EXPECT_EQ(minimum, 882);
    r.RunUntil(10000);
    probe* k = r.kick;
    EXPECT_EQ(k->At(0, 102), 0.0f);
    EXPECT_EQ(k->At(0, 103), 1.0f);
    // The minimum counts from the note at 100 and not from the rise of the gate at 103, so the
    // gate is high from 103 to 981 and low at 982.
    EXPECT_EQ(k->At(0, 100 + minimum - 1), 1.0f);
    EXPECT_EQ(k->At(0, 100 + minimum), 0.0f);
    EXPECT_EQ(k->At(2, 100 + 3), 1.0f);  // velocity 127 after its 4-sample ramp
    // The long hit has passed its minimum by the time of the key-up at 6000, so its gate falls
    // three samples after it, at 6003.
    EXPECT_EQ(k->At(0, 6002), 1.0f);
    EXPECT_EQ(k->At(0, 6003), 0.0f);
    EXPECT_FLOAT_EQ(k->At(2, 3010), 64.0f / 127.0f);
    EXPECT_EQ(k->At(0, 9500), 0.0f);
}

// A hit shorter than the trigger's minimum length: the drum's voice stays until its trigger
// falls, so the envelope hears the fall and ends; then the voice is freed.
TEST(DrumTrigger, AShortHitEndsItsEnvelopeBeforeTheVoiceIsFreed) {
    // Uses the same envelope settings as the synth rig, but driven by the kick trigger, next to
    // the probe that the rig has already connected.
    drum_rig r;
    auto* env = r.g.Add(static_cast<ug_adsr*>(ug_adsr::CreateInstance()));
    env->GetPlug(ug_adsr::PN_ATTACK)->SetValueFromText(u"0");
    env->GetPlug(ug_adsr::PN_DECAY)->SetValueFromText(u"0");
    env->GetPlug(ug_adsr::PN_RELEASE)->SetValueFromText(u"0");
    env->GetPlug(ug_adsr::PN_SUSTAIN)->SetValueFromText(u"7");
    env->GetPlug(ug_adsr::PN_OVERALL)->SetValueFromText(u"10");
    auto* sink = r.g.Add(new synth_rig::level_sink());
    graph::Line(r.drums, ug_drum_trigger::PN_KICK_TRIG, env, ug_adsr::PN_GATE);
    graph::Line(env, ug_adsr::PN_OUT, sink, 0);
    r.midi->SendAt(100, {0x99, 36, 127});
    r.midi->SendAt(150, {0x89, 36, 0});  // 1 ms
    r.Start();
    // Sample 600 lies after the key-up at 150 but before the stretched trigger falls at 982, so
    // the sound has to be there still.
    r.RunUntil(600);
    EXPECT_GT(sink->last, 0.1f);  // sounding
    r.RunUntil(44100);
    // VoiceOf() gives the container's index of the drum's voice, which VoiceAt() accepts directly.
    Voice* kick = r.g.root->VoiceAt(r.drums->VoiceOf(0));
    ASSERT_NE(kick, nullptr);
    EXPECT_EQ(sink->last, 0.0f);
    EXPECT_EQ(kick->state, Voice::kFree);
}

// The key-up at 101 is held back until the first hit's minimum ends at 982. The new note at 105
// makes it outdated, so it has to be dropped, or it would end a key that is still held.
TEST(DrumTrigger, AnOffOvertakenByANewerNoteIsDropped) {
    drum_rig r;
    r.midi->SendAt(100, {0x99, 36, 100});
    r.midi->SendAt(101, {0x89, 36, 0});
    r.midi->SendAt(105, {0x99, 36, 100});
    r.Start();
    r.RunUntil(4096);
    EXPECT_EQ(r.kick->At(0, 105), 0.0f);  // the new note drops the pulse for three samples
    EXPECT_EQ(r.kick->At(0, 108), 1.0f);
    // This is sample 992, just after the delayed key-up would have taken effect.
    EXPECT_EQ(r.kick->At(0, 100 + r.drums->MinimumLength() + 10), 1.0f);
    EXPECT_EQ(r.kick->At(0, 4000), 1.0f);
}

// Notes 46, 42 and 44 select the open, closed and pedal decay in turn. Each value is read 500
// samples after its note and must hold until the next one replaces it.
TEST(DrumTrigger, HiHatNotesSetTheDecayOutput) {
    drum_rig r;
    r.midi->SendAt(100, {0x99, 46, 100});
    r.midi->SendAt(1000, {0x99, 42, 100});
    r.midi->SendAt(2000, {0x99, 44, 100});
    r.Start();
    r.RunUntil(3000);
    EXPECT_FLOAT_EQ(r.hat->At(1, 500), 0.5f);
    EXPECT_FLOAT_EQ(r.hat->At(1, 1500), 0.25f);
    EXPECT_FLOAT_EQ(r.hat->At(1, 2500), 0.35f);
    EXPECT_EQ(r.hat->At(0, 103), 1.0f);
}

// A combiner is not part of a voice, so a drum connected to nothing else would have no module
// inside its voice. The build puts an inverter there, in voice 3, after the kick's 1 and the
// hi-hat's 2.
TEST(DrumTrigger, ADrumHeardOnlyByACombinerGetsAnInverterAsItsVoiceHolder) {
    drum_rig r;
    auto* comb = r.g.Add(static_cast<ug_voice_combiner*>(ug_voice_combiner::CreateInstance()));
    graph::Line(r.drums, ug_drum_trigger::TrigPin(8), comb, ug_adder2::PN_FIRST_IN);  // crash
    r.Start();
    EXPECT_EQ(r.drums->VoiceOf(8), 3);
    auto inverters = r.g.All<ug_inverter>();
    ASSERT_EQ(inverters.size(), 1u);
    EXPECT_EQ(inverters[0]->voice_id, 3);
}


// Unconnected audio inputs hold their pin defaults, as the document build gives them.
void FeedDefaults(ug_base* m) {
    // Asks the module for a fresh list of pin descriptions, which belongs to this function and is
    // deleted at the end.
    std::vector<InterfaceObject*> list;
    m->ListInterface(list);
    // Stops at the shorter of the two counts, since a module's plugs need not match its list of
    // pins one to one.
    for (int32_t i = 0; i < static_cast<int32_t>(list.size()) && i < m->PlugCount(); ++i) {
        const InterfaceObject* d = list[static_cast<size_t>(i)];
        // Skips connected inputs, so it has to be called after the lines are drawn; before that,
        // each audio input would look unconnected.
        if (d->GetDatatype() == DT_AUDIO && d->GetDirection() == DR_IN && !m->GetPlug(i)->IsConnected())
            m->GetPlug(i)->SetValueFromText(d->GetValueText());
    }
    for (InterfaceObject* d : list) delete d;
}

// Records every sample of its linear input.
class tape : public ug_base {
public:
    ug_base* Create() override { return new tape(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::audio(d, &in_, u"In", DR_IN, u"0", u"", pin_flags::linearInput);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&tape::Run);
    }
    // Appends without looking at the clock, so an index equals an absolute time only if the tape
    // runs without a gap from sample 0. The chord test depends on that when it cuts windows by
    // time.
    void Run(int32_t start, int32_t count) {
        for (int32_t i = 0; i < count; ++i) samples.push_back(in_[start + i]);
    }
    std::vector<float> samples;

private:
    float* in_ = nullptr;
};

// Midi to CV -> Oscillator (sine) -> VCA, with an ADSR on the VCA's volume: a chord played
// into it sounds each note at its key's frequency from its time on, and every voice is free
// again after the release.
TEST(Instrument, ChordSoundsEachNoteInTuneAndFreesItsVoices) {
    // Builds a complete instrument and checks it by its sound: silence before the first note, the
    // pitch of each note, both notes sounding together, and all voices free at the end.
    cv_rig r(8);
    auto* osc = r.g.Add(static_cast<ug_oscillator2*>(ug_oscillator2::CreateInstance()));
    auto* env = r.g.Add(static_cast<ug_adsr*>(ug_adsr::CreateInstance()));
    auto* vca = r.g.Add(static_cast<ug_vca*>(ug_vca::CreateInstance()));
    auto* out = r.g.Add(new tape());
    graph::Line(r.cv, ug_midi_to_cv::PN_PITCH, osc, ug_oscillator2::PN_PITCH);
    graph::Line(r.cv, ug_midi_to_cv::PN_GATE, env, ug_adsr::PN_GATE);
    graph::Line(osc, ug_oscillator2::PN_OUT, vca, ug_vca::PN_SIGNAL);
    graph::Line(env, ug_adsr::PN_OUT, vca, ug_vca::PN_VOLUME);
    graph::Line(vca, ug_vca::PN_OUT, out, 0);
    osc->GetPlug(ug_oscillator2::PN_WAVEFORM)->SetValueFromText(u"0");
    env->GetPlug(ug_adsr::PN_SUSTAIN)->SetValueFromText(u"10");
    env->GetPlug(ug_adsr::PN_RELEASE)->SetValueFromText(u"1");
    for (ug_base* m : {static_cast<ug_base*>(r.cv), static_cast<ug_base*>(osc), static_cast<ug_base*>(env),
                       static_cast<ug_base*>(vca)})
        FeedDefaults(m);
    // The second note starts long after the first, and both are held until 40000, which leaves
    // room for one window with A alone and one with both.
    const int64_t start_a = 1000, start_b = 20000, release = 40000;
    r.midi->SendAt(start_a, {0x90, 57, 100});  // A3, 220 Hz
    r.midi->SendAt(start_b, {0x90, 64, 100});  // E4
    r.midi->SendAt(release, {0x80, 57, 0});
    r.midi->SendAt(release, {0x80, 64, 0});
    r.Start();
    r.RunUntil(release + 44100);
    // Copies `n` samples from time `from` on; the range has to lie within the recording, because
    // it is not checked.
    const auto window = [&](int64_t from, int64_t n) {
        return std::vector<float>(out->samples.begin() + from, out->samples.begin() + from + n);
    };
    for (int64_t t = 0; t < start_a; ++t) ASSERT_EQ(out->samples[static_cast<size_t>(t)], 0.0f) << t;
    // The natural logarithm of a frequency ratio times this gives cents. The tolerance of 2 cents
    // is about 0.25 Hz at 220 Hz.
    const double cents = 1200.0 / std::log(2.0);
    // Begins 4096 samples after the note to leave its start out, and ends at 13288, before the
    // second note begins.
    const double a = spectrum::PeakFrequency(window(start_a + 4096, 8192), 100, 1000, 44100.0);
    EXPECT_NEAR(std::log(a / 220.0) * cents, 0.0, 2.0) << a;
    // E4 is seven semitones above A3, so 220 * 2^(7/12) = 329.63 Hz.
    const double e_hz = 220.0 * std::exp2(7.0 / 12.0);
    // The search begins at 300 Hz, because the A at 220 Hz is still sounding and could otherwise
    // be taken for the peak.
    const double e = spectrum::PeakFrequency(window(start_b + 4096, 8192), 300, 1000, 44100.0);
    EXPECT_NEAR(std::log(e / e_hz) * cents, 0.0, 2.0) << e;
    // Measures the A inside the second window, to show that the new note did not take over its
    // voice.
    EXPECT_GT(spectrum::MagnitudeAt(window(start_b + 4096, 8192), spectrum::BlackmanHarris(8192), 220.0, 44100.0),
              0.1);
    for (int32_t i = 0; i < r.g.root->VoiceCount(); ++i) EXPECT_EQ(r.g.root->VoiceAt(i)->state, Voice::kFree) << i;
    EXPECT_EQ(out->samples.back(), 0.0f);
}

}  // namespace
