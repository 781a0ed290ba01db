// Inside the plug-in's audio entry points nothing allocates, frees, locks, waits, wakes a thread
// through a futex or makes another system call. Every example is bundled and played in real time
// (blocks at the pace of the clock, so writer and loader threads really sleep between blocks)
// by the command-line host with LD_PRELOAD of tl_audio_call_counter, which counts those calls
// while processEvents, process or processReplacing runs, whatever library makes them. Notes are
// played for the instruments; the recorders write while it plays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExampleDescriptions.h"
#include "MissingFileProject.h"
#include "RecorderPinProject.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_PROJECT_TOOL) && \
    defined(TL_EXAMPLES_DIR) && defined(TL_AUDIO_CALL_COUNTER)

namespace {

namespace fs = std::filesystem;

class AudioThreadCalls : public ::testing::TestWithParam<fs::path> {};

TEST_P(AudioThreadCalls, NoneInsideTheAudioEntryPoints) {
    const fs::path json = GetParam();
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / ("calls-" + json.stem().string());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path plugin = dir / (json.stem().string() + ".so");
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, json, plugin, TL_RUNTIME_SO), 0) << json;

    // A chord, a note that ends while the chord holds, and a later one: voices start, end and
    // are taken again.
    const fs::path counts = dir / "calls.txt";
    const std::string command = "LD_PRELOAD=" + std::string(TL_AUDIO_CALL_COUNTER) + " TL_AUDIO_CALLS_OUT=" +
                                counts.string() + " " + TL_HOST_TOOL + " render " + plugin.string() +
                                " --realtime --seconds 1 --block 256 --out " + (dir / "out.wav").string() +
                                " --notes 60:0:1:100,64:0:1:100,67:0.1:0.3:90,72:0.8:0.5:110";
    ASSERT_EQ(tl_test::RunCommand(command), 0) << command;

    std::map<std::string, std::string> got;
    std::ifstream in(counts);
    for (std::string name, value; in >> name >> value;) got[name] = value;
    ASSERT_FALSE(got.empty()) << "no counts from " << command;
    EXPECT_GT(std::stol(got["blocks"]), 100) << "the counter saw too few audio calls";
    for (const char* name : {"allocations", "frees", "locks", "waits", "futex", "system-calls"})
        EXPECT_EQ(got[name], "0") << json.filename() << ": " << name << " on the audio thread"
                                  << (std::string(name) == "system-calls" ? " (last: " + got["last-system-call"] + ")" : "");
    fs::remove_all(dir);
}

// Recorder pins changed while the sound runs (see RecorderPinProject.h), played in real time:
// nothing of the above on the audio thread; and, in a run without the counter (whose process
// shows no message), each recorder asks once for a restart.
TEST(AudioThreadCallsRecorderPins, NoneAndOneRestartMessagePerRecorder) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "calls-recorder-pins";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string json = tl_test::RecorderPinProjectJson();
    tl_test::WriteFileBytes(dir / "pins.json", std::vector<uint8_t>(json.begin(), json.end()));
    const fs::path plugin = dir / "pins.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "pins.json", plugin, TL_RUNTIME_SO), 0);
    const fs::path counts = dir / "calls.txt";
    const fs::path err = dir / "stderr.txt";
    const std::string render = std::string(TL_HOST_TOOL) + " render " + plugin.string() +
                               " --realtime --seconds 1 --block 256 --out " + (dir / "out.wav").string() +
                               " --notes 60:0.1:0.5:100";
    const std::string counted =
        "LD_PRELOAD=" + std::string(TL_AUDIO_CALL_COUNTER) + " TL_AUDIO_CALLS_OUT=" + counts.string() + " " + render;
    ASSERT_EQ(tl_test::RunCommand(counted), 0) << counted;
    std::map<std::string, std::string> got;
    std::ifstream in(counts);
    for (std::string name, value; in >> name >> value;) got[name] = value;
    ASSERT_FALSE(got.empty()) << "no counts from " << counted;
    for (const char* name : {"allocations", "frees", "locks", "waits", "futex", "system-calls"})
        EXPECT_EQ(got[name], "0") << name << " on the audio thread"
                                  << (std::string(name) == "system-calls" ? " (last: " + got["last-system-call"] + ")" : "");
    ASSERT_EQ(tl_test::RunCommand("( " + render + " 2>" + err.string() + " )"), 0) << render;
    std::ifstream err_in(err);
    std::stringstream messages;
    messages << err_in.rdbuf();
    const std::string text = messages.str();
    for (const char* recorder : {"Audio Out : ", "Wave Recorder : "}) {
        const std::string said = std::string(recorder) + "For change to take effect, Restart sound";
        std::size_t count = 0;
        for (std::size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << said << "\n" << text;
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Examples, AudioThreadCalls, ::testing::ValuesIn(tl_test::ExampleDescriptions()),
                         tl_test::ExampleCaseName);

// ---- Players naming a missing file ----
// A program that names missing files for a "Wave Player" and a "MIDI Player", set before the
// sound starts as a host restoring a session does: the players' refusals and their loader
// threads cost the audio entry points nothing either. (Program changes while the sound plays
// are driven in process by AudioThreadAllocation.NoneForProgramChangesToMissingFiles.)
TEST(AudioThreadCalls, NoneForAProgramNamingMissingFiles) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "calls-missing-files";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path json = tl_test::WriteMissingFileProject(dir);
    const fs::path plugin = dir / "missing-files.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, json, plugin, TL_RUNTIME_SO), 0) << json;
    for (const int program : {1, 3}) {
        const fs::path counts = dir / ("calls-" + std::to_string(program) + ".txt");
        const std::string command = "LD_PRELOAD=" + std::string(TL_AUDIO_CALL_COUNTER) + " TL_AUDIO_CALLS_OUT=" +
                                    counts.string() + " " + TL_HOST_TOOL + " render " + plugin.string() +
                                    " --realtime --seconds 0.5 --block 256 --program " + std::to_string(program) +
                                    " --out " + (dir / "out.wav").string();
        ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
        std::map<std::string, std::string> got;
        std::ifstream in(counts);
        for (std::string name, value; in >> name >> value;) got[name] = value;
        ASSERT_FALSE(got.empty()) << "no counts from " << command;
        for (const char* name : {"allocations", "frees", "locks", "waits", "futex", "system-calls"})
            EXPECT_EQ(got[name], "0") << "program " << program << ": " << name << " on the audio thread";
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
