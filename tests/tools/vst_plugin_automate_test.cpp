// A hosted plug-in that reports a parameter change (audioMasterAutomate) from inside its
// processing: the "VST Plugin" module only marks it there (no allocation, no client told, the
// host not told), and its next GUI idle or refresh tells the panel the value and its text, the
// host that the state changed (once), and keeps the value in the stored state; a refresh on
// our idle timer's thread leaves it to the next idle. A report made on the GUI thread is told
// at once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data/vst-plugins/TestSynthProbe.h"
#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/IDocument.h"
#include "document/values/IGuiHost.h"
#include "hosting/HostedVstPlugin.h"
#include "platform/MessageBox.h"
#include "registry/InterfaceObject.h"
#include "shell/ContainerProjectModel.h"
#include "support/AllocationCounter.h"
#include "support/ScopedEnv.h"
#include "tools/loaded_project.h"

namespace {

struct AutomateRecorder : IPluginGui {
    struct change {
        int32_t handle, field;
        std::vector<uint8_t> bytes;
    };
    int32_t OnParameterChanged(int32_t handle, int32_t field, int32_t, const void* block, int32_t size) override {
        const auto* p = static_cast<const uint8_t*>(block);
        changes.push_back({handle, field, p != nullptr ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>{}});
        return 0;
    }
    const change* Find(int32_t handle, int32_t field) const {
        for (const change& c : changes)
            if (c.handle == handle && c.field == field) return &c;
        return nullptr;
    }
    std::vector<change> changes;
};

// The project's document, counting the state edits the host would hear of.
struct StateEditCountingDocument : IDocument {
    explicit StateEditCountingDocument(IDocument& inner) : inner_(inner) {}
    void SetModifiedFlag(bool modified) override { inner_.SetModifiedFlag(modified); }
    void NoteStateEdited() override { ++state_edits; }
    HandleRegistry& GetHandleRegistry() override { return inner_.GetHandleRegistry(); }
    bool IsLoaded() const override { return inner_.IsLoaded(); }
    void OpenView(int32_t kind, CDocOb* object, const std::u16string& title, int32_t last) override {
        inner_.OpenView(kind, object, title, last);
    }
    void UpdateAllViews(const void* sender, int32_t hint, const void* record) override {
        inner_.UpdateAllViews(sender, hint, record);
    }
    int state_edits = 0;

private:
    IDocument& inner_;
};

std::string AutomateProject(const char* plugin) {
    return std::string(R"({ "settings": { "synth": true }, "main": { "name": "Host", "outputs": ["Out"],
      "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": ")") +
           plugin + R"(" } } ],
      "lines": [ { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
}

// A running project with the plug-in, the counting document in place and a panel client.
struct automate_fixture : tl_test::RunningProject {
    CContainer* main = nullptr;
    IDocument* original = nullptr;
    std::optional<StateEditCountingDocument> document;
    Ctl_VST_Plugin* module = nullptr;
    AutomateRecorder panel;
    std::vector<float> out = std::vector<float>(64, 0.0f);

    explicit automate_fixture(const char* plugin) : RunningProject(AutomateProject(plugin).c_str()) {
        if (project.model == nullptr) return;
        main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
        for (CUG* m : main->ChildModules())
            if (auto* vst = dynamic_cast<Ctl_VST_Plugin*>(m)) module = vst;
        original = main->GetDocument();
        if (original == nullptr || module == nullptr) return;
        document.emplace(*original);
        main->SetDocument(&*document);
        module->AddGuiClient(&panel);
    }
    ~automate_fixture() {
        if (module != nullptr) module->RemoveGuiClient(&panel);
        if (main != nullptr && document) main->SetDocument(original);
    }
    void Block() {
        float* outs[] = {out.data()};
        if (host.out != nullptr) host.out->TakeHostBuffers(outs, 1);
        master->ProcessBlock(64);
    }
};

class VstPluginAutomate : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("TL_BINARY_DIR");
        vst_path_.emplace("VST_PATH", std::string(dir != nullptr ? dir : ".") + "/test-plugins");
        platform::clear_message_boxes();
    }
    void TearDown() override { vst_path_.reset(); }

private:
    std::optional<tl_test::ScopedEnv> vst_path_;
};

