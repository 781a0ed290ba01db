// "Soundfont Player" and "Soundfont Oscillator": zone selection (positions, stereo pairs,
// hostile offsets), pitch, loop modes and envelope on banks built here, and the pitch of the
// Debian GM bank.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modules/control/ug_voice_monitor.h"
#include "modules/graph/graph_test_modules.h"
#include "modules/signal/soundfont_bank_holder.h"
#include "modules/signal/ug_osc_sf.h"
#include "modules/signal/ug_sample_player2.h"
#include "platform/File.h"
#include "platform/MemFile.h"
#include "registry/pin_list_helpers.h"
#include "soundfont_image.h"
#include "support/Spectrum.h"
#include "support/TestGraph.h"

using namespace graph_test;

namespace {

using sf_image::gen;

constexpr const char* kDebianBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Records both outputs of the player, one sample per absolute time.
class stereo_tape : public ug_base {
public:
    ug_base* Create() override { return new stereo_tape(); }
    void ListInterface(std::vector<InterfaceObject*>& d) override {
        module_pins::audio(d, &in_[0], u"Left", DR_IN, u"0", u"", pin_flags::linearInput);
        module_pins::audio(d, &in_[1], u"Right", DR_IN, u"0", u"", pin_flags::linearInput);
    }
    void Open() override {
        ug_base::Open();
        SetProcessRoutine(&stereo_tape::Run);
    }
    void Run(int32_t start, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            left.push_back(in_[0][start + i]);
            right.push_back(in_[1][start + i]);
        }
    }
    std::vector<float> left, right;

private:
    float* in_[2] = {};
};

std::unique_ptr<CSoundFont> LoadImage(const sf_image::bytes& image) {
    auto bank = std::make_unique<CSoundFont>();
    platform::MemFile file(image.data(), image.size());
    if (bank->Load(file)) return nullptr;
    return bank;
}

std::unique_ptr<CSoundFont> LoadDebianBank() {
    platform::DiskFile file;
    if (!file.open(kDebianBank, platform::DiskFile::Mode::read)) return nullptr;
    auto bank = std::make_unique<CSoundFont>();
    if (bank->Load(file)) return nullptr;
    return bank;
}

// One preset (bank 0, program 0) over one instrument with one sample zone made of `gens`
// (the sample generator is added last) on the samples given. Sample data: 1000 words of
// `value` unless `data` is given.
sf_image::bank OneZoneBank(std::vector<gen> gens, std::vector<sf_image::sample> samples,
                           std::vector<int16_t> data = {}) {
    sf_image::bank b;
    b.presets = {{"P", 0, 0, 0}, {"EOP", 0, 0, 1}};
    b.pbags = {0, 1};
    b.pgens = {{41, 0}};
    b.instruments = {{"I", 0}, {"EOI", 1}};
    gens.push_back({53, 0});
    b.igens = gens;
    b.ibags = {0, static_cast<uint16_t>(gens.size())};
    b.samples = std::move(samples);
    b.samples.push_back({"EOS", 0, 0, 0, 0, 0, 0, 0, 0, 0});
    b.data = data.empty() ? std::vector<int16_t>(1000, 16384) : std::move(data);
    return b;
}

struct player_rig {
    soundfont_bank_holder holder;  // outlives the graph's voices
    graph g;
    ug_sample_player2* player = nullptr;
    test_midi_source* midi = nullptr;
    stereo_tape* tape = nullptr;

