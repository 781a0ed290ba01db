// "VST Plugin" modules in projects loaded the way the plug-in loads them, hosting the
// pass-through test plug-in: finding the library by bare name, restoring the stored state only
// when it fits, audio plugs fitted to the plug-in, program copies in memory, and the fxp/fxb
// files of parameter values.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/vst-plugins/TestPassThroughProbe.h"
#include "data/vst-plugins/TestSynthProbe.h"
#include "document/AskForFile.h"
#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/IPlug.h"
#include "engine/TlAudioMaster.h"
#include "hosting/HostedVstPlugin.h"
#include "hosting/VstParameterFile.h"
#include "hosting/parameter_vst.h"
#include "modules/hosted/ug_vst_plugin.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/vst2/VstFileSelect.h"
#include "shell/ContainerProjectModel.h"
#include "shell/DataFolders.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "tools/loaded_project.h"

namespace {

std::string plugin_dir() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins";
}

// The user's VST folder is the test plug-ins' folder.
class VstPluginProject : public ::testing::Test {
protected:
    void SetUp() override {
        vst_path_.emplace("VST_PATH", plugin_dir());
        platform::clear_message_boxes();
    }
    void TearDown() override {
        vst_path_.reset();
    }
    static Ctl_VST_Plugin* FindModule(tl_test::LoadedProject& project) {
        if (project.model == nullptr) return nullptr;
        auto* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
        for (CUG* m : main->ChildModules())
            if (auto* vst = dynamic_cast<Ctl_VST_Plugin*>(m)) return vst;
        return nullptr;
    }
    static int32_t CountPlugs(Ctl_VST_Plugin* m, const char16_t* name_start, int32_t direction) {
        int32_t n = 0;
        for (IPlug* p : m->GetPlugs())
            if (p->GetDirection() == direction && p->GetDatatype() == 5) ++n;
        (void)name_start;
        return n;
    }

private:
    std::optional<tl_test::ScopedEnv> vst_path_;
};

