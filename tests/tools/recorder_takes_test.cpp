// The recorders through the plug-in: a project with a "Wave Recorder", an "Audio Out" in File
// mode and a "MIDI Recorder" (fed by an embedded tune) is bundled and run by the command-line
// host, twice, and then its editor is opened and closed under Xvfb, as a host does when a
// session is opened. Every take stays on disk byte for byte: the newest under the pin's name,
// the one it replaced under the next numbered name; the editor's run, which records nothing,
// changes no file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

using folder_bytes = std::map<std::string, std::vector<uint8_t>>;

// Every file of `folder` by name.
folder_bytes ReadFolder(const fs::path& folder) {
    folder_bytes files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = tl_test::ReadFileBytes(entry.path());
    return files;
}

TEST(RecorderTakes, EveryTakeSurvivesTheNextRunAndAnOpenedEditor) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "recorder-takes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(TL_EXAMPLES_DIR) / "tune.mid", dir / "tune.mid");
    const std::string project = R"json({"settings": {"unique_id": "TLrt", "synth": true, "panel": {"width": 200, "height": 100}},
      "embedded_files": [{"name": "tune.mid", "path": "tune.mid"}],
      "main": {"name": "Takes", "outputs": ["Left", "Right"],
        "modules": [{"id": "osc", "type": "Oscillator"},
                    {"id": "wave", "type": "Wave Recorder", "pins": {"File Name": "wave", "Time Limit": "100"}},
                    {"id": "out", "type": "Audio Out",
                     "pins": {"File Name": "out", "Mode": "File", "Sample Time": "100", "Format": "32 bit float"}},
                    {"id": "player", "type": "MIDI Player", "pins": {"File Name": "tune.mid"}},
                    {"id": "midi", "type": "MIDI Recorder", "pins": {"File Name": "midi"}}],
        "lines": [{"from": "osc:Audio Out", "to": "wave:Left (Mono)"},
                  {"from": "osc:Audio Out", "to": "out:Left (Mono)"}, {"from": "osc:Audio Out", "to": "out:Right"},
                  {"from": "player:MIDI Out", "to": "midi:MIDI In"},
                  {"from": "osc:Audio Out", "to": "io:Left"}, {"from": "osc:Audio Out", "to": "io:Right"}]}})json";
    tl_test::WriteFileBytes(dir / "takes.json", std::vector<uint8_t>(project.begin(), project.end()));
    const fs::path plugin = dir / "takes.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "takes.json", plugin, TL_RUNTIME_SO), 0);
    const fs::path data = dir / "takes";  // the plug-in's data folder
    const auto render = [&](const char* seconds) {
        const std::string command = std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --out " +
                                    (dir / "heard.wav").string() + " --seconds " + seconds + " --rate 44100";
        ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
    };
    const char* const names[][2] = {{"wave.wav", "wave-1.wav"}, {"out.wav", "out-1.wav"}, {"midi.mid", "midi-1.mid"}};

    // The first run's takes; the second, shorter one (it ends between the tune's two notes)
    // replaces each and keeps it beside.
    render("1");
    const folder_bytes first = ReadFolder(data);
    ASSERT_EQ(first.size(), 3u);
    render("0.5");
    const folder_bytes second = ReadFolder(data);
    ASSERT_EQ(second.size(), 6u);
    for (const auto& [name, kept] : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(first.count(name) && second.count(name) && second.count(kept));
        EXPECT_EQ(second.at(kept), first.at(name));
        EXPECT_NE(second.at(name), first.at(name));
    }

    // The editor opened and closed without a sound played: the graph opens and closes, and
    // not a byte changes.
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const std::string command = "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 "
        "HOME=" + dir.string() + " DISPLAY=" + x.Display() + " " +
                                TL_HOST_TOOL + " editor " + plugin.string() + " --png " + (dir / "editor.png").string() +
                                " --seconds 0.2";
    ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
    EXPECT_TRUE(ReadFolder(data) == second) << "the editor's run changed a recording";
    fs::remove_all(dir);
}

// A MIDI Recorder fed by the host's MIDI: a run in which the host plays records its notes; a
// run in which the host sends nothing (the plug-in's own All Notes Off at the start is not the
// host's) leaves no take, and the earlier take keeps its name, with nothing renumbered.
TEST(RecorderTakes, ARunWithoutHostMidiLeavesNoTakeAndRenumbersNothing) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "recorder-host-midi";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string project = R"json({"settings": {"unique_id": "TLrh", "synth": true},
      "main": {"name": "HostMidi", "inputs": [{"name": "MIDI", "type": "midi"}], "outputs": ["Left", "Right"],
        "modules": [{"id": "osc", "type": "Oscillator"}, {"id": "midi", "type": "MIDI Recorder", "pins": {"File Name": "host"}}],
        "lines": [{"from": "io:MIDI", "to": "midi:MIDI In"},
                  {"from": "osc:Audio Out", "to": "io:Left"}, {"from": "osc:Audio Out", "to": "io:Right"}]}})json";
    tl_test::WriteFileBytes(dir / "hostmidi.json", std::vector<uint8_t>(project.begin(), project.end()));
    const fs::path plugin = dir / "hostmidi.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "hostmidi.json", plugin, TL_RUNTIME_SO), 0);
    const fs::path data = dir / "hostmidi";
    const auto render = [&](const std::string& notes) {
        const std::string command = std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --out " +
                                    (dir / "heard.wav").string() + " --seconds 0.5 --rate 44100" + notes;
        ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
    };
    render(" --notes 60:0.1:0.2:100");
    const folder_bytes played = ReadFolder(data);
    ASSERT_EQ(played.size(), 1u);
    ASSERT_TRUE(played.count("host.mid"));
    const std::vector<uint8_t>& take = played.at("host.mid");
    const uint8_t all_notes_off[] = {0xB0, 0x7B, 0x00};
    EXPECT_EQ(std::search(take.begin(), take.end(), std::begin(all_notes_off), std::end(all_notes_off)), take.end())
        << "the plug-in's own All Notes Off was recorded";
    const uint8_t note_on[] = {0x90, 60, 100};
    EXPECT_NE(std::search(take.begin(), take.end(), std::begin(note_on), std::end(note_on)), take.end());
    render("");
    render("");
    EXPECT_TRUE(ReadFolder(data) == played) << "a run without host MIDI made or renumbered a take";
    fs::remove_all(dir);
}

}  // namespace

#endif
