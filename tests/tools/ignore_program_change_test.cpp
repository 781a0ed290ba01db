// A control whose "Ignore Program Change" reads "1" keeps one value for every program: the
// parameters of every control type that offers the pin keep one program once the project is
// loaded; in the plug-in, a slider's value stays what it is through the host's program changes,
// a MIDI program change, the host's values (from its GUI thread and its audio thread) and a
// state chunk loaded into a fresh instance; and on the real editor under Xvfb, a dragged slider
// stays where it was dragged when the host changes program, and the state saved then plays it
// in every program.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "document/CContainer.h"
#include "hosting/HostedVstPlugin.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "platform/Text.h"
#include "platform/vst2/VstEvents.h"
#include "shell/ContainerProjectModel.h"
#include "support/HostEditor.h"
#include "support/QuietHost.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "support/Xvfb.h"
#include "tests/tools/loaded_project.h"
#include "tools/PictureCompare.h"

namespace {

namespace fs = std::filesystem;

// One module of `type` (its "Ignore Program Change" as `ignore`, absent when empty), joined so
// that it plays, and its parameter described when `plug` is not empty.
std::string one_control(const std::string& type, const std::string& ignore, const std::string& plug) {
    const std::string pins = ignore.empty() ? "{}" : R"({ "Ignore Program Change": ")" + ignore + R"(" })";
    const std::string parameters =
        plug.empty() ? "" : R"(, "parameters": [ { "name": "P", "module": "c", "plug": ")" + plug + R"(" } ])";
    return R"({ "settings": { "program_count": 2 }, "main": { "name": "M", "inputs": ["In"], "outputs": ["Out"],
      "modules": [ { "id": "c", "type": ")" + type + R"(", "pins": )" + pins + R"( } ],
      "lines": [], "programs": [ { "name": "A" }, { "name": "B" } ])" + parameters + " } }";
}

TEST(IgnoreProgramChange, EveryControlTypeThatOffersThePinKeepsOneValueWhenItReadsOne) {
    struct Case {
        const char* type;
        const char* plug;  // the parameter a description gives (empty: the module's own, made at load)
    } types[] = {
        {"Slider", "patchValue"},     {"List Entry", "patchValue"}, {"Text Entry", "patchValue"},
        {"Slider", ""},               {"WaveShaper", ""},           {"WaveShaper2", ""},
        {"Multistage Env", "shape"},
    };
    for (const Case& c : types) {
        // Blanks around the value are dropped as the project is stored.
        for (const char* ignore : {"1", " 1 ", "0", ""}) {
            SCOPED_TRACE(std::string(c.type) + " (" + c.plug + "), \"Ignore Program Change\": \"" + ignore + "\"");
            tl_test::LoadedProject project(one_control(c.type, ignore, c.plug).c_str());
            CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
            CPatchManager* manager = main->GetOwnPatchManager();
            ASSERT_NE(manager, nullptr);
            ASSERT_FALSE(manager->GetParameters().empty());
            for (const auto& [module, parameter] : manager->GetParameters()) {
                const bool one = std::string(ignore).find('1') != std::string::npos;
                EXPECT_EQ(parameter->IsIgnoringProgramChange(), one);
                EXPECT_EQ(parameter->GetProgramCount(), one ? 1 : 128);
            }
        }
    }
    // The SoundFont oscillator's bank keeps one value whatever its pin says.
    for (const char* ignore : {"1", "0"}) {
        SCOPED_TRACE(std::string("Soundfont Oscillator, ") + ignore);
        tl_test::LoadedProject project(one_control("Soundfont Oscillator", ignore, "File Name").c_str());
        CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
        ASSERT_EQ(main->GetOwnPatchManager()->GetParameters().size(), 1u);
        EXPECT_EQ(main->GetOwnPatchManager()->GetParameters().begin()->second->GetProgramCount(), 1);
    }
}

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