std::string Project(const std::string& vst) {
    return R"({ "main": { "name": "Host", "inputs": ["In"], "outputs": ["Out"],
      "modules": [ { "id": "fx", "type": "VST Plugin", "vst": )" +
           vst + R"( } ],
      "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
}

std::vector<std::vector<float>> StoredValues(int programs) {
    std::vector<std::vector<float>> v;
    for (int p = 0; p < programs; ++p) v.push_back({0.9f - 0.1f * p, 0.5f, 0.25f, 0.125f * p});
    return v;
}

std::string ValuesJson(const std::vector<std::vector<float>>& values) {
    std::string s = "[";
    for (std::size_t p = 0; p < values.size(); ++p) {
        s += p ? ",[" : "[";
        for (std::size_t k = 0; k < values[p].size(); ++k) s += (k ? "," : "") + std::to_string(values[p][k]);
        s += "]";
    }
    return s + "]";
}

std::string NamesJson(int programs, const char* prefix) {
    std::string s = "[";
    for (int p = 0; p < programs; ++p) s += std::string(p ? "," : "") + "\"" + prefix + std::to_string(p) + "\"";
    return s + "]";
}

TEST_F(VstPluginProject, StoredStateIsRestoredWhenItFits) {
    const auto values = StoredValues(kPassThroughPrograms);
    tl_test::LoadedProject project(
        Project(R"({ "plugin": "tl_test_passthru.so", "parameter_count": 4, "current_program": 2, "program_names": )" +
                NamesJson(kPassThroughPrograms, "Stored ") + R"(, "values": )" + ValuesJson(values) + "}")
            .c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    EXPECT_EQ(m->GetStoredUniqueId(), kPassThroughUniqueId);
    EXPECT_EQ(m->GetCurrentProgram(), 2);
    EXPECT_EQ(m->GetCurrentProgramName(), u"Stored 2");
    EXPECT_EQ(m->GetProgramName(5), u"Stored 5");
    for (int p = 0; p < kPassThroughPrograms; ++p) {
        m->Plugin().SetProgram(p);
        for (int k = 0; k < kPassThroughParams; ++k) EXPECT_FLOAT_EQ(m->Plugin().GetParameter(k), values[p][k]);
    }
    EXPECT_EQ(m->Parameters().size(), static_cast<std::size_t>(kPassThroughParams));
    // One audio plug per plug-in channel; "MIDI Out" shown (the plug-in sends MIDI).
    EXPECT_EQ(CountPlugs(m, u"Signal in", 0), 1);
    EXPECT_EQ(CountPlugs(m, u"Signal Out", 1), 1);
    EXPECT_FALSE(m->SkipDsp());
}

// Three programs described for a plug-in that has eight: their values and names land on its
// first three programs; the other programs keep the plug-in's own state and names.
TEST_F(VstPluginProject, StateOfFewerProgramsLandsOnTheFirstAndTheRestStayThePluginsOwn) {
    tl_test::LoadedProject project(
        Project(R"({ "plugin": "tl_test_passthru.so", "parameter_count": 4, "program_names": )" +
                NamesJson(3, "Renamed ") + R"(, "values": )" + ValuesJson(StoredValues(3)) + "}")
            .c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    EXPECT_EQ(m->GetProgramName(0), u"Renamed 0");
    EXPECT_EQ(m->GetProgramName(2), u"Renamed 2");
    EXPECT_EQ(m->GetProgramName(3), u"Program 3");
    m->Plugin().SetProgram(1);
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(0), StoredValues(3)[1][0]);
    m->Plugin().SetProgram(3);
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(0), 12.0f / 64.0f);  // the plug-in's own value
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// Projects from version 64 on carry a controller per parameter, written and read at the
// current version too; an id beyond the parameters is skipped, and older records carry none.
TEST_F(VstPluginProject, ControllerIdsTravelFromVersion64On) {
    const int32_t nrpn = (parameter_vst::kKindNrpn << 24) | 130;
    const int32_t cc = (parameter_vst::kKindController << 24) | 7;
    const struct {
        int32_t version;
        bool applied;
    } kCases[] = {{63, false}, {64, true}, {110001, true}, {111000, true}, {115800, true}};
    for (const auto& c : kCases) {
        const std::string json = Project(R"({ "plugin": "tl_test_passthru.so", "controllers": [-1, )" +
                                         std::to_string(nrpn) + ", " + std::to_string(cc) + R"(, -1, 5, 6] })");
        tl_test::LoadedProject project(json, c.version);
        Ctl_VST_Plugin* m = FindModule(project);
        ASSERT_NE(m, nullptr) << c.version;
        ASSERT_EQ(m->Parameters().size(), 4u) << c.version;
        EXPECT_EQ(m->Parameters()[0]->GetControllerId(), -1) << c.version;
        EXPECT_EQ(m->Parameters()[1]->GetControllerId(), c.applied ? nrpn : -1) << c.version;
        EXPECT_EQ(m->Parameters()[2]->GetControllerId(), c.applied ? cc : -1) << c.version;
    }
}

// Each hosted plug-in keeps the place its description gives on the control panel, so two
// plug-ins do not pile up at the panel's corner; a file version whose record has no room for
// the place refuses it with the place's path.
TEST_F(VstPluginProject, PanelPlacesOfHostedPluginsAreKept) {
    const std::string json = R"({ "main": { "name": "Host", "inputs": ["In"], "outputs": ["Out"],
      "modules": [
        { "id": "a", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" },
          "panel": { "x": 10, "y": 20, "width": 300, "height": 200 } },
        { "id": "b", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" },
          "panel": { "x": 320, "y": 20, "width": 250, "height": 180 } } ] } })";
    tl_test::LoadedProject project(json.c_str());
    ASSERT_NE(project.model, nullptr);
    auto* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    std::vector<DocRect> places;
    for (CUG* m : main->ChildModules()) {
        if (dynamic_cast<Ctl_VST_Plugin*>(m) == nullptr) continue;
        DocRect r;
        m->GetViewRect(r, view_kind::panel);
        places.push_back(r);
    }
    ASSERT_EQ(places.size(), 2u);
    std::sort(places.begin(), places.end(), [](const DocRect& a, const DocRect& b) { return a.left < b.left; });
    EXPECT_EQ(places[0].left, 10);
    EXPECT_EQ(places[0].top, 20);
    EXPECT_EQ(places[0].right, 310);
    EXPECT_EQ(places[0].bottom, 220);
    EXPECT_EQ(places[1].left, 320);
    EXPECT_EQ(places[1].right, 570);
    EXPECT_EQ(places[1].bottom, 200);

    try {
        tl_test::LoadedProject old(json, 110999);
        ADD_FAILURE() << "a place was accepted for a record that keeps none";
    } catch (const DescriptionError& e) {
        EXPECT_EQ(e.Path(), "main.modules[0].panel") << e.what();
    }
}

