// A step sequencer in song mode plays the same samples wherever it runs: a project whose song
// is one pattern ("song": [0]) into the test synth sounds the same with the document following
// the song (as an open editor's idle makes it) as without, in an offline render, in the
// editor's real-time run, and across suspends and resumes of the plug-in in a host. Once the
// song is over the sequencer goes on with the project's current pattern, after the empty bar
// of the song's end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "hosting/HostedVstPlugin.h"
#include "modulepanels/CPattSeq.h"
#include "modules/control/ug_step_sequencer.h"
#include "platform/Text.h"
#include "shell/ContainerProjectModel.h"
#include "support/ScopedEnv.h"
#include "support/HostEditor.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "support/Xvfb.h"
#include "tools/loaded_project.h"

namespace {

namespace fs = std::filesystem;

// 240 bpm: a sixteenth is 1/16 s, the pattern of eight steps half a second.
const char kSong[] = R"({ "settings": { "unique_id": "TLsg", "synth": true },
  "main": { "name": "Song", "outputs": ["Left"],
    "modules": [
      { "id": "seq", "type": "Step Sequencer", "sequencer": { "tempo": 240, "song": [0],
          "patterns": [ { "number": 0, "steps": [ { "note": 60 }, null, { "note": 64 }, { "note": 67 }, null,
                                                  { "note": 72 }, null, null ] } ] } },
      { "id": "synth", "type": "VST Plugin", "vst": { "plugin": "tl_test_synth.so", "inputs": 0, "outputs": 2 } } ],
    "lines": [ { "from": "seq:MIDI Out", "to": "synth:MIDI In" }, { "from": "synth:Signal Out", "to": "io:Left" } ] } })";

std::string TestPlugins() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins";
}

struct song_run : tl_test::RunningProject {
    song_run() : RunningProject(kSong) {}
    CPattSeq* Document() {
        auto* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
        for (CUG* m : main->ChildModules())
            if (auto* seq = dynamic_cast<CPattSeq*>(m)) return seq;
        return nullptr;
    }
    // 64-sample blocks; with `follow`, the document's refresh runs after each, as the idle of
    // an open editor runs it.
    std::vector<float> Run(int blocks, bool follow) {
        std::vector<float> all, block(64, 0.0f);
        float* outs[] = {block.data()};
        for (int b = 0; b < blocks; ++b) {
            host.out->TakeHostBuffers(outs, 1);
            host.in->TakeHostBuffers(nullptr, 0);
            master->ProcessBlock(64);
            all.insert(all.end(), block.begin(), block.end());
            if (follow) Document()->Refresh();
        }
        return all;
    }
};

class SequencerSong : public ::testing::Test {
protected:
    void SetUp() override {
        vst_path_.emplace("VST_PATH", TestPlugins());
    }
    void TearDown() override {
        vst_path_.reset();
    }

private:
    std::optional<tl_test::ScopedEnv> vst_path_;
};

// Two seconds at 44.1 kHz: the song's pattern, the end marker's empty sixteenth, then the
// current pattern again and again.
TEST_F(SequencerSong, TheDocumentFollowingTheSongChangesNothingItPlays) {
    song_run plain;
    song_run followed;
    ASSERT_NE(plain.root, nullptr);
    ASSERT_NE(followed.Document(), nullptr);
    const int blocks = 2 * 44100 / 64;
    const std::vector<float> alone = plain.Run(blocks, false);
    const std::vector<float> with_panel = followed.Run(blocks, true);
    EXPECT_TRUE(alone == with_panel);
    // Sound to the end, and the document saw the song end (entry 2 is the end marker).
    float tail = 0.0f;
    for (std::size_t i = alone.size() - 22050; i < alone.size(); ++i) tail = std::max(tail, std::fabs(alone[i]));
    EXPECT_GT(tail, 0.05f);
    EXPECT_EQ(followed.Document()->GetSongPosition(), 2);
    EXPECT_EQ(followed.Document()->GetCurrentPattern(), 0);
}

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

using song_host = tl_test::QuietHost<48000, 512>;

// The plug-in in a host's hands: `segments` of blocks, each after a resume, suspended after.
std::vector<float> PlayWithSuspends(const fs::path& file, const std::vector<int>& segments) {
    song_host host;
    HostedVstPlugin plugin(&host);
    std::vector<float> all;
    if (plugin.Load(platform::utf8_to_utf16(file.string())) != 0) return all;
    plugin.SetSampleRate(48000.0f);
    plugin.SetBlockSize(512);
    std::vector<float> block(512, 0.0f);
    float* outs[] = {block.data()};
    for (int blocks : segments) {
        plugin.Resume();
        for (int b = 0; b < blocks; ++b) {
            plugin.ProcessReplacing(nullptr, outs, 512);
            all.insert(all.end(), block.begin(), block.end());
        }
        plugin.Suspend();
    }
    plugin.Unload();
    return all;
}

TEST_F(SequencerSong, RenderEditorRunAndSuspendsPlayTheSameSamples) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "sequencer-song";
    fs::create_directories(dir);
    const std::string json(kSong);
    tl_test::WriteFileBytes(dir / "song.json", std::vector<uint8_t>(json.begin(), json.end()));
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "song.json", dir / "song.so", TL_RUNTIME_SO), 0);
    const std::string env = "VST_PATH=" + TestPlugins() + " ";
    const std::string render = env + TL_HOST_TOOL + " render " + (dir / "song.so").string() +
                               " --seconds 4 --rate 48000 --block 512 --out " + (dir / "render.wav").string();
    ASSERT_EQ(tl_test::RunCommand(render), 0) << render;
    const std::vector<float> rendered = tl_test::ReadFloatWavChannel(dir / "render.wav", 0, 1);
    ASSERT_EQ(rendered.size(), 4u * 48000u);

    // A host that pauses now and then: the sequencer's clock pauses with it.
    const std::vector<float> paused = PlayWithSuspends(dir / "song.so", {50, 1, 120, 204});
    ASSERT_GE(paused.size(), rendered.size());
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), paused.begin()));

    // The editor's real-time run, whose idle follows the song while it plays.
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb for the editor's run";
    const std::string editor = env + tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "song.so", dir) +
                               " --png " + (dir / "editor.png").string() +
                               " --seconds 4 --out " + (dir / "editor.wav").string();
    ASSERT_EQ(tl_test::RunCommand(editor), 0) << editor;
    const std::vector<float> live = tl_test::ReadFloatWavChannel(dir / "editor.wav", 0, 1);
    ASSERT_GE(live.size(), rendered.size());
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), live.begin()));
    fs::remove_all(dir);
}

#endif

}  // namespace
