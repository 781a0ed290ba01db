// "Wave Player" / "Audio In" with files made by sox: sample-exact playback of every accepted
// format, pitch, the sustain loop, the refusals and their messages, and the increment clamp.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>

#include "modules/signal/ug_soundcard_in.h"
#include "modules/signal/ug_soundcard_out.h"
#include "modules/signal/ug_wave_in.h"
#include "modules/signal/ug_wave_out.h"
#include "platform/File.h"
#include "platform/PluginFolders.h"
#include "platform/vst2/AEffect.h"
#include "support/AllocationCounter.h"
#include "support/AudioThreadCost.h"
#include "support/BlockingCallCounter.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "wave_test_support.h"

using namespace wave_test;

namespace {

constexpr int64_t kEdge = 300;  // the Gate rises here, after the file has arrived
constexpr int32_t kFrames = 9000;

// Deterministic test values in [-1, 1) on a grid of 2^-15, so that every format can hold them
// exactly after scaling.
std::vector<int32_t> Pattern(int32_t count, uint32_t seed) {
    std::vector<int32_t> v(static_cast<std::size_t>(count));
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<int32_t>(seed >> 16) - 32768;  // -32768..32767
    }
    return v;
}

struct format_case {
    const char* what;
    int channels;
    int bits;  // 8, 16 or 32 (float)
    bool list_chunk;
};

// Inserts a LIST/INFO chunk of odd length (so a pad byte follows) in front of "data".
void InsertList(const std::string& wav) {
    std::vector<uint8_t> b = tl_test::ReadFileBytes(wav);
    std::size_t at = 12;
    while (at + 8 <= b.size() && !std::equal(b.begin() + at, b.begin() + at + 4, "data"))
        at += 8 + Le32(b, at + 4);
    ASSERT_LT(at, b.size());
    static const char text[] = "INFOICMT\x05\0\0\0test";  // 17 bytes with the final zero
    std::vector<uint8_t> list(8 + sizeof text, 0);
    std::copy(std::begin("LIST"), std::begin("LIST") + 4, list.begin());
    std::copy(std::begin(text), std::end(text), list.begin() + 8);
    Put32(list, 4, static_cast<uint32_t>(list.size() - 8));
    list.push_back(0);  // pad
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), list.begin(), list.end());
    Put32(b, 4, static_cast<uint32_t>(b.size() - 8));
    tl_test::WriteFileBytes(wav, b);
}

// Writes the case's file; answers the expected float of every stored sample (interleaved).
std::vector<float> MakeFile(const format_case& c, const std::string& wav) {
    const std::vector<int32_t> v = Pattern(kFrames * c.channels, 7u + c.bits + c.channels);
    std::vector<uint8_t> raw;
    std::vector<float> expected;
    const std::string ch = " -c " + std::to_string(c.channels) + " -r 44100";
    std::string raw_args;
    if (c.bits == 8) {
        for (int32_t x : v) {
            const uint8_t b = static_cast<uint8_t>((x >> 8) + 128);
            raw.push_back(b);
            expected.push_back((static_cast<int>(b) - 128) / 256.0f);
        }
        raw_args = "-e unsigned-integer -b 8";
    } else if (c.bits == 16) {
        for (int32_t x : v) expected.push_back(static_cast<float>(x) / 32768.0f);
        std::vector<int16_t> s(v.begin(), v.end());
        raw = RawBytes16(s);
        raw_args = "-e signed-integer -b 16";
    } else {
        for (int32_t x : v) {
            const float f = static_cast<float>(x) / 32768.0f;
            expected.push_back(f);
            uint8_t bytes[4];
            std::memcpy(bytes, &f, 4);
            raw.insert(raw.end(), bytes, bytes + 4);
        }
        raw_args = "-e floating-point -b 32";
    }
    SoxWrap(raw, raw_args + ch, "-t wav", wav);
    if (c.list_chunk) InsertList(wav);
    return expected;
}

class WavePlayerFormats : public ::testing::TestWithParam<format_case> {};

