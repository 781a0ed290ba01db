// A looped "MIDI Player" in a plug-in, heard by a host: the MIDI the plug-in hands the host,
// with each event's frame, keeps one clock every 1/24 quarter note across the loop points of a
// song that ends on a bar line, and a "Step Sequencer" that follows the player's clock starts
// its bar at every loop point, pass after pass.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "hosting/HostedVstPlugin.h"
#include "platform/Text.h"
#include "platform/vst2/VstEvents.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL)

namespace {

namespace fs = std::filesystem;

using player_loop_host = tl_test::QuietHost<44100, 512>;

// One bar of four quarter notes at 96 ticks a quarter and 120 bpm: 88200 samples, a clock
// every 918.75. A note on channel 2 marks the bar's start.
constexpr int64_t kPass = 88200;
constexpr double kClockSamples = 918.75;

std::vector<uint8_t> OneBarSong() {
    const std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us a quarter
                                        0x00, 0x91, 0x3C, 0x64,                    // C4 on, tick 0
                                        0x60, 0x81, 0x3C, 0x40,                    // off, tick 96
                                        0x82, 0x20, 0xFF, 0x2F, 0x00};             // End of Track, tick 384
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                 static_cast<uint8_t>(track.size())};
    for (const uint8_t b : track) file.push_back(b);
    return file;
}

// The plug-in's MIDI with the frame of each event from the start of the run.
struct recording_host : player_loop_host {
    struct sent {
        int64_t frame;
        uint8_t status, data1;
    };
    void OnPluginEvents(VstEvents* events) override {
        if (events == nullptr) return;
        // The list runs past the two entries the record declares.
        VstEvent* const* list = events->events;
        for (int32_t i = 0; i < events->numEvents; ++i) {
            const VstEvent* e = list[i];
            if (e->type != kVstMidiType) continue;
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            heard.push_back({block_start + e->deltaFrames, static_cast<uint8_t>(m->midiData[0]),
                             static_cast<uint8_t>(m->midiData[1])});
        }
    }
    std::vector<int64_t> FramesOf(uint8_t status, int data1 = -1) const {
        std::vector<int64_t> frames;
        for (const sent& s : heard)
            if (s.status == status && (data1 < 0 || s.data1 == data1)) frames.push_back(s.frame);
        return frames;
    }
    int64_t block_start = 0;
    std::vector<sent> heard;
};

struct loop_case {
    const char* what;
    const char* to_host;  // the module whose "MIDI Out" goes to the host
    uint8_t pass_note_status, pass_note_key;  // the note that starts each pass
};

void PrintTo(const loop_case& c, std::ostream* os) {
    *os << c.what;
}

class MidiPlayerLoop : public ::testing::TestWithParam<loop_case> {};

TEST_P(MidiPlayerLoop, OneClockPerTwentyFourthOfAQuarterAcrossLoopPoints) {
    const loop_case& c = GetParam();
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / (std::string("player-loop-") + c.to_host);
    fs::remove_all(dir);
    fs::create_directories(dir);
    tl_test::WriteFileBytes(dir / "bar.mid", OneBarSong());
    // The sequencer's one pattern is a bar of sixteen sixteenths, C5 on the first.
    const std::string json = std::string(R"({"settings": {"unique_id": "TLpl", "synth": true},
      "embedded_files": [{"name": "bar.mid", "path": "bar.mid"}],
      "main": {"name": "Loop", "outputs": [{"name": "MIDI", "type": "midi"}, "Left"],
        "modules": [
          {"id": "player", "type": "MIDI Player", "pins": {"File Name": "bar.mid", "Loop Mode": "1"}},
          {"id": "seq", "type": "Step Sequencer", "pins": {"Clock Sync": "MIDI In"},
           "sequencer": {"patterns": [{"number": 0, "steps": [{"note": 72}, null, null, null, null, null,
             null, null, null, null, null, null, null, null, null, null]}]}}],
        "lines": [{"from": "player:MIDI Out", "to": "seq:MIDI In"},
                  {"from": ")") + c.to_host + R"(:MIDI Out", "to": "io:MIDI"}]}})";
    tl_test::WriteFileBytes(dir / "loop.json", std::vector<uint8_t>(json.begin(), json.end()));
    const fs::path plugin_file = dir / "loop.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "loop.json", plugin_file, TL_RUNTIME_SO), 0);

    recording_host host;
    HostedVstPlugin plugin(&host);
    ASSERT_EQ(plugin.Load(platform::utf8_to_utf16(plugin_file.string())), 0);
    plugin.SetSampleRate(44100.0f);
    plugin.SetBlockSize(player_loop_host::kBlock);
    plugin.Resume();
    std::vector<float> block(player_loop_host::kBlock);
    float* outs[] = {block.data()};
    constexpr int64_t kRun = 300000;  // three loop points and a part of a fourth pass
    for (host.block_start = 0; host.block_start < kRun; host.block_start += player_loop_host::kBlock)
        plugin.ProcessReplacing(nullptr, outs, player_loop_host::kBlock);
    plugin.Suspend();
    plugin.Unload();

    EXPECT_EQ(host.FramesOf(0xFA), (std::vector<int64_t>{0}));
    const std::vector<int64_t> clocks = host.FramesOf(0xF8);
    // Clocks k = 0, 1, ... at k * 918.75 samples, through every loop point.
    ASSERT_EQ(clocks.size(), static_cast<size_t>(kRun / kClockSamples) + 1);
    for (size_t k = 0; k < clocks.size(); ++k)
        ASSERT_NEAR(static_cast<double>(clocks[k]), static_cast<double>(k) * kClockSamples, 1.0) << "clock " << k;
    // Each pass starts on the loop point, the sequencer's bar too.
    EXPECT_EQ(host.FramesOf(c.pass_note_status, c.pass_note_key), (std::vector<int64_t>{0, kPass, 2 * kPass, 3 * kPass}));
    fs::remove_all(dir);
}

const loop_case kLoopCases[] = {
    {"the player itself", "player", 0x91, 60},
    {"a Step Sequencer on the player's clock", "seq", 0x90, 72},
};

INSTANTIATE_TEST_SUITE_P(Outputs, MidiPlayerLoop, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<loop_case>& info) {
                             return std::string(info.param.to_host);
                         });

}  // namespace

#endif