// A hosted plug-in that asks its host for a file (audioMasterOpenFileSelector) gets the file
// the dialog answers in its record, with the filter of the type it names; the dialog never
// holds the plug-in's call: a later answer is handed over at the plug-in's next request of
// the same kind. A path the host allocated is freed on audioMasterCloseFileSelector.
TEST_F(VstPluginProject, HostedPluginAskingForAFileGetsIt) {
    tl_test::LoadedProject project(R"({ "main": { "name": "Host", "outputs": ["Out"],
      "modules": [ { "id": "s", "type": "VST Plugin", "vst": { "plugin": "tl_test_synth.so", "inputs": 0, "outputs": 2 } } ] } })");
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    static std::vector<file_question> asked;
    static file_answer_fn pending;
    asked.clear();
    SetAskForFile([](const file_question& q, file_answer_fn answered) {
        asked.push_back(q);
        pending = std::move(answered);
    });
    VstFileType wav{};
    std::strcpy(wav.name, "Wave");
    std::strcpy(wav.unixType, "wav");
    VstFileSelect select{};
    select.command = kVstFileLoad;
    select.nbFileTypes = 1;
    select.fileTypes = &wav;
    auto ask = [&] {
        TestHostCall call{audioMasterOpenFileSelector, 0, 0, &select, 0.0f, -1};
        EXPECT_EQ(m->Plugin().Dispatch(effVendorSpecific, kTestProbeHostCall, 0, &call), 1);
        return call.result;
    };
    // The dialog opens with the plug-in's filter and the first request gets nothing yet.
    EXPECT_EQ(ask(), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].open);
    EXPECT_EQ(asked[0].extension, u"wav");
    // While it is open, requests neither wait nor open another.
    EXPECT_EQ(ask(), 0);
    EXPECT_EQ(asked.size(), 1u);
    pending(u"/data/loops/drums.wav");
    // The next request gets the choice in a path the host allocated, freed on close.
    EXPECT_EQ(ask(), 1);
    ASSERT_NE(select.returnPath, nullptr);
    EXPECT_STREQ(select.returnPath, "/data/loops/drums.wav");
    EXPECT_EQ(select.nbReturnPath, 1);
    TestHostCall close{audioMasterCloseFileSelector, 0, 0, &select, 0.0f, -1};
    m->Plugin().Dispatch(effVendorSpecific, kTestProbeHostCall, 0, &close);
    EXPECT_EQ(select.returnPath, nullptr);

    // A dialog that answers at once hands the file over in the same call; a buffer of the
    // plug-in's own that is too small gets nothing cut.
    SetAskForFile([](const file_question& q, file_answer_fn answered) {
        asked.push_back(q);
        answered(u"/data/a-rather-long-name.wav");
    });
    char small[8] = {};
    select.returnPath = small;
    select.sizeReturnPath = sizeof small;
    EXPECT_EQ(ask(), 0);
    EXPECT_EQ(small[0], 0);
    char big[64] = {};
    select.returnPath = big;
    select.sizeReturnPath = sizeof big;
    EXPECT_EQ(ask(), 1);
    EXPECT_STREQ(big, "/data/a-rather-long-name.wav");
    // A save asks for the save form.
    select.command = kVstFileSave;
    EXPECT_EQ(ask(), 1);
    EXPECT_FALSE(asked.back().open);
    SetAskForFile(&AskForFileOnDesktop);
    pending = nullptr;
}

// "Save Inst" through the file dialog writes a program file that "Load Inst" reads back: the
// commands of the patch automator and of the hosted module's "PatchCommands" parameter.
TEST_F(VstPluginProject, SaveInstThroughTheDialogWritesAProgramThatLoadInstReadsBack) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    static std::string path;
    static std::vector<file_question> asked;
    path = tl_test::ProcessTempDir() + "save-inst-roundtrip.fxp";
    asked.clear();
    SetAskForFile([](const file_question& q, file_answer_fn answered) {
        asked.push_back(q);
        answered(platform::utf8_to_utf16(path));
    });
    m->Plugin().SetParameter(1, 0.75f);
    m->OnProgramCommand(3);  // save program
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].open);
    EXPECT_EQ(asked[0].extension, u"fxp");
    EXPECT_NE(asked[0].proposal.find(u".fxp"), std::u16string::npos);
    ASSERT_TRUE(std::filesystem::exists(path));
    m->Plugin().SetParameter(1, 0.125f);
    m->OnProgramCommand(2);  // load program
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].open);
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(1), 0.75f);
    std::filesystem::remove(path);
    SetAskForFile(&AskForFileOnDesktop);
}