float FloatOf(const std::vector<uint8_t>& bytes) {
    float value = -1.0f;
    if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::u16string TextOf(const std::vector<uint8_t>& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

TEST_F(VstPluginAutomate, AChangeReportedFromTheProcessingIsToldOnTheGuiSideLater) {
    const struct {
        const char* what;
        const char* plugin;
        bool chunks;
        bool by_idle;  // the GUI idle, or the refresh the audio side asks for
        // The refresh comes on our idle timer's thread first, where the plug-in is not asked:
        // the next idle (on the host's thread) tells the change.
        bool refresh_on_timer = false;
    } kCases[] = {
        {"chunk plug-in, idle", "tl_test_synth.so", true, true},
        {"chunk plug-in, refresh", "tl_test_synth.so", true, false},
        {"values plug-in, idle", "tl_test_values.so", false, true},
        {"values plug-in, refresh on the idle timer's thread", "tl_test_values.so", false, true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        automate_fixture f(c.plugin);
        ASSERT_NE(f.root, nullptr);
        ASSERT_NE(f.module, nullptr);
        ASSERT_TRUE(f.module->IsPluginLoaded());
        ASSERT_TRUE(f.document.has_value());
        f.Block();
        f.Block();
        f.panel.changes.clear();
        HostedVstPlugin& plugin = f.module->Plugin();
        ASSERT_EQ(plugin.Dispatch(effVendorSpecific, kTestProbeAutomateInProcess, 0, nullptr, 0.75f), 1);

        {
            tl_test::AllocationCounter counter;
            f.Block();
            EXPECT_EQ(counter.Count(), 0);
        }
        EXPECT_FLOAT_EQ(plugin.GetParameter(0), 0.75f);
        EXPECT_TRUE(f.panel.changes.empty());
        EXPECT_EQ(f.document->state_edits, 0);

        if (c.refresh_on_timer) {
            HostedVstPlugin::MarkIdleTimerThread(true);
            f.module->Refresh();
            HostedVstPlugin::MarkIdleTimerThread(false);
            EXPECT_TRUE(f.panel.changes.empty());
            EXPECT_EQ(f.document->state_edits, 0);
        }
        if (c.by_idle)
            f.module->OnIdle();
        else
            f.module->Refresh();
        const AutomateRecorder::change* value = f.panel.Find(0, FT_NORMALIZED);
        ASSERT_NE(value, nullptr);
        EXPECT_FLOAT_EQ(FloatOf(value->bytes), 0.75f);
        const AutomateRecorder::change* text = f.panel.Find(0, FT_VALUE);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(TextOf(text->bytes), u"75 %");
        EXPECT_EQ(f.panel.Find(1, FT_NORMALIZED), nullptr);
        EXPECT_EQ(f.document->state_edits, 1);

        // Told once.
        f.panel.changes.clear();
        f.module->OnIdle();
        f.module->Refresh();
        EXPECT_TRUE(f.panel.changes.empty());
        EXPECT_EQ(f.document->state_edits, 1);

        hosted_state_section::plugin_state state;
        ASSERT_TRUE(f.module->CaptureSessionState(state, false));
        if (c.chunks) {
            float gain = -1.0f;
            ASSERT_GE(state.chunk.size(), 24 + sizeof gain);
            std::memcpy(&gain, state.chunk.data() + 24, sizeof gain);
            EXPECT_FLOAT_EQ(gain, 0.75f);
        } else {
            ASSERT_FALSE(state.values.empty());
            EXPECT_FLOAT_EQ(state.values[0], 0.75f);
            const auto kept = f.module->ChangedPrograms().find(plugin.GetProgram());
            ASSERT_NE(kept, f.module->ChangedPrograms().end());
            EXPECT_FLOAT_EQ(kept->second[0], 0.75f);
        }
    }
}

// From the plug-in's editor (the GUI thread) the panel and the host hear of it at once.
TEST_F(VstPluginAutomate, AChangeReportedOnTheGuiThreadIsToldAtOnce) {
    automate_fixture f("tl_test_synth.so");
    ASSERT_NE(f.module, nullptr);
    ASSERT_TRUE(f.module->IsPluginLoaded());
    ASSERT_TRUE(f.document.has_value());
    HostedVstPlugin& plugin = f.module->Plugin();
    plugin.SetParameter(1, 0.25f);
    TestHostCall call{audioMasterAutomate, 1, 0, nullptr, 0.25f, -1};
    ASSERT_EQ(plugin.Dispatch(effVendorSpecific, kTestProbeHostCall, 0, &call), 1);
    const AutomateRecorder::change* value = f.panel.Find(1, FT_NORMALIZED);
    ASSERT_NE(value, nullptr);
    EXPECT_FLOAT_EQ(FloatOf(value->bytes), 0.25f);
    const AutomateRecorder::change* text = f.panel.Find(1, FT_VALUE);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(TextOf(text->bytes), u"-50 cents");
    EXPECT_EQ(f.document->state_edits, 1);
}

}  // namespace