// A slider "Level" (0 to 10, 5 when a program gives none) that keeps one value: the left input
// times its level on the left, an oscillator times its level on the right. Three programs, two
// with levels of their own; a "TL Patch Automator" on the MIDI input selects the program a MIDI
// program change names.
const char kHeldLevelJson[] = R"json({
  "settings": { "unique_id": "TLih", "program_count": 3, "panel": { "width": 200, "height": 200 } },
  "main": { "name": "Held Level", "inputs": [{ "name": "MIDI", "type": "midi" }, "Left"], "outputs": ["Left", "Right"],
    "modules": [
      { "id": "level", "type": "Slider", "name": "Level",
        "pins": { "Lo Value": "0", "Hi Value": "10", "Appearance": "1", "Ignore Program Change": "1" },
        "panel": { "x": 10, "y": 10, "width": 50, "height": 150 } },
      { "id": "amp_l", "type": "Level Adj" },
      { "id": "osc", "type": "Oscillator" },
      { "id": "amp_r", "type": "Level Adj" },
      { "id": "programs", "type": "TL Patch Automator" } ],
    "lines": [
      { "from": "io:MIDI", "to": "programs:MIDI In" },
      { "from": "io:Left", "to": "amp_l:Input 1" },
      { "from": "level:Signal Out", "to": "amp_l:Input 2" },
      { "from": "amp_l:Output", "to": "io:Left" },
      { "from": "osc:Audio Out", "to": "amp_r:Input 1" },
      { "from": "level:Signal Out", "to": "amp_r:Input 2" },
      { "from": "amp_r:Output", "to": "io:Right" } ],
    "parameters": [ { "name": "Level", "module": "level", "plug": "patchValue", "value": "5", "host": true } ],
    "programs": [ { "name": "One" }, { "name": "Two", "values": { "Level": "2" } },
                  { "name": "Three", "values": { "Level": "9" } } ] } })json";

fs::path HeldLevelFolder() {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "ignore-program-change";
    fs::create_directories(dir);
    return dir;
}

fs::path BundleHeldLevel() {
    const fs::path dir = HeldLevelFolder();
    const fs::path plugin = dir / "held.so";
    if (!fs::exists(plugin)) {
        tl_test::WriteFileBytes(dir / "held.json",
                                std::vector<uint8_t>(kHeldLevelJson, kHeldLevelJson + sizeof kHeldLevelJson - 1));
        if (tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "held.json", plugin, TL_RUNTIME_SO) != 0) return {};
    }
    return plugin;
}

using held_host = tl_test::QuietHost<48000, 64>;
constexpr float kInput = 0.5f;

struct held_level_plugin {
    held_host host;
    HostedVstPlugin plugin{&host};
    std::vector<float> in, out[2];
    float* ins[1];
    float* outs[2];
    bool loaded = false;

    explicit held_level_plugin(const fs::path& file) {
        in.assign(held_host::kBlock, kInput);
        ins[0] = in.data();
        for (int c = 0; c < 2; ++c) {
            out[c].assign(held_host::kBlock, 0.0f);
            outs[c] = out[c].data();
        }
        loaded = plugin.Load(platform::utf8_to_utf16(file.string())) == 0;
        if (!loaded) return;
        plugin.SetSampleRate(static_cast<float>(held_host::kRate));
        plugin.SetBlockSize(held_host::kBlock);
        plugin.Resume();
    }
    ~held_level_plugin() {
        if (!loaded) return;
        plugin.Suspend();
        plugin.Unload();
    }
    void Block() { plugin.ProcessReplacing(ins, outs, held_host::kBlock); }
    // Blocks with pauses, so that the plug-in's idle timer passes what is in flight both ways.
    void Settle() {
        for (int round = 0; round < 4; ++round) {
            for (int b = 0; b < 20; ++b) Block();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        for (int b = 0; b < 20; ++b) Block();
    }
    // The level (of 10) the last block played on the left.
    float Played() const { return out[0][held_host::kBlock - 1] / kInput * 10.0f; }
    void MidiProgram(int program) {
        VstMidiEvent midi{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        midi.midiData[0] = static_cast<char>(0xC0);
        midi.midiData[1] = static_cast<char>(program);
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&midi);
        plugin.ProcessEvents(&events);
        Block();
    }
};

TEST(IgnoreProgramChange, TheHostsProgramChangesLeaveTheSlidersOneValue) {
    const fs::path file = BundleHeldLevel();
    ASSERT_FALSE(file.empty());
    held_level_plugin g(file);
    ASSERT_TRUE(g.loaded);
    g.Settle();
    EXPECT_NEAR(g.Played(), 5.0f, 1e-4f);
    // The programs' own levels (2 and 9) are not applied.
    for (int program : {1, 2, 0}) {
        SCOPED_TRACE("program " + std::to_string(program));
        g.plugin.SetProgram(program);
        g.Settle();
        EXPECT_NEAR(g.Played(), 5.0f, 1e-4f);
        EXPECT_NEAR(g.plugin.GetParameter(0), 0.5f, 1e-6f);
    }
    // A value the host sets stays through its program changes.
    g.plugin.SetParameter(0, 0.3f);
    g.Settle();
    g.plugin.SetProgram(2);
    g.Settle();
    EXPECT_NEAR(g.Played(), 3.0f, 1e-4f);
    // And through a MIDI program change, which the automator makes (set in the program the host
    // chose, so that the MIDI change alone is judged).
    g.plugin.SetParameter(0, 0.4f);
    g.Settle();
    g.MidiProgram(1);
    g.Settle();
    EXPECT_EQ(g.plugin.GetProgram(), 1);  // the MIDI program change selected program "Two"
    EXPECT_NEAR(g.Played(), 4.0f, 1e-4f);
    EXPECT_NEAR(g.plugin.GetParameter(0), 0.4f, 1e-6f);
    // A value set on the host's audio thread, in the program MIDI chose, holds in the others.
    std::thread([&] {
        g.plugin.SetParameter(0, 0.7f);
        g.Block();
    }).join();
    g.Settle();
    g.plugin.SetProgram(0);
    g.Settle();
    EXPECT_NEAR(g.Played(), 7.0f, 1e-4f);
    EXPECT_NEAR(g.plugin.GetParameter(0), 0.7f, 1e-6f);

    // The state, loaded into a fresh instance, plays that value in every program.
    void* data = nullptr;
    const int size = g.plugin.GetChunk(&data, false);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    held_level_plugin fresh(file);
    ASSERT_TRUE(fresh.loaded);
    fresh.plugin.SetChunk(chunk.data(), static_cast<int>(chunk.size()), false);
    for (int program : {1, 2, 0}) {
        SCOPED_TRACE("fresh instance, program " + std::to_string(program));
        fresh.plugin.SetProgram(program);
        fresh.Settle();
        EXPECT_NEAR(fresh.Played(), 7.0f, 1e-4f);
        EXPECT_NEAR(fresh.plugin.GetParameter(0), 0.7f, 1e-6f);
    }
    // And saves it again as it was given.
    void* again = nullptr;
    const int again_size = fresh.plugin.GetChunk(&again, false);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(again), static_cast<uint8_t*>(again) + again_size), chunk);
}