// Names that could reach outside the project's files and the VST folders are never looked up;
// a module whose plug-in is missing has no engine object.
TEST_F(VstPluginProject, OnlyBareFileNamesAreLookedUp) {
    EXPECT_FALSE(Ctl_VST_Plugin::FindPluginLibrary(u"tl_test_passthru.so").empty());
    for (const char16_t* name : {u"../test-plugins/tl_test_passthru.so", u"test-plugins/tl_test_passthru.so",
                                 u"..\\tl_test_passthru.so", u"/usr/lib/vst/x.so", u"", u"..", u"missing.so"})
        EXPECT_TRUE(Ctl_VST_Plugin::FindPluginLibrary(name).empty()) << platform::utf16_to_utf8(name);

    tl_test::LoadedProject project(Project(R"({ "plugin": "../test-plugins/tl_test_passthru.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->IsPluginLoaded());
    EXPECT_TRUE(m->SkipDsp());
    EXPECT_EQ(m->GetProgramCount(), 0);
}

TEST_F(VstPluginProject, GraphGetsTheHostedPlugin) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    ASSERT_NE(project.model, nullptr);
    project.model->HookUpHostIo();
    TlAudioMaster master(nullptr);
    std::unique_ptr<ug_base> root;
    ASSERT_NO_THROW(root.reset(project.model->BuildDsp(master)));
    master.Start(root.get());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    auto* dsp = dynamic_cast<ug_vst_plugin*>(m->GetDspObject());
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->InputCount(), 1);
    EXPECT_EQ(dsp->OutputCount(), 1);
    PassThroughLog* log = nullptr;
    m->Plugin().Dispatch(effVendorSpecific, kPassThroughLog, 0, &log);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->resumes, 1);
    project.model->ForgetDsp();
}

// Program 3 copied to 4..6: names "(Copy n) " + the source's name, the values travel along,
// and no file is written anywhere.
TEST_F(VstPluginProject, CopyingProgramsNamesTheCopiesAndLeavesNoFile) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so", "current_program": 3 })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetCurrentProgram(), 3);
    const std::filesystem::path cwd = std::filesystem::current_path();
    m->CopyPrograms(4, 6);
    EXPECT_EQ(m->GetCurrentProgram(), 3);
    for (int i = 4; i <= 6; ++i) {
        EXPECT_EQ(m->GetProgramName(i), platform::uformat("(Copy %d) Program 3", i - 3));
        m->Plugin().SetProgram(i);
        for (int k = 0; k < kPassThroughParams; ++k)
            EXPECT_FLOAT_EQ(m->Plugin().GetParameter(k), static_cast<float>(3 * kPassThroughParams + k) / 64.0f);
    }
    EXPECT_EQ(m->GetProgramName(7), u"Program 7");
    EXPECT_FALSE(std::filesystem::exists(cwd / "tl.tmp"));
}