// At 5 V the file plays at its own rate: with the phase at 0 the kernel reads the frame
// itself, each output sample being half the stored value (full scale is 5 V). The first
// output after the edge already stands on frame 1.
TEST_P(WavePlayerFormats, PlaysEveryFrameAtHalfScale) {
    const format_case& c = GetParam();
    const std::string wav = TempPath(std::string("fmt_") + c.what + ".wav");
    const std::vector<float> x = MakeFile(c, wav);
    ASSERT_FALSE(x.empty());
    player_rig r;
    r.gate->StaticAt(kEdge, 0.5f);
    r.StartWithFile(wav);
    ASSERT_TRUE(r.player->HasFile()) << c.what;
    r.g.Run((kEdge + kFrames + 9000) / 64);
    const float lsb = 0.5f / 32768.0f;
    for (int32_t j = 0; j + 1 < kFrames; ++j) {
        const std::size_t t = static_cast<std::size_t>(kEdge + j);
        const float want_l = 0.5f * x[static_cast<std::size_t>((j + 1) * c.channels)];
        const float want_r = 0.5f * x[static_cast<std::size_t>((j + 1) * c.channels + c.channels - 1)];
        ASSERT_NEAR(r.left->samples.at(t), want_l, lsb) << c.what << " frame " << j + 1;
        ASSERT_NEAR(r.right->samples.at(t), want_r, lsb) << c.what << " frame " << j + 1;
    }
    for (int64_t t = 0; t < kEdge; ++t) ASSERT_EQ(r.left->samples.at(static_cast<std::size_t>(t)), 0.0f);
    // After the data: silence, the outputs no longer streaming (a sink sees a stop as a last
    // static value).
    EXPECT_EQ(r.left->samples.back(), 0.0f);
    ASSERT_GE(r.left->states.size(), 2u);
    EXPECT_EQ(r.left->states[r.left->states.size() - 2].state, ST_RUN);
    EXPECT_EQ(r.left->states[r.left->states.size() - 2].time, kEdge);
    EXPECT_NE(r.left->states.back().state, ST_RUN);
    EXPECT_GE(r.left->states.back().time, kEdge + kFrames - 2);
    EXPECT_TRUE(r.g.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sox, WavePlayerFormats,
    ::testing::Values(format_case{"pcm8_mono", 1, 8, false}, format_case{"pcm8_stereo", 2, 8, false},
                      format_case{"pcm16_mono", 1, 16, false}, format_case{"pcm16_stereo", 2, 16, false},
                      format_case{"float_mono", 1, 32, false}, format_case{"float_stereo", 2, 32, false},
                      format_case{"pcm16_stereo_list", 2, 16, true}),
    [](const auto& info) { return std::string(info.param.what); });

// A float file's NaN and infinite samples play as silence; the samples around them play as
// they are, in both channels.
TEST(WavePlayer, NonFiniteSamplesOfAFloatFilePlayAsSilence) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr int32_t kLong = 4000;
    std::vector<float> x(2 * kLong);
    for (int32_t j = 0; j < kLong; ++j) {
        const float v = 0.6f * std::sin(0.03f * static_cast<float>(j));
        x[static_cast<std::size_t>(2 * j)] = v;
        x[static_cast<std::size_t>(2 * j + 1)] = -v;
    }
    const std::vector<int32_t> bad_frames = {100, 101, 102, 500, 1500};
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, -kInf, std::nanf("")};
    for (std::size_t k = 0; k < bad_frames.size(); ++k) {
        x[static_cast<std::size_t>(2 * bad_frames[k])] = bad[k];
        x[static_cast<std::size_t>(2 * bad_frames[k] + 1)] = bad[(k + 1) % bad_frames.size()];
    }
    for (int32_t j = 2000; j < 2500; ++j) x[static_cast<std::size_t>(2 * j)] = kInf;  // a stretch, left only
    const std::string wav = TempPath("non_finite_float.wav");
    tl_test::WriteFloatWav(wav, x, 2, 44100);
    player_rig r;
    r.gate->StaticAt(kEdge, 0.5f);
    r.StartWithFile(wav);
    ASSERT_TRUE(r.player->HasFile());
    r.g.Run((kEdge + kLong + 1000) / 64);
    for (int32_t j = 0; j + 1 < kLong; ++j) {
        const std::size_t t = static_cast<std::size_t>(kEdge + j);
        for (int ch = 0; ch < 2; ++ch) {
            const float stored = x[static_cast<std::size_t>(2 * (j + 1) + ch)];
            const float want = std::isfinite(stored) ? 0.5f * stored : 0.0f;
            const float got = (ch == 0 ? r.left : r.right)->samples.at(t);
            ASSERT_NEAR(got, want, 1e-6f) << "channel " << ch << " frame " << j + 1;
        }
    }
}

