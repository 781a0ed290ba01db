// A "VST Plugin" module inside a polyphonic container: every voice runs a plug-in instance of
// its own, so each held note is heard through it, not only the first voice's. The pass-through
// test plug-in carries each voice's gate to the container's output; the sum must equal that of
// the same project without the plug-in. The instances follow the document's program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"
#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
#include "hosting/HostedVstPlugin.h"
#include "modules/control/ug_vst_in.h"
#include "modules/control/ug_vst_out.h"
#include "modules/control/vst_io_host.h"
#include "modules/hosted/ug_vst_plugin.h"
#include "platform/MessageBox.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

namespace {

// Host MIDI into a 4-voice container whose voices send their gates, through the plug-in when
// `through_plugin`, to the output.
std::string PolyProject(bool through_plugin) {
    const std::string modules = through_plugin
                                    ? R"([ { "id": "keys", "type": "Midi to CV" },
                   { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" } } ])"
                                    : R"([ { "id": "keys", "type": "Midi to CV" } ])";
    const std::string lines =
        through_plugin ? R"([ { "from": "io:Notes", "to": "keys:MIDI In" },
                 { "from": "keys:Gate", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ])"
                       : R"([ { "from": "io:Notes", "to": "keys:MIDI In" }, { "from": "keys:Gate", "to": "io:Out" } ])";
    return R"({ "settings": { "synth": true },
      "main": { "name": "Poly", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Out"],
        "modules": [ { "id": "voice", "container": { "name": "Voice",
            "inputs": [{ "name": "Notes", "type": "midi" }], "outputs": ["Out"], "pins": { "Polyphony": "4" },
            "modules": )" +
           modules + R"(, "lines": )" + lines + R"( } } ],
        "lines": [ { "from": "io:MIDI", "to": "voice:Notes" }, { "from": "voice:Out", "to": "io:Out" } ] } })";
}

class VstPluginVoices : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("TL_BINARY_DIR");
        vst_path_.emplace("VST_PATH", (std::string(dir != nullptr ? dir : ".") + "/test-plugins"));
        platform::clear_message_boxes();
    }
    void TearDown() override {
        vst_path_.reset();
    }

private:
    std::optional<tl_test::ScopedEnv> vst_path_;
};

struct running_project : tl_test::RunningProject {
    std::vector<float> out = std::vector<float>(64, 0.0f);

    explicit running_project(const std::string& json) : RunningProject(json.c_str()) {}
    // Runs `blocks` blocks of 64 samples; the notes go in at the start of the first.
    void Run(int blocks, const std::vector<uint32_t>& notes = {}) {
        float* outs[] = {out.data()};
        for (int b = 0; b < blocks; ++b) {
            if (b == 0 && host.in != nullptr)
                for (uint32_t message : notes) host.in->MidiOutput().SendShortMessage(host.in->clock, message);
            if (host.out != nullptr) host.out->TakeHostBuffers(outs, 1);
            if (host.in != nullptr) host.in->TakeHostBuffers(nullptr, 0);
            master->ProcessBlock(64);
        }
    }
    Ctl_VST_Plugin* Module() {
        auto* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
        for (CUG* m : main->ChildModules())
            if (auto* c = dynamic_cast<CContainer*>(m))
                for (CUG* inner : c->ChildModules())
                    if (auto* vst = dynamic_cast<Ctl_VST_Plugin*>(inner)) return vst;
        return nullptr;
    }
};

constexpr uint32_t NoteOn(uint32_t key) {
    return 0x90u | key << 8 | 100u << 16;
}

TEST_F(VstPluginVoices, EveryHeldNoteIsHeardThroughThePlugin) {
    running_project plain(PolyProject(false));
    running_project hosted(PolyProject(true));
    ASSERT_NE(plain.root, nullptr);
    ASSERT_NE(hosted.root, nullptr);
    Ctl_VST_Plugin* module = hosted.Module();
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(module->IsPluginLoaded());

    // Silence, then one note, then three held at once.
    plain.Run(4);
    hosted.Run(4);
    EXPECT_FLOAT_EQ(hosted.out.back(), 0.0f);
    plain.Run(8, {NoteOn(60)});
    hosted.Run(8, {NoteOn(60)});
    const float one = plain.out.back();
    ASSERT_GT(one, 0.0f);
    EXPECT_FLOAT_EQ(hosted.out.back(), one);
    plain.Run(8, {NoteOn(64), NoteOn(67)});
    hosted.Run(8, {NoteOn(64), NoteOn(67)});
    ASSERT_NEAR(plain.out.back(), 3.0f * one, 1e-5f);
    EXPECT_NEAR(hosted.out.back(), plain.out.back(), 1e-5f);

    // Each voice's clone runs an instance of its own, none of them the document's.
    auto* first = dynamic_cast<ug_vst_plugin*>(module->GetDspObject());
    ASSERT_NE(first, nullptr);
    std::vector<const HostedVstPlugin*> seen{&module->Plugin()};
    int clones = 0;

    for (ug_base* c = first->next_clone; c != nullptr; c = c->next_clone) {
        auto* clone = dynamic_cast<ug_vst_plugin*>(c);
        ASSERT_NE(clone, nullptr);
        ASSERT_NE(clone->Plugin(), nullptr);
        EXPECT_TRUE(clone->Plugin()->IsLoaded());
        for (const HostedVstPlugin* p : seen) EXPECT_NE(clone->Plugin(), p);
        seen.push_back(clone->Plugin());
        ++clones;
    }
    EXPECT_GE(clones, 3);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// The voices' instances start in the document instance's state and follow its program.
TEST_F(VstPluginVoices, VoiceInstancesFollowTheDocumentsProgramAndParameters) {
    running_project hosted(PolyProject(true));
    Ctl_VST_Plugin* module = hosted.Module();
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(module->IsPluginLoaded());
    auto* first = dynamic_cast<ug_vst_plugin*>(module->GetDspObject());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next_clone, nullptr);
    auto* clone = dynamic_cast<ug_vst_plugin*>(first->next_clone);
    ASSERT_NE(clone, nullptr);
    HostedVstPlugin* voice = clone->Plugin();
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetProgram(), module->Plugin().GetProgram());

    module->SetCurrentProgram(5);
    EXPECT_EQ(voice->GetProgram(), 5);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(voice->GetParameter(k), module->Plugin().GetParameter(k));
    module->SetCurrentProgramName(u"Renamed");
    char name[100] = {};
    voice->GetCurrentProgramName(name);
    EXPECT_STREQ(name, "Renamed");
}

}  // namespace