// A bank saved, the plug-in changed, the bank loaded back: the same state, and saving again
// gives the same bytes. The same for a preset.
TEST_F(VstPluginProject, ParameterFilesRoundTripByteForByte) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so", "current_program": 1 })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    for (bool preset : {false, true}) {
        SCOPED_TRACE(preset);
        const std::string dir = tl_test::ProcessTempDir();
        const std::string first = dir + (preset ? "a.fxp" : "a.fxb");
        const std::string second = dir + (preset ? "b.fxp" : "b.fxb");
        m->SetCurrentProgramName(u"Saved name");
        m->SaveParameterFile(preset, platform::utf8_to_utf16(first));
        m->Plugin().SetParameter(2, 0.875f);
        m->SetCurrentProgramName(u"Changed");
        m->LoadParameterFile(preset, platform::utf8_to_utf16(first));
        EXPECT_EQ(m->GetCurrentProgram(), 1);
        EXPECT_EQ(m->GetCurrentProgramName(), u"Saved name");
        EXPECT_FLOAT_EQ(m->Plugin().GetParameter(2), (4.0f + 2.0f) / 64.0f);
        m->SaveParameterFile(preset, platform::utf8_to_utf16(second));
        std::vector<uint8_t> a, b;
        ASSERT_TRUE(platform::read_file(first, a));
        ASSERT_TRUE(platform::read_file(second, b));
        EXPECT_EQ(a.size(), preset ? 56u + 16u : 156u + kPassThroughPrograms * (56u + 16u));
        EXPECT_EQ(a, b);
    }
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// A bank of another plug-in, a preset whose header counts more values than the plug-in has,
// and a cut-short file.
TEST_F(VstPluginProject, ForeignOrDamagedParameterFilesChangeNothing) {
    tl_test::LoadedProject project(Project(R"({ "plugin": "tl_test_passthru.so" })").c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    const std::string dir = tl_test::ProcessTempDir();
    std::vector<VstParameterFile::Program> programs(kPassThroughPrograms);
    for (auto& p : programs) {
        p.fx_id = kPassThroughUniqueId;
        p.name = "Other";
        p.values = {0.5f, 0.5f, 0.5f, 0.5f};
    }
    ASSERT_TRUE(platform::write_file(dir + "other.fxb", VstParameterFile::Build(false, vst_fourcc("Othr"), 1, programs)));
    m->LoadParameterFile(false, platform::utf8_to_utf16(dir + "other.fxb"));
    auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"This file not compatible\n");
    EXPECT_EQ(m->GetProgramName(0), u"Program 0");
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(0), 0.0f);

    // Six values for a plug-in with four: the extra two are read past, never stored.
    VstParameterFile::Program wide;
    wide.fx_id = kPassThroughUniqueId;
    wide.name = "Wide";
    wide.values = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    std::vector<uint8_t> bytes = VstParameterFile::Build(true, kPassThroughUniqueId, 1, {wide});
    ASSERT_TRUE(platform::write_file(dir + "wide.fxp", bytes));
    platform::clear_message_boxes();
    m->LoadParameterFile(true, platform::utf8_to_utf16(dir + "wide.fxp"));
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
    EXPECT_EQ(m->GetCurrentProgramName(), u"Wide");
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(3), 0.4f);

    bytes.resize(bytes.size() - 3);
    ASSERT_TRUE(platform::write_file(dir + "cut.fxp", bytes));
    m->Plugin().SetParameter(0, 0.75f);
    m->LoadParameterFile(true, platform::utf8_to_utf16(dir + "cut.fxp"));
    EXPECT_EQ(platform::recorded_message_boxes().size(), 1u);
    EXPECT_FLOAT_EQ(m->Plugin().GetParameter(0), 0.75f);
}