// A 441 Hz sine; the spectrum's peak bin of 4096 output samples.
int PeakBin(const std::vector<float>& s, std::size_t from) {
    constexpr int n = 4096;
    int best = 0;
    double best_mag = -1.0;
    for (int k = 1; k < n / 2; ++k) {
        std::complex<double> acc = 0.0;
        for (int i = 0; i < n; ++i)
            acc += static_cast<double>(s[from + static_cast<std::size_t>(i)]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
        if (std::abs(acc) > best_mag) {
            best_mag = std::abs(acc);
            best = k;
        }
    }
    return best;
}

TEST(WavePlayer, SixVoltsDoublesThePeakFrequencyAndFourHalvesIt) {
    const std::string wav = TempPath("sine441.wav");
    std::vector<int16_t> s(30000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(
            std::lrint(16000.0 * std::sin(2.0 * std::numbers::pi * 441.0 * i / 44100.0)));
    SoxWrap(RawBytes16(s), "-e signed-integer -b 16 -c 1 -r 44100", "-t wav", wav);
    int bins[3] = {};
    const float volts[3] = {0.4f, 0.5f, 0.6f};
    for (int i = 0; i < 3; ++i) {
        player_rig r(volts[i]);
        r.gate->StaticAt(kEdge, 0.5f);
        r.StartWithFile(wav);
        r.g.Run(80);
        bins[i] = PeakBin(r.left->samples, kEdge + 10);
    }
    EXPECT_NEAR(bins[1], 441.0 * 4096 / 44100, 1.0);
    EXPECT_NEAR(bins[2], 2 * bins[1], 1);
    EXPECT_NEAR(bins[0] * 2, bins[1], 1);
}

// Sample values that name their frame, so the output says which frame is playing.
TEST(WavePlayer, LoopRepeatsWhileTheGateIsHighAndPlaysOnToTheEndAfterItFalls) {
    const std::string wav = TempPath("loop.wav");
    constexpr int32_t kCount = 8000, kLoopStart = 1000, kLoopEnd = 3000;
    std::vector<int16_t> s(kCount);
    for (int32_t i = 0; i < kCount; ++i) s[static_cast<std::size_t>(i)] = static_cast<int16_t>(i);
    SoxWrap(RawBytes16(s), "-e signed-integer -b 16 -c 1 -r 44100", "-t wav", wav);
    AppendLoop(wav, kLoopStart, kLoopEnd);
    constexpr int64_t kFall = 20000;
    player_rig r;
    r.gate->StaticAt(kEdge, 0.5f);
    r.gate->StaticAt(kFall, 0.0f);
    r.StartWithFile(wav);
    r.g.Run(700);
    auto frame = [&](int64_t t) {
        return static_cast<int32_t>(std::lrint(r.left->samples.at(static_cast<std::size_t>(t)) * 65536.0f));
    };
    int jumps = 0;
    int32_t highest_while_held = 0;
    int64_t t = kEdge + 1;
    for (; frame(t) != 0 || t < kEdge + kCount; ++t) {
        const int32_t prev = frame(t - 1), now = frame(t);
        if (now == 0) break;
        if (t < kFall) highest_while_held = std::max(highest_while_held, now);
        if (now == prev + 1) continue;
        ASSERT_EQ(prev, kLoopEnd - 1) << "at " << t;
        ASSERT_EQ(now, kLoopStart) << "at " << t;
        ++jumps;
    }
    EXPECT_EQ(frame(kEdge), 1);
    EXPECT_GE(jumps, (kFall - kEdge) / (kLoopEnd - kLoopStart) - 1);
    EXPECT_EQ(highest_while_held, kLoopEnd - 1);
    EXPECT_EQ(frame(t - 1), kCount - 1);  // after the fall the file ran on to its last frame
    EXPECT_GT(t, kFall);
}

// A file named while the Gate is held high (the "Wave Player"'s unconnected Gate, or a
// streaming one that stays up) starts from its beginning once it is open, as the first file
// did: a held Gate gives no later edge to wait for. Sample values name their file and frame.
TEST(WavePlayer, AFileNamedWhileTheGateIsHeldHighStartsFromItsBeginning) {
    constexpr int32_t kFirst = 1000, kSecond = 20000, kSecondCount = 3000;
    const auto make = [](const std::string& name, int32_t base, int32_t count) {
        std::vector<int16_t> s(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i) s[static_cast<std::size_t>(i)] = static_cast<int16_t>(base + i);
        const std::string wav = TempPath(name);
        SoxWrap(RawBytes16(s), "-e signed-integer -b 16 -c 1 -r 44100", "-t wav", wav);
        return wav;
    };
    const std::string second = make("held_second.wav", kSecond, kSecondCount);
    const struct {
        const char* what;
        bool streaming_gate;
        int32_t first_count;
        int64_t named_at;
    } cases[] = {
        {"static Gate, the first file playing", false, 8000, 2000},
        {"static Gate, the first file ended and the player asleep", false, 500, 4000},
        {"streaming Gate held high, the first file playing", true, 8000, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = make(std::string("held_first_") + std::to_string(c.first_count) + ".wav", kFirst,
                                       c.first_count);
        player_rig r;
        if (c.streaming_gate)
            r.gate->StreamAt(kEdge, [](int64_t) { return 0.7f; });
        else
            r.gate->StaticAt(kEdge, 1.0f);
        r.StartWithFile(first);
        while (r.g.Clock() < c.named_at) r.g.Run(1);
        const int64_t named = r.g.Clock();
        const std::u16string text(second.begin(), second.end());
        r.player->QueuePinEvent(named, ug_wave_in::PN_FILE_NAME, UPlug::DT_TEXT, text.data(),
                                static_cast<int32_t>(text.size() * 2));
        r.g.Run(1);
        r.WaitForLoader();
        r.g.Run((kSecondCount + 1000) / 64);
        auto frame = [&](int64_t t) {
            return static_cast<int32_t>(std::lrint(r.left->samples.at(static_cast<std::size_t>(t)) * 65536.0f));
        };
        EXPECT_EQ(frame(kEdge), kFirst + 1);  // the first file started at the Gate's edge
        int64_t start = named;
        while (start < static_cast<int64_t>(r.left->samples.size()) && frame(start) < kSecond) {
            ASSERT_EQ(frame(start), 0) << "at " << start << ": the old file plays on";
            ++start;
        }
        ASSERT_LT(start, named + 3 * 64) << "the second file never played";
        for (int32_t j = 0; j + 1 < kSecondCount; ++j)
            ASSERT_EQ(frame(start + j), kSecond + 1 + j) << "frame " << j + 1;
        EXPECT_EQ(frame(start + kSecondCount), 0);
        EXPECT_TRUE(r.g.Messages().empty());
    }
}

struct refusal_case {
    const char* what;
    const char* message;
};

void MakeRefused(const std::string& what, const std::string& wav) {
    std::vector<int16_t> s(3000, 100);
    const auto raw = RawBytes16(s);
    if (what == "three_channels")
        return SoxWrap(raw, "-e signed-integer -b 16 -c 3 -r 44100", "-t wavpcm", wav);
    if (what == "pcm24") return SoxWrap(raw, "-e signed-integer -b 24 -c 1 -r 44100", "-t wavpcm", wav);
    if (what == "adpcm")
        return SoxWrap(raw, "-e signed-integer -b 16 -c 1 -r 44100", "-t wav -e ms-adpcm", wav);
    if (what == "extensible") return SoxWrap(raw, "-e signed-integer -b 24 -c 1 -r 44100", "-t wav", wav);
    if (what == "extensible32") return SoxWrap(raw, "-e signed-integer -b 32 -c 1 -r 44100", "-t wav", wav);
    std::vector<uint8_t> b;
    if (what == "no_data") {
        // RIFF, WAVE, a 16-byte fmt of 16-bit mono PCM, and nothing else.
        b = {'R', 'I', 'F', 'F', 28, 0, 0,    0,    'W', 'A', 'V',  'E',  'f', 'm', 't', ' ', 16, 0,
             0,   0,   1,   0,   1,  0, 0x44, 0xAC, 0,   0,   0x88, 0x58, 1,   0,   2,   0,   16, 0};
    } else if (what == "short_fmt") {
        b = {'R', 'I', 'F', 'F', 36,  0,   0, 0, 'W', 'A',  'V',  'E', 'f', 'm',  't',
             ' ', 12,  0,   0,   0,   1,   0, 1, 0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
             1,   0,   'd', 'a', 't', 'a', 4, 0, 0,   0,    1,    2,   3,   4};
    } else if (what == "no_channels" || what == "rate_zero") {
        // 16-bit PCM with a data chunk, but 0 channels or a sample rate of 0.
        const uint8_t channels = what == "no_channels" ? 0 : 1;
        const uint8_t rate = what == "rate_zero" ? 0 : 0x44;
        b = {'R', 'I', 'F', 'F', 40, 0, 0,    0,    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
             1,   0,   channels, 0, rate, static_cast<uint8_t>(rate ? 0xAC : 0), 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
             'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
    } else if (what == "other_form") {
        b = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    } else if (what == "not_riff") {
        b = {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    }
    if (!b.empty()) tl_test::WriteFileBytes(wav, b);
}

class WavePlayerRefusals : public ::testing::TestWithParam<refusal_case> {};

TEST_P(WavePlayerRefusals, GiveTheirMessageOnceAndStaySilent) {
    const refusal_case& c = GetParam();
    const std::string wav = TempPath(std::string("refused_") + c.what + ".wav");
    MakeRefused(c.what, wav);
    player_rig r;
    r.gate->StaticAt(kEdge, 0.5f);
    r.StartWithFile(wav);
    r.g.Run(20);
    EXPECT_FALSE(r.player->HasFile());
    std::string expected = c.message;
    const std::size_t name_at = expected.find("NAME");
    if (name_at != std::string::npos) expected.replace(name_at, 4, wav);
    const std::u16string want = u"ug_wave_player : " + std::u16string(expected.begin(), expected.end());
    const std::vector<std::u16string> messages = r.g.Messages();
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_EQ(messages[0], want) << c.what;
    for (float v : r.left->samples) ASSERT_EQ(v, 0.0f);
    for (const auto& s : r.left->states) EXPECT_NE(s.state, ST_RUN);
}

constexpr char kCantOpen[] = "Can't open: NAME. Check: filename is correct, check it's a WAVE file";
constexpr char kNotValid[] = "This is not a valid WAVE file format (NAME)";
// A format refused names the file and the format it holds.
constexpr char kConvert[] = ".  Convert it to 8 or 16 bit integer PCM or 32 bit float, mono or stereo.";
const std::string kPcm24 =
    std::string("This WAVE file format is not supported (NAME: 24-bit integer PCM, 1 channel)") + kConvert;
const std::string kAdpcm =
    std::string("This WAVE file format is not supported (NAME: 4-bit format code 2, 1 channel)") + kConvert;
const std::string kExtensible24 =
    std::string("This WAVE file format is not supported (NAME: 24-bit integer PCM (extensible header), 1 channel)") +
    kConvert;
const std::string kExtensible32 =
    std::string("This WAVE file format is not supported (NAME: 32-bit integer PCM (extensible header), 1 channel)") +
    kConvert;

INSTANTIATE_TEST_SUITE_P(
    Files, WavePlayerRefusals,
    ::testing::Values(refusal_case{"three_channels", "Multichannel WAVE file format is not supported (NAME: 16-bit "
                                                     "integer PCM, 3 channels)"},
                      refusal_case{"pcm24", kPcm24.c_str()}, refusal_case{"adpcm", kAdpcm.c_str()},
                      refusal_case{"extensible", kExtensible24.c_str()},
                      refusal_case{"extensible32", kExtensible32.c_str()}, refusal_case{"no_data", kNotValid},
                      refusal_case{"short_fmt", kNotValid}, refusal_case{"other_form", kNotValid},
                      refusal_case{"not_riff", kCantOpen}, refusal_case{"missing", kCantOpen},
                      refusal_case{"no_channels", "This WAVE file has no channels: nothing to play (NAME)"},
                      refusal_case{"rate_zero", "This WAVE file gives a sample rate of 0: it cannot be played (NAME)"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(WavePlayer, IncrementIsClampedSoTheReadPositionStaysInItsBuffer) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct row {
        float volts;
        int32_t expected;
    } rows[] = {{0.5f, 1 << 24}, {0.0f, 1 << 19}, {1.0f, 32 << 24}, {10.0f, 64 << 24},
                {inf, 64 << 24}, {nan, 0},        {-inf, 0},        {-10.0f, 0}};
    for (const row& r : rows)
        EXPECT_EQ(ug_wave_in::PitchToIncrement(r.volts, 44100.0f, 44100), r.expected) << r.volts;

    // A streaming pitch sweeping far beyond the clamp over a stereo file: every read stays
    // inside the buffer (checked by the sanitizers) and the file still ends.
    const std::string wav = TempPath("fast.wav");
    SoxWrap(RawBytes16(std::vector<int16_t>(200000, 1000)), "-e signed-integer -b 16 -c 2 -r 44100", "-t wav",
            wav);
    player_rig r(0.5f, new ug_wave_player(),
                 [](int64_t t) { return t % 3 == 0 ? 100.0f : (t % 3 == 1 ? 1.0f : 0.7f); });
    r.gate->StaticAt(kEdge, 0.5f);
    r.StartWithFile(wav);
    r.g.Run(100);
    ASSERT_FALSE(r.left->states.empty());
    EXPECT_NE(r.left->states.back().state, ST_RUN);
}

// "Audio In" with its Mode at "Soundcard In" (1) when the graph opens.
struct soundcard_audio_in : ug_wave_in {
    soundcard_audio_in() { mode = 1; }
};

TEST(WavePlayer, AudioInInSoundcardModeIsSilentAndMarksItsOutputsStreaming) {
    player_rig r(0.5f, new soundcard_audio_in());
    r.g.Start();
    r.g.Run(4);
    for (float v : r.left->samples) ASSERT_EQ(v, 0.0f);
    ASSERT_FALSE(r.left->states.empty());
    EXPECT_EQ(r.left->states.back().state, ST_RUN);
}

}  // namespace

namespace {

// A file whose sample bytes arrive only when the test lets them: reads at or past `hold_from`
// wait until released (on the loader thread, never the audio thread).
class held_file : public platform::File {
public:
    held_file(std::vector<uint8_t> bytes, int64_t hold_from, std::atomic<bool>& released)
        : bytes_(std::move(bytes)), hold_from_(hold_from), released_(released) {}
    std::size_t read(void* buffer, std::size_t size) override {
        if (position_ >= hold_from_) released_.wait(false);
        const std::size_t n =
            std::min<std::size_t>(size, bytes_.size() - std::min<std::size_t>(position_, bytes_.size()));
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += static_cast<int64_t>(n);
        return n;
    }
    bool write(const void*, std::size_t) override { return false; }
    bool seek(int64_t offset, Seek from) override {
        position_ = (from == Seek::begin ? 0 : from == Seek::current ? position_ : length()) + offset;
        return position_ >= 0;
    }
    int64_t position() const override { return position_; }
    int64_t length() const override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
    int64_t hold_from_;
    std::atomic<bool>& released_;
    int64_t position_ = 0;
};

TEST(WavePlayer, ADryBufferPlaysSilenceReportsOnceAndTheFileGoesOnWhenItArrives) {
    const std::string wav = TempPath("held.wav");
    std::vector<int16_t> s(20000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i + 1);
    SoxWrap(RawBytes16(s), "-e signed-integer -b 16 -c 1 -r 44100", "-t wav", wav);
    const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(wav);
    std::atomic<bool> released{false};
    struct release_at_exit {  // a failing assertion must not leave the loader thread waiting
        std::atomic<bool>& flag;
        ~release_at_exit() {
            flag = true;
            flag.notify_all();
        }
    };
    player_rig r;
    release_at_exit guard{released};
    r.player->SetFileOpener([&](std::u16string_view) {
        return std::make_unique<held_file>(bytes, 44, released);  // sox's header is 44 bytes
    });
    r.gate->StaticAt(kEdge, 0.5f);
    r.g.Start();
    const std::u16string name = u"held.wav";
    r.player->QueuePinEvent(0, ug_wave_in::PN_FILE_NAME, UPlug::DT_TEXT, name.data(), 16);
    // The header arrives, the samples do not: the player starts on time and plays silence.
    while (!r.player->HasFile()) {
        r.g.Run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_LT(r.g.Clock(), 64 * 1000);
    }
    const int64_t edge = std::max<int64_t>(kEdge, r.g.Clock());
    r.g.Run(static_cast<int32_t>((edge + 10000) / 64 - r.g.Clock() / 64));
    for (float v : r.left->samples) ASSERT_EQ(v, 0.0f);
    const std::vector<std::u16string> messages = r.g.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"not read in time"), std::u16string::npos);
    // Once the bytes are there, the next refill takes the file up where it stood: its start.
    released = true;
    released.notify_all();
    r.WaitForLoader();
    r.g.Run(200);
    std::size_t first = 0;
    // (The kernel's far taps are not exactly zero: silence next to samples is a tiny value.)
    while (first < r.left->samples.size() && std::lrint(r.left->samples[first] * 65536.0f) == 0) ++first;
    ASSERT_LT(first, r.left->samples.size());
    for (std::size_t j = 0; j < 1000; ++j)
        ASSERT_EQ(std::lrint(r.left->samples[first + j] * 65536.0f), static_cast<long>(j + 1)) << j;
    EXPECT_EQ(r.g.Messages().size(), 1u);
}

}  // namespace

namespace {

// Each name that cannot be opened is reported with the name as given; a good name opens,
// and an empty one closes the file without a message.
TEST(WavePlayer, CantOpenNamesTheFileAndANewNameReopens) {
    const std::string good = TempPath("reopen.wav");
    SoxWrap(RawBytes16(std::vector<int16_t>(2000, 300)), "-e signed-integer -b 16 -c 1 -r 44100", "-t wav",
            good);
    player_rig r;
    r.g.Start();
    int64_t t = 0;
    auto set_name = [&](const std::string& name) {
        const std::u16string text(name.begin(), name.end());
        t = r.g.Clock();
        r.player->QueuePinEvent(t, ug_wave_in::PN_FILE_NAME, UPlug::DT_TEXT, text.data(),
                                static_cast<int32_t>(text.size() * 2));
        r.g.Run(1);
        r.WaitForLoader();
        r.g.Run(1);
    };
    set_name(TempPath("absent1.wav"));
    EXPECT_EQ(r.g.Messages().size(), 1u);
    set_name(TempPath("absent2"));  // looked up as absent2.wav, reported as given
    const auto messages = r.g.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find(u"absent2. Check"), std::u16string::npos);
    set_name(good);
    EXPECT_TRUE(r.player->HasFile());
    set_name("");
    EXPECT_FALSE(r.player->HasFile());
    EXPECT_EQ(r.g.Messages().size(), 2u);  // an empty name is silence, not an error
}

// In an offline render nobody waits for a block but the render, which may run far faster than
// the loader thread reads: a file named while rendering (by a state the host loaded) plays from
// the block that named it, as it would a few milliseconds later in real time.
TEST(WavePlayer, AFileNamedInAnOfflineRenderPlaysFromTheBlockThatNamedIt) {
    const std::string wav = TempPath("offline.wav");
    SoxWrap(RawBytes16(std::vector<int16_t>(2000, 300)), "-e signed-integer -b 16 -c 1 -r 44100", "-t wav", wav);
    player_rig r;
    r.g.SetHostProcessLevel(kVstProcessLevelOffline);
    r.gate->StaticAt(10, 0.5f);
    r.g.Start();
    const std::u16string text(wav.begin(), wav.end());
    r.player->QueuePinEvent(0, ug_wave_in::PN_FILE_NAME, UPlug::DT_TEXT, text.data(),
                            static_cast<int32_t>(text.size() * 2));
    r.g.Run(1);
    ASSERT_TRUE(r.player->HasFile());
    EXPECT_NEAR(r.left->samples.at(40), 0.5f * 300.0f / 32768.0f, 1e-6f);
    EXPECT_TRUE(r.g.Messages().empty());
}

// "Sound In" and "Sound Out" keep their 12 pins so projects connect; nothing sounds.
TEST(SoundCardModules, SoundInFeedsSilenceAndSoundOutTakesLines) {
    TestGraph g(64);
    auto* in = g.Add(static_cast<ug_soundcard_in*>(ug_soundcard_in::CreateInstance()));
    auto* out = g.Add(static_cast<ug_soundcard_out*>(ug_soundcard_out::CreateInstance()));
    ASSERT_EQ(in->PlugCount(), 12);
    ASSERT_EQ(out->PlugCount(), 12);
    for (int i = 0; i < 12; ++i) TestGraph::Connect(in, i, out, i);
    test_sink* sink = g.Sink(in, 11);
    g.Start();
    g.Run(4);
    ASSERT_EQ(sink->samples.size(), 256u);
    for (float v : sink->samples) ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(out->flags & ug_base::kPolyphonyBarrier);
}

}  // namespace

namespace {

// A player whose file name is the project's before the graph opens, as in a plug-in.
struct named_player : ug_wave_player {
    explicit named_player(std::u16string name) { file_name = std::move(name); }
};

}  // namespace

// A file refused where the graph opens is reported as the name's first value arrives, without
// waiting for the loader thread: a short run (or a loaded machine) ends before the loader
// answers, and the message was lost. Here the loader's reads wait until the run is over.
TEST(WavePlayer, AFileRefusedAtOpenIsReportedAtOnce) {
    for (const char* what : {"not_riff", "adpcm"}) {
        const std::string wav = TempPath(std::string("refused_at_open_") + what + ".wav");
        MakeRefused(what, wav);
        const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(wav);
        std::atomic<bool> released{false};
        struct release_at_exit {
            std::atomic<bool>& flag;
            ~release_at_exit() {
                flag = true;
                flag.notify_all();
            }
        };
        const std::u16string name(wav.begin(), wav.end());
        player_rig r(0.5f, new named_player(name));
        release_at_exit guard{released};
        int opened = 0;
        r.player->SetFileOpener([&](std::u16string_view) {
            // The first open is the graph's own; any later one is the loader thread's.
            const int64_t hold_from = opened++ == 0 ? std::numeric_limits<int64_t>::max() : 0;
            return std::make_unique<held_file>(bytes, hold_from, released);
        });
        r.gate->StaticAt(kEdge, 0.5f);
        r.g.Start();
        r.player->QueuePinEvent(0, ug_wave_in::PN_FILE_NAME, UPlug::DT_TEXT, name.data(),
                                static_cast<int32_t>(name.size() * 2));
        r.g.Run(2);
        const std::vector<std::u16string> messages = r.g.Messages();
        ASSERT_EQ(messages.size(), 1u) << what;
        EXPECT_NE(messages[0].find(u"WAVE"), std::u16string::npos) << what;
        released = true;
        released.notify_all();
        r.WaitForLoader();
        r.g.Run(40);
        EXPECT_EQ(r.g.Messages().size(), 1u) << what;
        for (float v : r.left->samples) ASSERT_EQ(v, 0.0f);
    }
}

namespace {

// A "Wave Player" whose project names `name`.
struct named_wave_player : ug_wave_player {
    explicit named_wave_player(std::u16string name) { file_name = std::move(name); }
};

}  // namespace

// The project's own file missing, then missing files named again and again as program changes
// and automation do: each refusal is told in full (the words are made where the file is looked
// for), and the audio thread neither allocates nor locks, waits or touches a file for them.
TEST(WavePlayer, MissingFilesNamedAgainAndAgainCostTheAudioThreadNothing) {
    TestGraph g{64};
    auto* player = g.Add(new named_wave_player(u"missing-0"));
    g.Start();
    tl_test::AudioThreadCost cost;
    auto run = [&](int32_t blocks) { cost.Measure([&] { g.Run(blocks); }); };
    auto name = [&](const std::u16string& text) {
        player->QueuePinEvent(g.Clock(), ug_wave_in::PN_FILE_NAME, UPlug::DT_TEXT, text.data(),
                              static_cast<int32_t>(text.size() * 2));
    };
    name(u"missing-0");
    run(2);
    const std::u16string names[] = {u"missing-a", u"missing-b", u"missing-a", u"missing-b", u"missing-c"};
    for (const std::u16string& n : names) {
        name(n);
        run(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!player->FileSettled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run(2);
    }
    EXPECT_EQ(cost.allocations, 0);
    EXPECT_EQ(cost.blocking, 0) << cost.last_blocking;
    const std::vector<std::u16string> messages = g.Messages();
    ASSERT_EQ(messages.size(), 1u + std::size(names));
    const std::u16string folder = GetPluginDataFolder();
    for (size_t i = 0; i < messages.size(); ++i) {
        const std::u16string n = i == 0 ? u"missing-0" : names[i - 1];
        EXPECT_EQ(messages[i].substr(messages[i].find(u" : ") + 3), u"Can't open: " + n +
                                   u". Check: filename is correct, check it's a WAVE file (looked for among the "
                                   u"project's embedded files and in " +
                                   folder + u")")
            << i;
    }
}
