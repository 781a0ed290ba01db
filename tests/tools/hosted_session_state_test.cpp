// A host session keeps the hosted plug-ins as the musician left them: a project hosting a
// plug-in is edited the way its panel edits it (a program chosen and renamed, a parameter moved
// in the table, an fxp loaded from the module's menu, a MIDI controller assigned), its chunk is
// taken, and a fresh instance given that chunk plays the same samples as the edited one (notes
// and the assigned controller included) and shows the same program, names and controllers.
// Plug-ins: the test synth (its programs are chunks), Debian's amsynth (a text chunk) and
// Nekobi (parameter values only). Chunks without the hosted section still load; a damaged
// section changes no hosted plug-in; a state saved where the plug-in is missing is kept and
// written back. A plug-in whose programs are parameter values (the test synth's "values"
// build) keeps the values of every program changed in the session, not only the current one's,
// in a second section that older readers do not reach. A program or bank file loaded into a
// plug-in that loads its own preset at every program change (the test synth's "reloads" build,
// as amsynth does) is what that program holds: after other programs were selected, and in a
// fresh instance given the session's chunk.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/vst-plugins/TestSynthProbe.h"
#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/VstPresetFile.h"
#include "document/hosted_state_section.h"
#include "hosting/HostedVstPlugin.h"
#include "hosting/VstParameterFile.h"
#include "hosting/parameter_vst.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "registry/InterfaceObject.h"
#include "shell/ContainerProjectModel.h"
#include "support/TempDir.h"
#include "tools/loaded_project.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kHostedSessionCc7 = (parameter_vst::kKindController << 24) | 7;
constexpr int kBlocks = 160;  // 0.23 s at 44.1 kHz

std::string test_plugins() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins";
}

// One plug-in to host: which parameter the table moves, which one the fxp sets, which one CC 7
// drives, the program chosen.
struct plugin_case {
    const char* what;
    const char* file;
    int outputs;
    int moved;
    float moved_to;
    int from_fxp;
    float fxp_value;
    int on_cc7;
    int program;
    // amsynth writes its chunk's values with six decimals: its sound comes back that close.
    float tolerance;
};

const plugin_case kPlugins[] = {
    {"test synth (chunk)", "tl_test_synth.so", 2, 1, 0.7f, 1, 0.6f, 0, 2, 0.0f},
    {"amsynth (chunk)", "amsynth_vst.so", 2, 11, 0.6f, 9, 0.2f, 14, 5, 1e-5f},
    {"Nekobi (parameters)", "Nekobi-vst.so", 1, 2, 0.7f, 3, 0.9f, 7, 0, 0.0f},
};

std::string Project(const plugin_case& c) {
    const std::string outputs = std::to_string(c.outputs);
    return std::string(R"({ "settings": { "synth": true },
      "main": { "name": "Host", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "pins": { "MIDI Automation": "1" },
                       "vst": { "plugin": ")") +
           c.file + R"(", "inputs": 0, "outputs": )" + outputs + R"( } } ],
        "lines": [ { "from": "io:MIDI", "to": "fx:MIDI In" }, { "from": "fx:Signal Out", "to": "io:Left" } ] } })";
}

struct session : tl_test::RunningProject {
    explicit session(const std::string& json) : RunningProject(json.c_str()) {}

    ContainerMainContainer* Main() { return static_cast<ContainerMainContainer*>(project.model->FindMainContainer()); }
    Ctl_VST_Plugin* Module() {
        for (CUG* m : Main()->Container()->ChildModules())
            if (auto* vst = dynamic_cast<Ctl_VST_Plugin*>(m)) return vst;
        return nullptr;
    }
    // Sends the MIDI messages at the start of a block and plays the block.
    void Play(std::initializer_list<uint32_t> messages) {
        std::vector<float> block(64, 0.0f);
        float* outs[] = {block.data()};
        for (uint32_t message : messages) host.in->MidiOutput().SendShortMessage(host.in->clock, message);
        RunBlocks(1, outs, 1);
    }
    // A note from the start, CC 7 = 20 halfway: what the edited and the restored session play.
    std::vector<float> Render() {
        std::vector<float> all, block(64, 0.0f);
        float* outs[] = {block.data()};
        for (int b = 0; b < kBlocks; ++b) {
            if (b == 0) host.in->MidiOutput().SendShortMessage(host.in->clock, 0x90u | 57u << 8 | 100u << 16);
            if (b == kBlocks / 2) host.in->MidiOutput().SendShortMessage(host.in->clock, 0xB0u | 7u << 8 | 20u << 16);
            host.out->TakeHostBuffers(outs, 1);
            host.in->TakeHostBuffers(nullptr, 0);
            master->ProcessBlock(64);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }
};

float MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 1e9f;
    float most = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::fabs(a[i] - b[i]));
    return most;
}

// What the panel does: the table's knob and controller cell write the parameter's fields.
void SetField(Ctl_VST_Plugin& m, int32_t index, int32_t field, const void* data, int32_t size) {
    IGuiHostParameter* p = nullptr;
    ASSERT_EQ(m.GetParameter(index, &p), 0);
    p->SetValueRaw(field, -1, data, size);
}