// A missing plug-in leaves its module silent with a message naming it and where it was looked
// for; a name that is not a bare file name says so.
TEST_F(VstPluginProject, MissingPluginsAreNamedWithWhereTheyWereLookedFor) {
    const struct {
        const char* plugin;
        std::vector<std::string> shown;
    } kCases[] = {
        {"nowhere.so", {"VST Plugin \"nowhere.so\" not found. Looked in the project's files, " + plugin_dir()}},
        {"../nowhere.so", {"VST Plugin \"../nowhere.so\" was not looked up: a project names a plug-in by its bare"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.plugin);
        platform::clear_message_boxes();
        tl_test::LoadedProject project(Project(std::string(R"({ "plugin": ")") + c.plugin + R"(" })").c_str());
        Ctl_VST_Plugin* m = FindModule(project);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->IsPluginLoaded());
        const auto boxes = platform::recorded_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        for (const std::string& part : c.shown)
            EXPECT_NE(platform::utf16_to_utf8(boxes[0].text).find(part), std::string::npos)
                << platform::utf16_to_utf8(boxes[0].text);
    }
}

// A project made with a stereo build of a plug-in, loaded where the plug-in is a mono build
// (the pass-through test plug-in, one channel each way): the module keeps its plugs and lines,
// so the project's own channels stay two in and two out; the plug-in plays its channel and
// the plugs beyond it are silent.
TEST_F(VstPluginProject, PlugsWithLinesOutliveChannelsThePluginLacks) {
    tl_test::RunningProject running(R"({ "main": { "name": "Host", "inputs": ["L", "R"], "outputs": ["L", "R"],
      "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so", "inputs": 2, "outputs": 2 } } ],
      "lines": [ { "from": "io:L", "to": "fx:Signal in" }, { "from": "io:R", "to": "fx:Signal in 2" },
                 { "from": "fx:Signal Out", "to": "io:L" }, { "from": "fx:Signal Out 2", "to": "io:R" } ] } })");
    ASSERT_NE(running.root, nullptr);
    Ctl_VST_Plugin* m = FindModule(running.project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    auto* main = static_cast<ContainerMainContainer*>(running.project.model->FindMainContainer());
    EXPECT_EQ(main->CountAudioPlugs(0), 2);
    EXPECT_EQ(main->CountAudioPlugs(1), 2);
    EXPECT_EQ(CountPlugs(m, u"Signal in", 0), 2);
    EXPECT_EQ(CountPlugs(m, u"Signal Out", 1), 2);

    ASSERT_NE(running.host.in, nullptr);
    ASSERT_NE(running.host.out, nullptr);
    std::vector<float> left(64, 0.5f), right(64, 0.25f), out_left(64, 9.0f), out_right(64, 9.0f);
    float* ins[] = {left.data(), right.data()};
    float* outs[] = {out_left.data(), out_right.data()};
    for (int block = 0; block < 8; ++block) {
        running.host.in->TakeHostBuffers(ins, 2);
        running.host.out->TakeHostBuffers(outs, 2);
        running.master->ProcessBlock(64);
    }
    EXPECT_FLOAT_EQ(out_left[63], 0.5f);
    EXPECT_FLOAT_EQ(out_right[63], 0.0f);
}

// amsynth keeps its state in a text chunk and loads a preset on every program change. The
// chunk stored in a project comes back as stored (not overwritten by the program changes
// that put the program names back), and the plug-in, which reads its chunk as a C string,
// finds it ended.
TEST_F(VstPluginProject, AmsynthGetsItsStoredChunkBack) {
    if (!std::filesystem::exists("/usr/lib/vst/amsynth_vst.so")) GTEST_SKIP() << "amsynth is not installed";
    // Kept mapped to the end of the process, so that the leak checker can name what amsynth
    // itself never frees (tests/tools/lsan_suppressions.cpp).
    static void* const kept = ::dlopen("/usr/lib/vst/amsynth_vst.so", RTLD_NOW | RTLD_NODELETE);
    (void)kept;
    ::setenv("VST_PATH", "/usr/lib/vst", 1);
    HostedVstPlugin reference(nullptr);
    ASSERT_EQ(reference.Load(u"/usr/lib/vst/amsynth_vst.so"), 0);
    ASSERT_TRUE(reference.ProgramsAreChunks());
    const int parameter = 0;
    const float stored = reference.GetParameter(parameter) < 0.5f ? 0.875f : 0.125f;
    reference.SetParameter(parameter, stored);
    void* data = nullptr;
    const int size = reference.GetChunk(&data, false);
    ASSERT_GT(size, 0);
    nlohmann::json vst = {{"plugin", "amsynth_vst.so"}, {"chunks", true}, {"inputs", 0}, {"outputs", 2},
                          {"parameter_count", reference.GetNumParams()},
                          {"chunk", std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))}};
    for (int p = 0; p < reference.GetNumPrograms(); ++p)
        vst["program_names"].push_back(platform::utf16_to_utf8(reference.GetStoredProgramName(p)));
    const float factory = [&] {
        reference.SetProgram(0);
        return reference.GetParameter(parameter);
    }();
    reference.Unload();
    ASSERT_NE(factory, stored);

    const std::string json = R"({ "main": { "name": "Host", "outputs": ["L", "R"],
      "modules": [ { "id": "synth", "type": "VST Plugin", "vst": )" + vst.dump() + R"( } ],
      "lines": [ { "from": "synth:Signal Out", "to": "io:L" }, { "from": "synth:Signal Out 2", "to": "io:R" } ] } })";
    tl_test::LoadedProject project(json.c_str());
    Ctl_VST_Plugin* m = FindModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    EXPECT_NEAR(m->Plugin().GetParameter(parameter), stored, 1e-3f);
}