    explicit player_rig(std::unique_ptr<CSoundFont> bank, int32_t voices = 2) {
        if (bank) {
            bank->SetChannelBank(0, 0);
            bank->SetChannelProgram(0, 0);
        }
        holder.Publish(std::move(bank));
        g.root->SetPolyphony(voices);
        g.root->SetPolyphonyReserve(0);
        player = g.Add(static_cast<ug_sample_player2*>(ug_sample_player2::CreateInstance()));
        player->SetBankHolder(&holder);
        midi = g.Add(new test_midi_source());
        tape = g.Add(new stereo_tape());
        graph::Line(midi, 0, player, ug_notesource::PN_MIDI_IN);
        graph::Line(player, ug_sample_player2::PN_LEFT, tape, 0);
        graph::Line(player, ug_sample_player2::PN_RIGHT, tape, 1);
    }
    void Start() {
        g.Build();
        g.master.Start(g.root.get());
    }
    void RunUntil(int64_t t) {
        while (g.master.Clock() < t) g.master.ProcessBlock(64);
    }
    std::vector<float> Left(int64_t from, int64_t n) const {
        return {tape->left.begin() + from, tape->left.begin() + from + n};
    }
    float SampleRate() const { return player->GetSampleRate(); }
};

double Cents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

TEST(SoundfontPlayer, DebianBankMiddleCIsInTune) {
    auto bank = LoadDebianBank();
    if (!bank) GTEST_SKIP() << kDebianBank << " is not installed (Debian timgm6mb-soundfont)";
    player_rig r(std::move(bank));
    r.midi->SendAt(1000, {0x90, 60, 100});
    r.Start();
    r.RunUntil(1000 + 2048 + 16384 + 64);
    const double hz = spectrum::PeakFrequency(r.Left(1000 + 2048, 16384), 200, 330, r.SampleRate());
    EXPECT_NEAR(Cents(hz, 261.6256), 0.0, 2.0) << hz;
}

TEST(SoundfontPlayer, DebianBankAnOctaveApartIsTwiceTheFrequency) {
    auto bank = LoadDebianBank();
    if (!bank) GTEST_SKIP() << kDebianBank << " is not installed";
    player_rig r(std::move(bank));
    r.midi->SendAt(1000, {0x90, 69, 100});
    r.Start();
    r.RunUntil(1000 + 2048 + 16384 + 64);
    const double hz = spectrum::PeakFrequency(r.Left(1000 + 2048, 16384), 400, 480, r.SampleRate());
    EXPECT_NEAR(Cents(hz, 440.0), 0.0, 2.0) << hz;
}

// Root key 60 at the engine's rate: key 60 steps one sample per output sample, and the first
// output sample is the start sample at fraction 0.
TEST(SoundfontPlayer, FirstSampleIsTheZoneStartAtUnitIncrement) {
    std::vector<int16_t> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 16);
    // Attack and decay as short as they go, sustain full: level 1 from the second sample on.
    auto b = OneZoneBank({{34, static_cast<uint16_t>(-32768)}, {36, static_cast<uint16_t>(-32768)}},
                         {{"S", 100, 900, 0, 0, 44100, 60, 0, 0, 1}}, ramp);
    player_rig r(LoadImage(b.Build()), 1);
    r.midi->SendAt(640, {0x90, 60, 100});
    r.Start();
    r.RunUntil(2000);
    ASSERT_EQ(r.SampleRate(), 44100.0f);
    EXPECT_EQ(r.player->ComputeIncrement(), 16777216u);
    const float scale = 1.0f / 131072.0f;
    // Sample 1 of the note reads word 101 at level 1 (the decay ends in one sample).
    for (int64_t i = 2; i < 100; ++i)
        ASSERT_FLOAT_EQ(r.tape->left[static_cast<size_t>(640 + i)], (100 + i) * 16 * scale) << i;
}

struct loop_case {
    const char* what;
    int mode;
    bool release_early;       // note-off at 2000 (else the key stays down)
    bool sounds_at_20000;
};

const loop_case kLoopCases[] = {
    {"mode 0 plays once while held", 0, false, false},
    {"mode 2 plays once as mode 0", 2, false, false},
    {"mode 1 loops while held", 1, false, true},
    {"mode 1 loops through the release", 1, true, true},
    {"mode 3 loops while held", 3, false, true},
    {"mode 3 runs to the end after the note-off", 3, true, false},
};

class SoundfontLoop : public ::testing::TestWithParam<loop_case> {};