// The peak of the right channel (the oscillator times the level) of an offline render.
float RenderedPeak(const fs::path& plugin, const std::string& options) {
    const fs::path out = HeldLevelFolder() / "render.wav";
    const std::string command = std::string(TL_HOST_TOOL) + " render " + plugin.string() + " --seconds 0.3 --out " +
                                out.string() + " " + options;
    if (tl_test::RunCommand(command) != 0) return -1.0f;
    float peak = 0.0f;
    for (float v : tl_test::ReadFloatWavChannel(out, 1, 2)) peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST(IgnoreProgramChange, ADraggedSliderStaysWhereItWasThroughTheHostsProgramChange) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path plugin = BundleHeldLevel();
    ASSERT_FALSE(plugin.empty());
    const fs::path dir = HeldLevelFolder();
    const auto editor = [&](const std::string& name, const std::string& gestures) {
        return tl_test::RunCommand(tl_test::HostEditorCommand(x, TL_HOST_TOOL, plugin, dir) + " --seconds 0.5 --png " +
                                   (dir / (name + ".png")).string() + " --chunk-out " +
                                   (dir / (name + ".chunk")).string() + " " + gestures);
    };
    // The knob of level 5 is at (31, 73); dragged down to about 2.6.
    ASSERT_EQ(editor("untouched", ""), 0);
    ASSERT_EQ(editor("dragged", "--drag 31,73,31,120"), 0);
    ASSERT_EQ(editor("changed", "--drag 31,73,31,120 --program 2"), 0);
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0, w3 = 0, h3 = 0;
    const auto dragged = tl_test::ReadPngRgb((dir / "dragged.png").string(), w1, h1);
    const auto changed = tl_test::ReadPngRgb((dir / "changed.png").string(), w2, h2);
    const auto untouched = tl_test::ReadPngRgb((dir / "untouched.png").string(), w3, h3);
    ASSERT_GT(w1, 0);
    ASSERT_EQ(w1, w2);
    EXPECT_EQ(tl_test::PixelsDiffering(changed, dragged), 0);
    EXPECT_GT(tl_test::PixelsDiffering(untouched, dragged), 0);

    // The state saved after the program change plays the dragged level in every program.
    const std::string state = " --chunk-in " + (dir / "changed.chunk").string();
    const float first = RenderedPeak(plugin, state + " --program 0");
    const float third = RenderedPeak(plugin, state + " --program 2");
    const float plain = RenderedPeak(plugin, "--program 0");
    ASSERT_GT(plain, 0.0f);
    EXPECT_NEAR(first, third, 1e-6f);
    EXPECT_NEAR(first / plain, 0.53f, 0.05f);  // about 2.65 of the untouched 5
}

#endif

}  // namespace