class HostedSessionState : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"VST_PATH", "HOME"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
        }
        dir_ = fs::path(tl_test::ProcessTempDir()) / "hosted-session";
        fs::create_directories(dir_ / "empty");
        ::setenv("VST_PATH", (test_plugins() + ":/usr/lib/vst").c_str(), 1);
        ::setenv("HOME", dir_.c_str(), 1);  // amsynth keeps its files there
        platform::clear_message_boxes();
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    static bool Available(const plugin_case& c) {
        if (std::string(c.file).rfind("tl_test", 0) == 0) return true;
        const std::string path = std::string("/usr/lib/vst/") + c.file;
        if (!fs::exists(path)) return false;
        // Kept mapped to the end of the process, so that the leak checker can name what the
        // plug-in itself never frees (tests/tools/lsan_suppressions.cpp).
        (void)::dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
        return true;
    }

    // Edits `s`'s hosted plug-in as a musician does on its panel.
    void Edit(session& s, const plugin_case& c) {
        Ctl_VST_Plugin& m = *s.Module();
        m.SetCurrentProgram(c.program);
        m.SetCurrentProgramName(u"Mine");
        SetField(m, c.moved, FT_NORMALIZED, &c.moved_to, sizeof c.moved_to);
        std::vector<float> values;
        for (int k = 0; k < m.Plugin().GetNumParams(); ++k) values.push_back(m.Plugin().GetParameter(k));
        values[static_cast<std::size_t>(c.from_fxp)] = c.fxp_value;
        const std::string fxp = (dir_ / "edit.fxp").string();
        ASSERT_TRUE(platform::write_file(
            fxp, VstParameterFile::Build(true, m.GetFxId(), m.GetFxVersion(), {{m.GetFxId(), 0, "From fxp", values}})));
        m.LoadParameterFile(true, platform::utf8_to_utf16(fxp));
        ASSERT_FLOAT_EQ(m.Plugin().GetParameter(c.from_fxp), c.fxp_value);
        SetField(m, c.on_cc7, FT_AUTOMATION, &kHostedSessionCc7, sizeof kHostedSessionCc7);
    }

    fs::path dir_;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(HostedSessionState, AFreshInstanceGivenTheChunkPlaysAsTheEditedOne) {
    for (const plugin_case& c : kPlugins) {
        SCOPED_TRACE(c.what);
        if (!Available(c)) {
            std::printf("%s is not installed: skipped\n", c.file);
            continue;
        }
        session edited(Project(c));
        ASSERT_NE(edited.root, nullptr);
        ASSERT_TRUE(edited.Module()->IsPluginLoaded());
        Edit(edited, c);
        const std::vector<uint8_t> chunk = edited.Main()->GetChunk(false);
        const std::vector<float> live = edited.Render();

        session restored(Project(c));
        ASSERT_NE(restored.root, nullptr);
        restored.Main()->SetChunk(chunk, false);
        Ctl_VST_Plugin& m = *restored.Module();
        EXPECT_EQ(m.GetCurrentProgram(), c.program);
        EXPECT_EQ(m.GetProgramName(c.program), edited.Module()->GetProgramName(c.program));
        for (int k = 0; k < m.ParameterCount(); ++k) {
            EXPECT_EQ(m.Parameters()[k]->GetControllerId(), k == c.on_cc7 ? kHostedSessionCc7 : -1) << k;
            if (k != c.on_cc7) {
                EXPECT_NEAR(m.Plugin().GetParameter(k), edited.Module()->Plugin().GetParameter(k), c.tolerance) << k;
            }
        }
        EXPECT_LE(MaxDifference(restored.Render(), live), c.tolerance);

        // The edits are heard: a session without the chunk plays otherwise.
        session plain(Project(c));
        EXPECT_GT(MaxDifference(plain.Render(), live), 0.01f);
        EXPECT_TRUE(platform::recorded_message_boxes().empty());
    }
}

// The section sits after the patch chunk: cut off, the rest is a chunk as older builds wrote
// it, which loads and leaves the hosted plug-in alone; damaged, it changes no hosted plug-in
// and says so.
TEST_F(HostedSessionState, OlderChunksLoadAndADamagedSectionChangesNothing) {
    const plugin_case& c = kPlugins[0];
    session edited(Project(c));
    Edit(edited, c);
    const std::vector<uint8_t> chunk = edited.Main()->GetChunk(false);
    const uint8_t tag[] = {'T', 'L', 'H', 'V'};
    const auto at = std::search(chunk.begin(), chunk.end(), std::begin(tag), std::end(tag));
    ASSERT_NE(at, chunk.end());
    const std::size_t patch_size = static_cast<std::size_t>(at - chunk.begin());
    const struct {
        const char* what;
        std::size_t keep;
        bool message;
    } kCases[] = {
        {"no section", patch_size, false},
        {"cut in the section's header", patch_size + 6, false},
        {"cut in the record", chunk.size() - 3, true},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        platform::clear_message_boxes();
        session fresh(Project(c));
        const int32_t program = fresh.Module()->GetCurrentProgram();
        fresh.Main()->SetChunk(std::vector<uint8_t>(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(k.keep)),
                               false);
        EXPECT_EQ(fresh.Module()->GetCurrentProgram(), program);
        EXPECT_EQ(fresh.Module()->Parameters()[c.on_cc7]->GetControllerId(), -1);
        EXPECT_EQ(platform::recorded_message_boxes().size(), k.message ? 1u : 0u);
    }
}