TEST_P(SoundfontLoop, SoundsOrEndsAsTheModeSays) {
    const loop_case& c = GetParam();
    // A long release (8 s) keeps the note alive unless the sample itself ends.
    auto b = OneZoneBank({{54, static_cast<uint16_t>(c.mode)}, {38, 3600}},
                         {{"S", 10, 990, 100, 900, 44100, 60, 0, 0, 1}});
    player_rig r(LoadImage(b.Build()), 1);
    r.midi->SendAt(100, {0x90, 60, 100});
    if (c.release_early) r.midi->SendAt(2000, {0x80, 60, 0});
    r.Start();
    r.RunUntil(20064);
    EXPECT_EQ(r.tape->left[20000] != 0.0f, c.sounds_at_20000) << c.what;
    EXPECT_NE(r.tape->left[500], 0.0f) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, SoundfontLoop, ::testing::ValuesIn(kLoopCases));

// Attack 2^(tc/1200) seconds long: the level peaks at that sample (within one).
TEST(SoundfontPlayer, AttackLastsItsTimecents) {
    const int16_t tc = -3600;  // 1/8 s
    auto b = OneZoneBank({{34, static_cast<uint16_t>(tc)}, {36, 0}, {37, 500}, {54, 1}},
                         {{"S", 10, 990, 100, 900, 44100, 60, 0, 0, 1}});
    player_rig r(LoadImage(b.Build()), 1);
    r.midi->SendAt(1000, {0x90, 60, 100});
    r.Start();
    r.RunUntil(20000);
    const auto& out = r.tape->left;
    const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
    // The level steps before each sample: it is full on the last sample of the segment.
    EXPECT_NEAR(static_cast<double>(peak - 1000 + 1), std::exp2(tc / 1200.0) * 44100.0, 1.0);
}

TEST(SoundfontPlayer, SustainOf1000CentibelsEndsTheNoteAfterTheDecay) {
    auto b = OneZoneBank({{36, static_cast<uint16_t>(-4800)}, {37, 1000}, {54, 1}},
                         {{"S", 10, 990, 100, 900, 44100, 60, 0, 0, 1}});
    player_rig r(LoadImage(b.Build()), 1);
    r.midi->SendAt(100, {0x90, 60, 100});
    r.Start();
    r.RunUntil(10000);
    EXPECT_NE(r.tape->left[200], 0.0f);
    EXPECT_EQ(r.tape->left[9000], 0.0f);
    EXPECT_EQ(r.player->EnvelopeState(), ug_sample_player2::kIdle);
}

// Stereo pairs: a zone's sample plays with its partner only when the partner is typed as the
// other side and links back; otherwise the zone's own sample plays alone on both outputs (so a
// bank whose stereo samples all link to sample 0, as Debian's FluidR3_GM does, never plays
// sample 0 beside them). Sample 0 is the zone's; words: sample 0 1000, sample 1 -3000,
// sample 2 (a stranger) 7000.
struct pair_case {
    const char* what;
    uint16_t type0, link0, type1, link1;
    float right_over_left;  // 0: mono, both outputs equal
};

const pair_case kPairCases[] = {
    {"left sample, partner links back", 4, 1, 2, 0, -3.0f},
    {"right sample, partner links back", 2, 1, 4, 0, -1.0f / 3.0f},
    {"partner links to another sample", 4, 1, 2, 2, 0.0f},
    {"partner on the same side", 4, 1, 4, 0, 0.0f},
    {"partner typed mono", 4, 1, 1, 0, 0.0f},
    {"link to a mono stranger", 2, 2, 2, 2, 0.0f},
};

class SoundfontStereoPair : public ::testing::TestWithParam<pair_case> {};

