#pragma once
// Shared pieces of the wave player and recorder tests: WAV files made by sox from samples the
// test chose, a "smpl" chunk added by the test, and a player wired to test sources and sinks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/UPlug.h"
#include "modules/signal/ug_wave_in.h"
#include "support/TempDir.h"
#include "support/TestGraph.h"
#include "support/ToolRunner.h"

namespace wave_test {

inline std::string TempPath(const std::string& name) {
    return tl_test::ProcessTempDir() + name;
}

// Raw little-endian sample bytes of the test's own values.
inline std::vector<uint8_t> RawBytes16(const std::vector<int16_t>& v) {
    std::vector<uint8_t> b;
    for (int16_t s : v) {
        b.push_back(static_cast<uint8_t>(s & 0xFF));
        b.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return b;
}

// `sox` wraps the raw bytes in a WAV without changing a sample (no dither, no conversion):
// `raw_args` describes the raw input, `out_args` the output type.
inline void SoxWrap(const std::vector<uint8_t>& raw, const std::string& raw_args, const std::string& out_args,
                    const std::string& wav) {
    const std::string in = wav + ".raw";
    tl_test::WriteFileBytes(in, raw);
    ASSERT_EQ(tl_test::RunCommand("sox -D -t raw " + raw_args + " " + in + " " + out_args + " " + wav), 0)
        << wav;
}

inline uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends a "smpl" chunk with one loop (frames) and mends the RIFF size.
inline void AppendLoop(const std::string& wav, uint32_t start_frame, uint32_t end_frame) {
    std::vector<uint8_t> b = tl_test::ReadFileBytes(wav);
    if (b.size() & 1) b.push_back(0);
    std::vector<uint8_t> smpl(8 + 60, 0);
    std::copy_n("smpl", 4, smpl.begin());
    Put32(smpl, 4, 60);
    Put32(smpl, 8 + 28, 1);  // one loop
    Put32(smpl, 8 + 44, start_frame);
    Put32(smpl, 8 + 48, end_frame);
    b.insert(b.end(), smpl.begin(), smpl.end());
    Put32(b, 4, static_cast<uint32_t>(b.size() - 8));
    tl_test::WriteFileBytes(wav, b);
}

// A player fed by a scheduled Gate and a Pitch Shift, its outputs recorded.
struct player_rig {
    TestGraph g{64};
    ug_wave_in* player = nullptr;
    test_source* gate = nullptr;
    test_source* pitch = nullptr;
    test_sink* left = nullptr;
    test_sink* right = nullptr;

    // A streaming pitch when `pitch_fn` is given, else the static `pitch_value`.
    explicit player_rig(float pitch_value = 0.5f, ug_wave_in* module = new ug_wave_player(),
                        test_source::signal_fn pitch_fn = nullptr) {
        player = g.Add(module);
        gate = g.Static(player, ug_wave_in::PN_GATE, 0.0f);
        pitch = pitch_fn ? g.Stream(player, ug_wave_in::PN_PITCH, std::move(pitch_fn))
                         : g.Static(player, ug_wave_in::PN_PITCH, pitch_value);
        left = g.Sink(player, ug_wave_in::PN_LEFT);
        right = g.Sink(player, ug_wave_in::PN_RIGHT);
    }

    // Starts the graph, sets the file name at sample 0 and waits until the loader answered.
    void StartWithFile(const std::string& name) {
        g.Start();
        const std::u16string text(name.begin(), name.end());
        player->QueuePinEvent(0, ug_wave_in::PN_FILE_NAME, UPlug::DT_TEXT, text.data(),
                              static_cast<int32_t>(text.size() * 2));
        g.Run(1);
        WaitForLoader();
        g.Run(1);  // the answer is taken here
    }
    void WaitForLoader() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!player->FileSettled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(player->FileSettled());
    }
};

}  // namespace wave_test