// amsynth keeps parameter values and reloads its own preset whenever a program is selected,
// also the one already current. The values a project gives its programs are what plays: the
// current program's after the load, with or without program names, the chunk flag or a
// current program; and each other program's when it is selected later.
TEST_F(VstPluginProject, AmsynthPlaysTheValuesTheProjectGivesItsPrograms) {
    if (!std::filesystem::exists("/usr/lib/vst/amsynth_vst.so")) GTEST_SKIP() << "amsynth is not installed";
    static void* const kept = ::dlopen("/usr/lib/vst/amsynth_vst.so", RTLD_NOW | RTLD_NODELETE);
    (void)kept;
    ::setenv("VST_PATH", "/usr/lib/vst", 1);
    constexpr int kPrograms = 3, kGiven = 5;
    auto given = [](int program, int k) { return 0.1f * static_cast<float>(k) + 0.05f * static_cast<float>(program) + 0.02f; };
    // Each program's values as amsynth takes them, and its own preset's.
    std::vector<std::vector<float>> expected(kPrograms), preset(kPrograms);
    {
        HostedVstPlugin reference(nullptr);
        ASSERT_EQ(reference.Load(u"/usr/lib/vst/amsynth_vst.so"), 0);
        ASSERT_GT(reference.GetNumPrograms(), kPrograms);
        for (int p = 0; p < kPrograms; ++p) {
            reference.SetProgram(p);
            for (int k = 0; k < kGiven; ++k) preset[p].push_back(reference.GetParameter(k));
            for (int k = 0; k < kGiven; ++k) reference.SetParameter(k, given(p, k));
            for (int k = 0; k < kGiven; ++k) expected[p].push_back(reference.GetParameter(k));
            ASSERT_GT(std::fabs(expected[p][1] - preset[p][1]), 0.01f) << "program " << p;
        }
        reference.Unload();
    }
    // Whether the module's plug-in holds `values` (amsynth reads a value back through its own
    // scale: a rounding step apart).
    auto holds = [&](Ctl_VST_Plugin* m, const std::vector<float>& values) {
        for (int k = 0; k < kGiven; ++k)
            if (std::fabs(m->Plugin().GetParameter(k) - values[static_cast<std::size_t>(k)]) > 1e-4f) return false;
        return true;
    };
    const struct {
        const char* what;
        int programs;  // programs given values
        const char* extra;  // further keys of the record
        int current;
    } cases[] = {
        {"values alone", 1, "", 0},
        {"with program names", 1, R"(, "program_names": ["Given 0"])", 0},
        {"chunk flag off", 1, R"(, "chunks": false)", 0},
        {"current program 1 of three", kPrograms, R"(, "current_program": 1)", 1},
        {"current program 2 of three, named", kPrograms,
         R"(, "current_program": 2, "program_names": ["Given 0", "Given 1", "Given 2"])", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> values;
        for (int p = 0; p < c.programs; ++p) {
            values.emplace_back();
            for (int k = 0; k < kGiven; ++k) values.back().push_back(given(p, k));
        }
        const std::string vst = R"({ "plugin": "amsynth_vst.so", "inputs": 0, "outputs": 2, "values": )" +
                                ValuesJson(values) + c.extra + "}";
        const std::string json = R"({ "main": { "name": "Host", "outputs": ["L", "R"],
          "modules": [ { "id": "synth", "type": "VST Plugin", "vst": )" + vst + R"( } ],
          "lines": [ { "from": "synth:Signal Out", "to": "io:L" }, { "from": "synth:Signal Out 2", "to": "io:R" } ] } })";
        tl_test::LoadedProject project(json.c_str());
        Ctl_VST_Plugin* m = FindModule(project);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->IsPluginLoaded());
        EXPECT_EQ(m->GetCurrentProgram(), c.current);
        EXPECT_TRUE(holds(m, expected[static_cast<std::size_t>(c.current)]));
        // Every program given values has them when selected, the current one again too.
        for (int p = c.programs - 1; p >= 0; --p) {
            m->SetCurrentProgram(p);
            EXPECT_TRUE(holds(m, expected[static_cast<std::size_t>(p)])) << "program " << p;
        }
        // A program the project gave nothing keeps amsynth's own preset.
        if (c.programs < kPrograms) {
            m->SetCurrentProgram(c.programs);
            EXPECT_TRUE(holds(m, preset[static_cast<std::size_t>(c.programs)]));
        }
    }
}

}  // namespace