TEST_P(SoundfontStereoPair, PlaysThePartnerOnlyWhenTheLinkIsMutual) {
    const pair_case& c = GetParam();
    std::vector<int16_t> data(1500, 0);
    for (int i = 0; i < 500; ++i) data[static_cast<size_t>(i)] = 1000;
    for (int i = 500; i < 1000; ++i) data[static_cast<size_t>(i)] = -3000;
    for (int i = 1000; i < 1500; ++i) data[static_cast<size_t>(i)] = 7000;
    auto b = OneZoneBank({{54, 1}}, {{"Own", 10, 490, 100, 400, 44100, 60, 0, c.link0, c.type0},
                                     {"Partner", 510, 990, 600, 900, 44100, 60, 0, c.link1, c.type1},
                                     {"Gun", 1010, 1490, 1100, 1400, 44100, 60, 0, 0, 1}},
                         data);
    player_rig r(LoadImage(b.Build()), 1);
    r.midi->SendAt(100, {0x90, 60, 100});
    r.Start();
    r.RunUntil(4000);
    const float left = r.tape->left[3000], right = r.tape->right[3000];
    if (c.right_over_left == 0.0f) {
        EXPECT_GT(left, 0.0f) << c.what;
        EXPECT_EQ(left, right) << c.what;
    } else {
        EXPECT_NEAR(right / left, c.right_over_left, 1e-3) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SoundfontStereoPair, ::testing::ValuesIn(kPairCases));

// The first words of the data play: a sample starting at word 0 starts there.
TEST(SoundfontPlayer, SampleAtTheFirstWordPlaysFromIt) {
    std::vector<int16_t> data(1000, 0);
    for (int i = 0; i < 1000; ++i) data[static_cast<size_t>(i)] = static_cast<int16_t>(i < 4 ? 20000 : 100);
    auto b = OneZoneBank({}, {{"S", 0, 990, 0, 900, 44100, 60, 0, 0, 1}}, data);
    player_rig r(LoadImage(b.Build()), 1);
    r.midi->SendAt(100, {0x90, 60, 100});
    r.Start();
    r.RunUntil(400);
    float peak = 0.0f;
    for (int i = 100; i < 105; ++i) peak = std::max(peak, r.tape->left[static_cast<size_t>(i)]);
    // The loud first words reach the output while the attack rises (a few percent of full
    // level); from word 4 on the words are 200 times softer, and at full level they give
    // left[300].
    EXPECT_GT(peak, 5.0f * r.tape->left[300]);
}

// Offsets and loop points from a hostile file: every read stays inside the sample words
// (AddressSanitizer checks the reads), and nothing plays where nothing can.
struct hostile_case {
    const char* what;
    std::vector<gen> gens;
    sf_image::sample s;
};

const hostile_case kHostileCases[] = {
    {"start far before the data", {{4, static_cast<uint16_t>(-100)}, {54, 1}}, {"S", 10, 990, 100, 900, 44100, 60, 0, 0, 1}},
    {"end far after the data", {{12, 100}, {50, 100}, {54, 3}}, {"S", 10, 990, 100, 900, 44100, 60, 0, 0, 1}},
    {"loop end before its start", {{54, 1}}, {"S", 10, 990, 900, 100, 44100, 60, 0, 0, 1}},
    {"positions past the data", {{54, 1}}, {"S", 5000, 90000, 70000, 80000, 44100, 60, 0, 0, 1}},
    {"sample rate 0", {{54, 1}}, {"S", 10, 990, 100, 900, 0, 60, 0, 0, 1}},
    {"stereo link out of range", {{54, 1}}, {"S", 10, 990, 100, 900, 44100, 60, 0, 999, 4}},
    {"fastest tuning", {{51, 120}, {56, 1200}}, {"S", 10, 990, 100, 900, 1000000, 0, 0, 0, 1}},
};

class SoundfontHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(SoundfontHostile, PlaysInsideTheData) {
    const hostile_case& c = GetParam();
    auto b = OneZoneBank(c.gens, {c.s});
    player_rig r(LoadImage(b.Build()), 2);
    for (int key : {0, 60, 127}) r.midi->SendAt(100 + key, {0x90, static_cast<uint8_t>(key), 127});
    r.midi->SendAt(3000, {0x80, 60, 0});
    r.Start();
    r.RunUntil(8000);
    for (float v : r.tape->left) ASSERT_TRUE(std::isfinite(v)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, SoundfontHostile, ::testing::ValuesIn(kHostileCases));

TEST(SoundfontPlayer, WithoutABankStaysSilent) {
    player_rig r(nullptr, 2);
    r.midi->SendAt(100, {0x90, 60, 100});
    r.Start();
    r.RunUntil(2000);
    for (float v : r.tape->left) ASSERT_EQ(v, 0.0f);
}

TEST(SoundfontPlayer, ProgramChangeSelectsAnotherPreset) {
    // Program 1 is missing: after the change, notes find no zone.
    auto b = OneZoneBank({{54, 1}}, {{"S", 10, 990, 100, 900, 44100, 60, 0, 0, 1}});
    player_rig r(LoadImage(b.Build()), 2);
    r.midi->SendAt(100, {0xC0, 1});
    r.midi->SendAt(200, {0x90, 60, 100});
    r.midi->SendAt(900, {0x80, 60, 0});
    r.midi->SendAt(1000, {0xC0, 0});
    r.midi->SendAt(1100, {0x90, 62, 100});
    r.Start();
    r.RunUntil(3000);
    EXPECT_EQ(r.tape->left[800], 0.0f);
    EXPECT_NE(r.tape->left[2000], 0.0f);
}

// A key with no zone sounds nothing, and must leave its voice free for the next key: with one
// voice the last note of each sequence plays, whether the zoneless key was held, released or
// struck while another note sounded.
struct zoneless_case {
    const char* name;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> midi;  // the last note-on must sound
};
class SoundfontZoneless : public ::testing::TestWithParam<zoneless_case> {};
TEST_P(SoundfontZoneless, KeyWithoutAZoneDoesNotBlockTheNextNote) {
    // Keys 60-72 at velocities 50-127 only; a sustained loop.
    auto b = OneZoneBank({{43, 60 | 72 << 8}, {44, 50 | 127 << 8}, {54, 1}},
                         {{"S", 10, 990, 100, 900, 44100, 60, 0, 0, 1}});
    player_rig r(LoadImage(b.Build()), 1);
    r.g.types.add(u"VoiceMonitor", &ug_voice_monitor::CreateInstance);  // retires released voices
    for (const auto& [t, bytes] : GetParam().midi) r.midi->SendAt(t, bytes);
    r.Start();
    r.RunUntil(4000);
    EXPECT_NE(r.tape->left[3500], 0.0f);
}
INSTANTIATE_TEST_SUITE_P(
    Table, SoundfontZoneless,
    ::testing::Values(
        zoneless_case{"alone", {{1500, {0x90, 64, 100}}}},
        zoneless_case{"held", {{100, {0x90, 40, 100}}, {1500, {0x90, 64, 100}}}},
        zoneless_case{"released", {{100, {0x90, 40, 100}}, {200, {0x80, 40, 0}}, {1500, {0x90, 64, 100}}}},
        zoneless_case{"after_a_note",
                      {{100, {0x90, 64, 100}}, {500, {0x90, 40, 100}}, {1500, {0x90, 66, 100}}}},
        zoneless_case{"after_a_note_released",
                      {{100, {0x90, 64, 100}}, {500, {0x90, 40, 100}}, {700, {0x80, 40, 0}}, {1500, {0x90, 66, 100}}}},
        zoneless_case{"same_key_too_soft",
                      {{100, {0x90, 64, 100}}, {500, {0x90, 64, 10}}, {1500, {0x90, 66, 100}}}},
        zoneless_case{"same_key_too_soft_released",
                      {{100, {0x90, 64, 100}}, {500, {0x90, 64, 10}}, {700, {0x80, 64, 0}}, {1500, {0x90, 66, 100}}}},
        zoneless_case{"under_the_pedal",
                      {{100, {0xB0, 64, 127}}, {200, {0x90, 40, 100}}, {300, {0x80, 40, 0}}, {400, {0xB0, 64, 0}},
                       {1500, {0x90, 64, 100}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Soundfont Oscillator ----

struct osc_rig {
    soundfont_bank_holder holder;
    TestGraph g;
    ug_osc_sf* osc = nullptr;
    test_source* gate = nullptr;
    test_source* pitch = nullptr;
    test_source* velocity = nullptr;
    test_sink* left = nullptr;
    test_sink* right = nullptr;

    explicit osc_rig(std::unique_ptr<CSoundFont> bank) {
        if (bank) {
            bank->SetChannelBank(0, 0);
            bank->SetChannelProgram(0, 0);
        }
        holder.Publish(std::move(bank));
        osc = g.Add(static_cast<ug_osc_sf*>(ug_osc_sf::CreateInstance()));
        osc->SetBankHolder(&holder);
        gate = g.Static(osc, ug_osc_sf::PN_GATE, 0.0f);
        pitch = g.Static(osc, ug_osc_sf::PN_PITCH, 0.5f);
        velocity = g.Static(osc, ug_osc_sf::PN_VELOCITY, 0.8f);
        left = g.Sink(osc, ug_osc_sf::PN_LEFT);
        right = g.Sink(osc, ug_osc_sf::PN_RIGHT);
    }
    void RunUntil(int64_t t) {
        while (g.Clock() < t) g.Run(1);
    }
};

std::vector<int16_t> Ramp() {
    std::vector<int16_t> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 16);
    return ramp;
}

// Pitch 0.5 on a root-key-69 zone at the engine's rate: one sample per output sample at
// phase 0, each output the stored sample times 2^-17.
TEST(SoundfontOscillator, UnitRateOutputsTheSamplesScaled) {
    auto b = OneZoneBank({}, {{"S", 100, 900, 0, 0, 44100, 69, 0, 0, 1}}, Ramp());
    osc_rig r(LoadImage(b.Build()));
    r.gate->StaticAt(200, 1.0f);
    r.g.Start();
    r.RunUntil(1200);
    EXPECT_EQ(r.osc->ComputeIncrement(0.5f), 16777216u);
    for (int64_t i = 0; i < 700; ++i)
        ASSERT_EQ(r.left->samples[static_cast<size_t>(200 + i)], (100 + i) * 16 / 131072.0f) << i;
    EXPECT_EQ(r.right->samples[300], r.left->samples[300]);
    // One-shot: after the sample end both outputs stop.
    EXPECT_NE(r.left->samples[999], 0.0f);
    EXPECT_EQ(r.left->samples[1000], 0.0f);
    EXPECT_EQ(r.osc->GetPlug(ug_osc_sf::PN_LEFT)->state, ST_STOP);
    EXPECT_EQ(r.osc->GetPlug(ug_osc_sf::PN_RIGHT)->state, ST_STOP);
    EXPECT_FALSE(r.osc->Playing());
}

TEST(SoundfontOscillator, OneVoltDoublesTheRate) {
    auto b = OneZoneBank({}, {{"S", 100, 900, 0, 0, 44100, 69, 0, 0, 1}}, Ramp());
    osc_rig r(LoadImage(b.Build()));
    r.gate->StaticAt(100, 1.0f);
    r.g.Start();
    r.RunUntil(200);
    EXPECT_NEAR(static_cast<double>(r.osc->ComputeIncrement(0.6f)), 2.0 * 16777216.0, 8.0);
    EXPECT_NEAR(static_cast<double>(r.osc->ComputeIncrement(0.4f)), 0.5 * 16777216.0, 4.0);
}

// Velocity 8 V is velocity 101: the upper of two velocity-split zones.
TEST(SoundfontOscillator, VelocityEightVoltsSelectsVelocity101) {
    sf_image::bank b;
    b.presets = {{"P", 0, 0, 0}, {"EOP", 0, 0, 1}};
    b.pbags = {0, 1};
    b.pgens = {{41, 0}};
    b.instruments = {{"I", 0}, {"EOI", 2}};
    b.igens = {{44, sf_image::Range(0, 100)}, {53, 0}, {44, sf_image::Range(101, 127)}, {53, 1}};
    b.ibags = {0, 2, 4};
    b.data.assign(1000, 0);
    for (int i = 0; i < 500; ++i) b.data[static_cast<size_t>(i)] = 1000;
    for (int i = 500; i < 1000; ++i) b.data[static_cast<size_t>(i)] = -1000;
    b.samples = {{"Soft", 10, 490, 0, 0, 44100, 69, 0, 0, 1},
                 {"Loud", 510, 990, 0, 0, 44100, 69, 0, 0, 1},
                 {"EOS", 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    osc_rig r(LoadImage(b.Build()));
    r.gate->StaticAt(100, 1.0f);
    r.g.Start();
    r.RunUntil(300);
    EXPECT_LT(r.left->samples[200], 0.0f);
}

// Loop mode 3: the loop repeats while the gate is up; after it falls playback runs to the
// sample end and stops both outputs.
TEST(SoundfontOscillator, LoopModeThreeReleasesToTheEnd) {
    auto b = OneZoneBank({{54, 3}}, {{"S", 10, 990, 100, 400, 44100, 69, 0, 0, 1}});
    osc_rig r(LoadImage(b.Build()));
    r.gate->StaticAt(100, 1.0f);
    r.gate->StaticAt(5000, 0.0f);
    r.g.Start();
    r.RunUntil(7000);
    EXPECT_NE(r.left->samples[4900], 0.0f);  // still looping long after the sample's length
    EXPECT_NE(r.left->samples[5100], 0.0f);  // the loop is left, the rest of the sample plays
    EXPECT_EQ(r.left->samples[6500], 0.0f);
    EXPECT_EQ(r.osc->GetPlug(ug_osc_sf::PN_LEFT)->state, ST_STOP);
    EXPECT_FALSE(r.osc->Playing());
}

TEST(SoundfontOscillator, LoopModeOneWrapsByTheOvershoot) {
    auto b = OneZoneBank({{54, 1}}, {{"S", 10, 990, 100, 110, 44100, 69, 0, 0, 1}}, Ramp());
    osc_rig r(LoadImage(b.Build()));
    r.pitch->StaticAt(0, 0.5f + 0.1f * std::log2(3.0f));  // three samples per step
    r.gate->StaticAt(100, 1.0f);
    r.g.Start();
    r.RunUntil(300);
    // Positions 10, 13, ... 109, then 112 wraps to 102, 105, 108, 111 -> 101 ...
    std::vector<int> positions;
    for (int64_t t = 100; t < 140; ++t) {
        const float v = r.left->samples[static_cast<size_t>(t)] * 131072.0f / 16.0f;
        positions.push_back(static_cast<int>(std::lround(v)));
    }
    EXPECT_EQ(positions[33], 109);
    EXPECT_EQ(positions[34], 102);
    EXPECT_EQ(positions[35], 105);
    EXPECT_EQ(positions[37], 101);
}

// A gate rise inside a stretch starts the note at that very sample with that sample's pitch.
TEST(SoundfontOscillator, StreamingGateStartsAtTheRisingSample) {
    auto b = OneZoneBank({}, {{"S", 100, 900, 0, 0, 44100, 69, 0, 0, 1}}, Ramp());
    osc_rig r(LoadImage(b.Build()));
    r.gate->StreamAt(0, [](int64_t t) { return t >= 137 ? 1.0f : 0.0f; });
    r.g.Start();
    r.RunUntil(400);
    EXPECT_EQ(r.left->samples[136], 0.0f);
    EXPECT_EQ(r.left->samples[137], 100 * 16 / 131072.0f);
    EXPECT_EQ(r.left->samples[138], 101 * 16 / 131072.0f);
}

TEST(SoundfontOscillator, HostileZonesStayInsideTheData) {
    for (const hostile_case& c : kHostileCases) {
        auto b = OneZoneBank(c.gens, {c.s});
        osc_rig r(LoadImage(b.Build()));
        r.gate->StaticAt(100, 1.0f);
        r.pitch->StreamAt(0, [](int64_t t) { return static_cast<float>(t % 200) * 0.01f - 0.5f; });
        r.g.Start();
        r.RunUntil(4000);
        for (float v : r.left->samples) ASSERT_TRUE(std::isfinite(v)) << c.what;
    }
}

}  // namespace