// Opened where the plug-in cannot be found, the session keeps the hosted plug-in's record and
// saves it again unchanged; back where the plug-in is, that chunk brings the edits back.
TEST_F(HostedSessionState, AStateSavedWhereThePluginIsMissingIsKept) {
    const plugin_case& c = kPlugins[0];
    session edited(Project(c));
    Edit(edited, c);
    const std::vector<uint8_t> chunk = edited.Main()->GetChunk(false);

    ::setenv("VST_PATH", (dir_ / "empty").c_str(), 1);
    std::vector<uint8_t> resaved;
    {
        tl_test::LoadedProject elsewhere(Project(c).c_str());
        auto* main = static_cast<ContainerMainContainer*>(elsewhere.model->FindMainContainer());
        main->SetChunk(chunk, false);
        resaved = main->GetChunk(false);
    }
    EXPECT_EQ(resaved, chunk);

    ::setenv("VST_PATH", test_plugins().c_str(), 1);
    platform::clear_message_boxes();
    session back(Project(c));
    back.Main()->SetChunk(resaved, false);
    EXPECT_EQ(back.Module()->GetCurrentProgram(), c.program);
    EXPECT_EQ(back.Module()->Parameters()[c.on_cc7]->GetControllerId(), kHostedSessionCc7);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// Edits made in programs that are no longer current survive a reload. Each case edits
// (program, parameter, value) steps in order through the panel (program selector and table),
// then saves; a fresh instance given the chunk has every edited program's values and factory
// values elsewhere.
TEST_F(HostedSessionState, EditsInProgramsThatAreNotCurrentSurviveAReload) {
    const plugin_case values_build = {"test synth (values)", "tl_test_values.so", 2, 0, 0.0f, 0, 0.0f, 0, 0, 0.0f};
    struct edit {
        int32_t program;
        int32_t parameter;
        float value;
    };
    const struct {
        const char* what;
        std::vector<edit> edits;
        int32_t current;  // the program selected last, before the save
    } kCases[] = {
        {"an edit in program 0, then program 2", {{0, 0, 0.9f}}, 2},
        {"edits in every program, the first revisited", {{0, 1, 0.3f}, {1, 0, 0.2f}, {2, 1, 0.8f}, {0, 0, 0.6f}}, 1},
        {"an edit in the current program only", {{2, 0, 0.15f}}, 2},
    };
    // The test synth's programs: (gain, tune).
    const float kFactory[3][2] = {{0.5f, 0.5f}, {1.0f, 0.5f}, {0.25f, 0.5f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        platform::clear_message_boxes();
        session edited(Project(values_build));
        ASSERT_NE(edited.root, nullptr);
        Ctl_VST_Plugin& m = *edited.Module();
        ASSERT_TRUE(m.IsPluginLoaded());
        ASSERT_FALSE(m.ProgramsAreChunks());
        float expected[3][2];
        std::memcpy(expected, kFactory, sizeof expected);
        for (const edit& e : c.edits) {
            m.SetCurrentProgram(e.program);
            SetField(m, e.parameter, FT_NORMALIZED, &e.value, sizeof e.value);
            expected[e.program][e.parameter] = e.value;
        }
        m.SetCurrentProgram(c.current);
        const std::vector<uint8_t> chunk = edited.Main()->GetChunk(false);

        session restored(Project(values_build));
        restored.Main()->SetChunk(chunk, false);
        Ctl_VST_Plugin& r = *restored.Module();
        EXPECT_EQ(r.GetCurrentProgram(), c.current);
        for (int32_t p = 0; p < 3; ++p) {
            r.SetCurrentProgram(p);
            for (int32_t k = 0; k < 2; ++k) EXPECT_FLOAT_EQ(r.Plugin().GetParameter(k), expected[p][k]) << p << "/" << k;
        }
        // Saved again after the reload, without a new edit: nothing is lost.
        r.SetCurrentProgram(c.current);
        session again(Project(values_build));
        again.Main()->SetChunk(restored.Main()->GetChunk(false), false);
        for (int32_t p = 0; p < 3; ++p) {
            again.Module()->SetCurrentProgram(p);
            for (int32_t k = 0; k < 2; ++k)
                EXPECT_FLOAT_EQ(again.Module()->Plugin().GetParameter(k), expected[p][k]) << p << "/" << k;
        }
        EXPECT_TRUE(platform::recorded_message_boxes().empty());
    }
}

// The other programs' values come after the first section: a reader that stops before them (as
// older builds do) restores the current program, names and controllers as before; a damaged
// second section costs only those values and says so.
TEST_F(HostedSessionState, TheOtherProgramsSectionIsOptional) {
    const plugin_case values_build = {"test synth (values)", "tl_test_values.so", 2, 0, 0.0f, 0, 0.0f, 0, 0, 0.0f};
    session edited(Project(values_build));
    Ctl_VST_Plugin& m = *edited.Module();
    const float edit0 = 0.9f, edit2 = 0.1f;
    m.SetCurrentProgram(0);
    SetField(m, 0, FT_NORMALIZED, &edit0, sizeof edit0);
    m.SetCurrentProgram(2);
    SetField(m, 0, FT_NORMALIZED, &edit2, sizeof edit2);
    const std::vector<uint8_t> chunk = edited.Main()->GetChunk(false);
    const uint8_t tag[] = {'T', 'L', 'H', 'P'};
    const auto at = std::search(chunk.begin(), chunk.end(), std::begin(tag), std::end(tag));
    ASSERT_NE(at, chunk.end());
    const std::size_t first_section_end = static_cast<std::size_t>(at - chunk.begin());
    std::vector<uint8_t> later_version = chunk;
    later_version[first_section_end + 4] = 2;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        float program0_gain;
        std::size_t messages;
    } kCases[] = {
        {"whole", chunk, edit0, 0},
        {"as an older build reads it", std::vector<uint8_t>(chunk.begin(), at), 0.5f, 0},
        {"the second section cut short", std::vector<uint8_t>(chunk.begin(), chunk.end() - 2), 0.5f, 1},
        {"a later version of the second section", later_version, 0.5f, 1},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        platform::clear_message_boxes();
        session fresh(Project(values_build));
        fresh.Main()->SetChunk(k.bytes, false);
        Ctl_VST_Plugin& r = *fresh.Module();
        EXPECT_EQ(r.GetCurrentProgram(), 2);
        EXPECT_FLOAT_EQ(r.Plugin().GetParameter(0), edit2);
        r.SetCurrentProgram(0);
        EXPECT_FLOAT_EQ(r.Plugin().GetParameter(0), k.program0_gain);
        EXPECT_EQ(platform::recorded_message_boxes().size(), k.messages);
    }
}

// The "reloads" build loads its own preset whenever a program is selected (as amsynth does).
// A file loaded through the module's menu (chunk fxp or fxb: the build's bank chunk is the
// current program's) into program 2 is what program 2 holds: after program 0 was selected
// and program 2 again, and in a fresh instance given the session's chunk, taken while program 2
// or program 0 is current. With or without the project's own values for the programs (the
// module then knows, or not yet, that the plug-in reloads its presets); program 0 keeps
// the project's values, or the plug-in's preset.
TEST_F(HostedSessionState, AFileLoadedIntoAProgramOfAPluginThatReloadsItsPresetsStays) {
    // The test synth's program record: a 24-byte name, gain, tune.
    auto program_chunk = [](const char* name, float gain, float tune) {
        std::vector<uint8_t> bytes(32, 0);
        std::snprintf(reinterpret_cast<char*>(bytes.data()), 24, "%s", name);
        std::memcpy(bytes.data() + 24, &gain, 4);
        std::memcpy(bytes.data() + 28, &tune, 4);
        return bytes;
    };
    const std::string fxp = (dir_ / "loaded.fxp").string(), fxb = (dir_ / "loaded.fxb").string();
    const int32_t id = kTestSynthUniqueId;
    ASSERT_TRUE(platform::write_file(fxp, VstPresetFile::Build(true, id, 0, 1, u"Loaded", program_chunk("Loaded", 0.9f, 0.1f))));
    ASSERT_TRUE(platform::write_file(fxb, VstPresetFile::Build(false, id, 0, 3, u"", program_chunk("Loaded", 0.9f, 0.1f))));
    const std::string with_values = R"(, "values": [[0.3, 0.4], [0.35, 0.45], [0.2, 0.6]])";
    const float kPlugin0[2] = {0.5f, 0.5f}, kProject0[2] = {0.3f, 0.4f};
    const struct {
        const char* what;
        bool preset;
        bool project_values;
        int32_t current_at_save;
    } kCases[] = {
        {"fxp, no project values, saved on program 2", true, false, 2},
        {"fxp, no project values, saved on program 0", true, false, 0},
        {"fxp, project values, saved on program 0", true, true, 0},
        {"fxb, project values, saved on program 2", false, true, 2},
        {"fxb, no project values, saved on program 0", false, false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        platform::clear_message_boxes();
        const std::string json = std::string(R"({ "settings": { "synth": true },
          "main": { "name": "Host", "outputs": ["Left"],
            "modules": [ { "id": "fx", "type": "VST Plugin",
                           "vst": { "plugin": "tl_test_reloads.so", "inputs": 0, "outputs": 2)") +
                                 (c.project_values ? with_values : "") + R"( } } ],
            "lines": [ { "from": "fx:Signal Out", "to": "io:Left" } ] } })";
        const float* program0 = c.project_values ? kProject0 : kPlugin0;
        auto holds = [](Ctl_VST_Plugin& m, float gain, float tune) {
            return m.Plugin().GetParameter(0) == gain && m.Plugin().GetParameter(1) == tune;
        };
        session edited(json);
        ASSERT_NE(edited.root, nullptr);
        Ctl_VST_Plugin& m = *edited.Module();
        ASSERT_TRUE(m.IsPluginLoaded());
        m.SetCurrentProgram(2);
        m.LoadPatchFile(c.preset, platform::utf8_to_utf16(c.preset ? fxp : fxb));
        EXPECT_TRUE(holds(m, 0.9f, 0.1f));
        m.SetCurrentProgram(0);
        EXPECT_TRUE(holds(m, program0[0], program0[1]));
        m.SetCurrentProgram(2);
        EXPECT_TRUE(holds(m, 0.9f, 0.1f));
        m.SetCurrentProgram(c.current_at_save);
        const std::vector<uint8_t> chunk = edited.Main()->GetChunk(false);

        session restored(json);
        restored.Main()->SetChunk(chunk, false);
        Ctl_VST_Plugin& r = *restored.Module();
        EXPECT_EQ(r.GetCurrentProgram(), c.current_at_save);
        for (int32_t p : {2, 0, 2}) {
            r.SetCurrentProgram(p);
            EXPECT_TRUE(p == 2 ? holds(r, 0.9f, 0.1f) : holds(r, program0[0], program0[1])) << "program " << p;
        }
        EXPECT_TRUE(platform::recorded_message_boxes().empty());
    }
}

// The test synth's program record (a 24-byte name, gain, tune) as its chunk carries it, in a
// program file (fxp) or a bank file (fxb: the build's bank chunk is the current program's).
std::string WriteProgramFile(const fs::path& path, bool preset, const char* name, float gain, float tune) {
    std::vector<uint8_t> bytes(32, 0);
    std::snprintf(reinterpret_cast<char*>(bytes.data()), 24, "%s", name);
    std::memcpy(bytes.data() + 24, &gain, 4);
    std::memcpy(bytes.data() + 28, &tune, 4);
    const std::u16string header_name = preset ? platform::utf8_to_utf16(name) : u"";
    EXPECT_TRUE(platform::write_file(path.string(), VstPresetFile::Build(preset, kTestSynthUniqueId, 0, preset ? 1 : 3,
                                                                         header_name, bytes)));
    return path.string();
}

std::string ReloadsProject(const char* values) {
    return std::string(R"({ "settings": { "synth": true },
      "main": { "name": "Host", "inputs": [{ "name": "MIDI", "type": "midi" }], "outputs": ["Left"],
        "modules": [ { "id": "fx", "type": "VST Plugin",
                       "vst": { "plugin": "tl_test_reloads.so", "inputs": 0, "outputs": 2)") +
           values + R"( } } ],
        "lines": [ { "from": "io:MIDI", "to": "fx:MIDI In" }, { "from": "fx:Signal Out", "to": "io:Left" } ] } })";
}

bool Holds(Ctl_VST_Plugin& m, float gain, float tune) {
    return m.Plugin().GetParameter(0) == gain && m.Plugin().GetParameter(1) == tune;
}

// An edit in the parameter table after a program or bank file was loaded into a program of the
// "reloads" build joins the file's values: after other programs were selected, that program
// holds the file's values with the edit, also in a fresh instance given the session's chunk,
// and after the plug-in said its display changed. The program takes the name the file gives
// it, from a bank too (whose chunk names it).
TEST_F(HostedSessionState, AnEditAfterAFileLoadJoinsTheFilesValuesAndTheFileNamesTheProgram) {
    for (const bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "fxp" : "fxb");
        const std::string file = WriteProgramFile(dir_ / (preset ? "edit.fxp" : "edit.fxb"), preset, "Loaded", 0.9f, 0.1f);
        const std::string json = ReloadsProject("");
        session edited(json);
        Ctl_VST_Plugin& m = *edited.Module();
        ASSERT_TRUE(m.IsPluginLoaded());
        m.SetCurrentProgram(2);
        m.LoadPatchFile(preset, platform::utf8_to_utf16(file));
        ASSERT_TRUE(Holds(m, 0.9f, 0.1f));
        EXPECT_EQ(m.GetProgramName(2), u"Loaded");
        const float edit = 0.8f;
        SetField(m, 1, FT_NORMALIZED, &edit, sizeof edit);
        m.SetCurrentProgram(0);
        m.SetCurrentProgram(2);
        EXPECT_TRUE(Holds(m, 0.9f, edit));
        // The plug-in says its display changed: the names are read again, the program kept.
        TestHostCall call{audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f, -1};
        ASSERT_EQ(m.Plugin().Dispatch(effVendorSpecific, kTestProbeHostCall, 0, &call), 1);
        EXPECT_TRUE(Holds(m, 0.9f, edit));
        EXPECT_EQ(m.GetProgramName(2), u"Loaded");
        m.SetCurrentProgram(0);
        const std::vector<uint8_t> chunk = edited.Main()->GetChunk(false);

        session restored(json);
        restored.Main()->SetChunk(chunk, false);
        Ctl_VST_Plugin& r = *restored.Module();
        r.SetCurrentProgram(2);
        EXPECT_TRUE(Holds(r, 0.9f, edit));
        EXPECT_EQ(r.GetProgramName(2), u"Loaded");
        EXPECT_TRUE(platform::recorded_message_boxes().empty());
    }
}

// A MIDI program change reaching the "reloads" build (which, like amsynth, would load its own
// preset for it) selects the program as the module's program list does: from the change's
// sample on the plug-in plays what the module keeps for that program (the project's values, a
// loaded file's, an edit), and the module follows (its program, the state the host saves),
// also after a change back. An edit the audio side has not been handed yet when the change
// comes is put back as the module follows.
// The "reloads" build's three programs: (gain, tune) each.
constexpr char kReloadsPrograms[] = R"(, "values": [[0.0, 0.4], [0.35, 0.45], [0.2, 0.6]])";

uint32_t ProgramChange(uint32_t program) {
    return 0xC0u | program << 8;
}

TEST_F(HostedSessionState, AMidiProgramChangeSelectsTheProgramWithTheValuesItKeeps) {
    const std::string json = ReloadsProject(kReloadsPrograms);
    session s(json);
    Ctl_VST_Plugin& m = *s.Module();
    ASSERT_TRUE(m.IsPluginLoaded());
    m.SetCurrentProgram(2);
    m.LoadPatchFile(true, platform::utf8_to_utf16(WriteProgramFile(dir_ / "midi.fxp", true, "Loaded", 0.9f, 0.1f)));
    ASSERT_TRUE(Holds(m, 0.9f, 0.1f));
    std::vector<float> block(64, 0.0f);
    float* outs[] = {block.data()};
    // Program changes (and a note) at the start of a block; the block is played.
    auto play = [&](std::initializer_list<uint32_t> messages) { s.Play(messages); };
    auto change = ProgramChange;
    const struct {
        uint32_t program;
        float gain, tune;
    } kSteps[] = {{1, 0.35f, 0.45f}, {0, 0.0f, 0.4f}, {2, 0.9f, 0.1f}, {0, 0.0f, 0.4f}};
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.program);
        play({change(step.program)});
        EXPECT_TRUE(Holds(m, step.gain, step.tune));
        m.Refresh();
        EXPECT_EQ(m.GetCurrentProgram(), static_cast<int32_t>(step.program));
        EXPECT_EQ(m.HostedState().current_program, static_cast<int32_t>(step.program));
        EXPECT_TRUE(Holds(m, step.gain, step.tune));
    }
    // Program 0's gain is 0: a note after the change back to it is silent.
    play({change(1), change(0), 0x90u | 57u << 8 | 100u << 16});
    float loudest = 0.0f;
    for (int b = 0; b < 20; ++b) {
        s.RunBlocks(1, outs, 1);
        for (float v : block) loudest = std::max(loudest, std::fabs(v));
    }
    EXPECT_EQ(loudest, 0.0f);
    m.Refresh();

    // The session saved now is on program 0; program 2 keeps the file's values.
    const std::vector<uint8_t> chunk = s.Main()->GetChunk(false);
    {
        session restored(json);
        restored.Main()->SetChunk(chunk, false);
        Ctl_VST_Plugin& r = *restored.Module();
        EXPECT_EQ(r.GetCurrentProgram(), 0);
        r.SetCurrentProgram(2);
        EXPECT_TRUE(Holds(r, 0.9f, 0.1f));
    }

    // An edit of program 2, then changes to 0 and back within one block, before any idle.
    play({change(2)});
    m.Refresh();
    const float edit = 0.8f;
    SetField(m, 1, FT_NORMALIZED, &edit, sizeof edit);
    play({change(0), change(2)});
    m.Refresh();
    EXPECT_EQ(m.GetCurrentProgram(), 2);
    EXPECT_TRUE(Holds(m, 0.9f, edit));
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// A knob turned in the plug-in's own editor (the plug-in sets its value and tells the host) just
// before a MIDI program change, with no idle between, stays with the program it was turned in:
// after the change and a change back that program holds the edit, and the session saved
// meanwhile carries it into a fresh instance.
TEST_F(HostedSessionState, AKnobTurnedInThePluginsEditorJustBeforeAMidiProgramChangeStays) {
    const std::string json = ReloadsProject(kReloadsPrograms);
    session s(json);
    Ctl_VST_Plugin& m = *s.Module();
    ASSERT_TRUE(m.IsPluginLoaded());
    m.SetCurrentProgram(2);
    ASSERT_TRUE(Holds(m, 0.2f, 0.6f));
    auto change = [&](uint32_t program) { s.Play({ProgramChange(program)}); };
    // As the plug-in's editor does: the plug-in takes the value and tells the host.
    auto turn = [&](int32_t index, float value) {
        m.Plugin().SetParameter(index, value);
        TestHostCall call{audioMasterAutomate, index, 0, nullptr, value, -1};
        ASSERT_EQ(m.Plugin().Dispatch(effVendorSpecific, kTestProbeHostCall, 0, &call), 1);
    };
    const float turned = 0.75f;
    turn(1, turned);
    change(2);
    EXPECT_TRUE(Holds(m, 0.2f, turned)) << "tune " << m.Plugin().GetParameter(1);
    change(0);
    m.Refresh();
    EXPECT_EQ(m.GetCurrentProgram(), 0);
    EXPECT_TRUE(Holds(m, 0.0f, 0.4f)) << "program 0 keeps its own values";
    const std::vector<uint8_t> chunk = s.Main()->GetChunk(false);
    change(2);
    m.Refresh();
    EXPECT_EQ(m.GetCurrentProgram(), 2);
    EXPECT_TRUE(Holds(m, 0.2f, turned)) << "tune " << m.Plugin().GetParameter(1);
    // A second knob turned the same way keeps the first.
    const float second = 0.55f;
    turn(0, second);
    change(1);
    change(2);
    m.Refresh();
    EXPECT_TRUE(Holds(m, second, turned)) << "gain " << m.Plugin().GetParameter(0) << ", tune "
                                          << m.Plugin().GetParameter(1);

    session restored(json);
    restored.Main()->SetChunk(chunk, false);
    Ctl_VST_Plugin& r = *restored.Module();
    EXPECT_EQ(r.GetCurrentProgram(), 0);
    r.SetCurrentProgram(2);
    EXPECT_TRUE(Holds(r, 0.2f, turned)) << "tune " << r.Plugin().GetParameter(1);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// A plug-in that announces its own preset's values (audioMasterAutomate) as it selects a
// program is no knob turned: programs picked from the list keep the values the project gives
// them, not the plug-in's presets.
TEST_F(HostedSessionState, APluginAnnouncingItsPresetAtAProgramChangeKeepsTheKeptValues) {
    session s(ReloadsProject(kReloadsPrograms));
    Ctl_VST_Plugin& m = *s.Module();
    ASSERT_TRUE(m.IsPluginLoaded());
    ASSERT_EQ(m.Plugin().Dispatch(effVendorSpecific, kTestProbeAutomateOnProgram, 1, nullptr), 1);
    const struct {
        int32_t program;
        float gain, tune;
    } kSteps[] = {{2, 0.2f, 0.6f}, {1, 0.35f, 0.45f}, {0, 0.0f, 0.4f}, {2, 0.2f, 0.6f}};
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.program);
        m.SetCurrentProgram(step.program);
        m.Refresh();
        EXPECT_TRUE(Holds(m, step.gain, step.tune))
            << "gain " << m.Plugin().GetParameter(0) << ", tune " << m.Plugin().GetParameter(1);
    }
    for (uint32_t program : {1u, 2u}) s.Play({ProgramChange(program)});
    m.Refresh();
    EXPECT_EQ(m.GetCurrentProgram(), 2);
    EXPECT_TRUE(Holds(m, 0.2f, 0.6f));
}

// The same with Debian's amsynth, through its own text chunk: an fxp made from program 5 with
// one value changed, loaded into program 5, stays after program 0 was selected (from the list,
// or by MIDI program changes), and in a fresh instance given the session's chunk taken on
// program 0.
TEST_F(HostedSessionState, AnFxpLoadedIntoAmsynthStays) {
    const plugin_case amsynth = {"amsynth (chunk)", "amsynth_vst.so", 2, 0, 0.0f, 0, 0.0f, 0, 0, 1e-5f};
    if (!Available(amsynth)) GTEST_SKIP() << "amsynth is not installed";
    constexpr int32_t kProgram = 5, kParameter = 1;
    std::vector<uint8_t> chunk;
    float loaded = 0.0f;
    {
        HostedVstPlugin reference(nullptr);
        ASSERT_EQ(reference.Load(u"/usr/lib/vst/amsynth_vst.so"), 0);
        reference.SetProgram(kProgram);
        reference.SetParameter(kParameter, reference.GetParameter(kParameter) < 0.5f ? 0.8125f : 0.1875f);
        loaded = reference.GetParameter(kParameter);
        void* data = nullptr;
        const int size = reference.GetChunk(&data, true);
        ASSERT_GT(size, 0);
        chunk.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        reference.Unload();
    }
    session edited(Project(amsynth));
    Ctl_VST_Plugin& m = *edited.Module();
    ASSERT_TRUE(m.IsPluginLoaded());
    const std::string fxp = (dir_ / "amsynth.fxp").string();
    ASSERT_TRUE(platform::write_file(fxp, VstPresetFile::Build(true, m.GetFxId(), 0, 1, u"Loaded", chunk)));
    m.SetCurrentProgram(kProgram);
    const float own = m.Plugin().GetParameter(kParameter);
    ASSERT_GT(std::fabs(own - loaded), 0.1f);
    m.LoadPatchFile(true, platform::utf8_to_utf16(fxp));
    EXPECT_NEAR(m.Plugin().GetParameter(kParameter), loaded, amsynth.tolerance);
    m.SetCurrentProgram(0);
    m.SetCurrentProgram(kProgram);
    EXPECT_NEAR(m.Plugin().GetParameter(kParameter), loaded, amsynth.tolerance);
    // MIDI program changes to program 0 and back select it as the program list does.
    std::vector<float> block(64, 0.0f);
    float* outs[] = {block.data()};
    for (uint32_t program : {0u, static_cast<uint32_t>(kProgram)}) {
        edited.host.in->MidiOutput().SendShortMessage(edited.host.in->clock, 0xC0u | program << 8);
        edited.RunBlocks(1, outs, 1);
        m.Refresh();
        EXPECT_EQ(m.GetCurrentProgram(), static_cast<int32_t>(program));
    }
    EXPECT_NEAR(m.Plugin().GetParameter(kParameter), loaded, amsynth.tolerance);
    m.SetCurrentProgram(0);
    const std::vector<uint8_t> state = edited.Main()->GetChunk(false);

    session restored(Project(amsynth));
    restored.Main()->SetChunk(state, false);
    Ctl_VST_Plugin& r = *restored.Module();
    EXPECT_EQ(r.GetCurrentProgram(), 0);
    r.SetCurrentProgram(kProgram);
    EXPECT_NEAR(r.Plugin().GetParameter(kParameter), loaded, amsynth.tolerance);
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// Before any program or bank file was loaded, an edit of a plug-in that loads its own preset at
// every program change (the "reloads" build, amsynth), made in the parameter table or as a knob
// turned in the plug-in's own editor, stays with its program after another program was selected
// and it again, from the program list or by MIDI program changes (from the change's sample on).
TEST_F(HostedSessionState, EditsBeforeAnyFileLoadStayAfterProgramChanges) {
    const plugin_case amsynth = {"amsynth (chunk)", "amsynth_vst.so", 2, 0, 0.0f, 0, 0.0f, 0, 0, 1e-5f};
    const struct {
        const char* what;
        bool amsynth;
        int32_t program, parameter;
    } kPlugins[] = {{"reloads", false, 2, 1}, {"amsynth", true, 5, 1}};
    for (const auto& plugin : kPlugins) {
        if (plugin.amsynth && !Available(amsynth)) continue;
        for (const bool in_editor : {false, true})
            for (const bool by_midi : {false, true}) {
                SCOPED_TRACE(std::string(plugin.what) + (in_editor ? ", editor" : ", table") + (by_midi ? ", MIDI" : ", list"));
                session s(plugin.amsynth ? Project(amsynth) : ReloadsProject(""));
                Ctl_VST_Plugin& m = *s.Module();
                ASSERT_TRUE(m.IsPluginLoaded());
                m.SetCurrentProgram(plugin.program);
                m.Refresh();
                const float edit = m.Plugin().GetParameter(plugin.parameter) < 0.5f ? 0.8125f : 0.1875f;
                if (in_editor) {
                    // As the plug-in's editor does: it takes the value and tells the host.
                    m.Plugin().SetParameter(plugin.parameter, edit);
                    HostedVstPlugin::HostCallback(m.Plugin().GetEffect(), audioMasterAutomate, plugin.parameter, 0,
                                                  nullptr, edit);
                } else {
                    SetField(m, plugin.parameter, FT_NORMALIZED, &edit, sizeof edit);
                }
                m.Refresh();
                for (const int32_t program : {0, plugin.program}) {
                    if (by_midi)
                        s.Play({ProgramChange(static_cast<uint32_t>(program))});
                    else
                        m.SetCurrentProgram(program);
                    // From the change's sample on, before the module has had any idle.
                    if (program == plugin.program) {
                        EXPECT_NEAR(m.Plugin().GetParameter(plugin.parameter), edit, 1e-5f) << "at the change";
                    }
                    m.Refresh();
                    EXPECT_EQ(m.GetCurrentProgram(), program);
                }
                EXPECT_NEAR(m.Plugin().GetParameter(plugin.parameter), edit, 1e-5f);
            }
    }
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// The host takes the session's state on its GUI thread while MIDI program changes reach the
// hosted plug-in on the audio thread: no program change overlaps the plug-in's chunk or program
// calls, and every state taken holds one program as it sounds (its chunk is the one that
// program gives when nothing else runs). The test synth counts overlapping calls; amsynth's
// chunk is its program's name and values as text.
TEST_F(HostedSessionState, StatesTakenWhileMidiChangesProgramsHoldOneProgram) {
    for (const plugin_case& c : {kPlugins[0], kPlugins[1]}) {
        if (!Available(c)) continue;
        SCOPED_TRACE(c.what);
        session s(Project(c));
        Ctl_VST_Plugin& m = *s.Module();
        ASSERT_TRUE(m.IsPluginLoaded());
        constexpr int32_t kPrograms = 3;
        std::vector<std::vector<uint8_t>> reference;
        for (int32_t p = 0; p < kPrograms; ++p) {
            m.SetCurrentProgram(p);
            hosted_state_section::plugin_state state;
            ASSERT_TRUE(m.CaptureSessionState(state, true));
            reference.push_back(state.chunk);
        }
        ASSERT_NE(reference[0], reference[1]);
        std::atomic<bool> stop{false};
        std::atomic<int> changes{0};
        std::thread audio([&] {
            for (uint32_t p = 0; !stop.load(); ++p) {
                s.Play({ProgramChange(p % kPrograms)});
                ++changes;
            }
        });
        int mixed = 0;
        for (int i = 0; i < 2000 || changes.load() < 100; ++i) {
            hosted_state_section::plugin_state state;
            if (!m.CaptureSessionState(state, true)) {
                ADD_FAILURE() << "no state";
                break;
            }
            if (state.program < 0 || state.program >= kPrograms || state.chunk != reference[static_cast<std::size_t>(state.program)])
                ++mixed;
        }
        stop.store(true);
        audio.join();
        EXPECT_EQ(mixed, 0) << "states whose chunk is not that of the program they name";
        if (std::string(c.file) == "tl_test_synth.so") {
            EXPECT_EQ(m.Plugin().Dispatch(effVendorSpecific, kTestProbeOverlaps), 0);
        }
    }
}

}  // namespace
