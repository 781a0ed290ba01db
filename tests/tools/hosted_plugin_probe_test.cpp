// A hosted plug-in's state as a description gives it: the values of the programs given apply
// by parameter index whatever else the description leaves out, the rest stays the plug-in's
// own, and what the plug-in has no place for is reported by check and build (naming the
// plug-in and the counts) and, for a project made without the plug-in at hand, by the module
// when the project loads. The dump shows the state the module holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/vst-plugins/TestPassThroughProbe.h"
#include "document/CContainer.h"
#include "document/Ctl_VST_Plugin.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "registry/ModuleFactory.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "tools/loaded_project.h"
#include "tools/tessaloom-project/DescriptionFile.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"
#include "tools/tessaloom-project/ProjectDumper.h"

namespace {

namespace fs = std::filesystem;

std::string TestPlugins() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins";
}

// A project whose main container holds one "VST Plugin" module with `vst` as its "vst" object.
std::string HostingProject(const std::string& vst, const std::string& settings = "") {
    return "{ " + settings + R"( "main": { "inputs": ["In"], "outputs": ["Out"],
      "modules": [ { "id": "fx", "type": "VST Plugin", "vst": )" +
           vst + " } ] } }";
}

Ctl_VST_Plugin* HostedModule(tl_test::LoadedProject& project) {
    if (project.model == nullptr) return nullptr;
    auto* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    for (CUG* m : main->ChildModules())
        if (auto* vst = dynamic_cast<Ctl_VST_Plugin*>(m)) return vst;
    return nullptr;
}

// Every program's values and names (the current program is kept).
struct HostedValues {
    std::vector<std::vector<float>> values;
    std::vector<std::u16string> names;
};
HostedValues ReadBack(Ctl_VST_Plugin& m) {
    HostedValues out;
    HostedVstPlugin& plugin = m.Plugin();
    const int current = plugin.GetProgram();
    for (int p = 0; p < plugin.GetNumPrograms(); ++p) {
        plugin.SetProgram(p);
        std::vector<float> row;
        for (int k = 0; k < plugin.GetNumParams(); ++k) row.push_back(plugin.GetParameter(k));
        out.values.push_back(row);
        out.names.push_back(m.GetProgramName(p));
    }
    plugin.SetProgram(current);
    return out;
}

// The pass-through plug-in's own state: program p's parameter i is (4 p + i) / 64.
float Factory(int program, int parameter) {
    return static_cast<float>(program * kPassThroughParams + parameter) / 64.0f;
}

// Program `p` of the pass-through plug-in holds the values `given` gives it, by parameter
// index, and its own for the rest.
void ExpectProgramValues(const HostedValues& got, int p, const std::vector<std::vector<float>>& given) {
    for (int k = 0; k < kPassThroughParams; ++k) {
        float want = Factory(p, k);
        if (static_cast<std::size_t>(p) < given.size() && static_cast<std::size_t>(k) < given[p].size())
            want = given[p][k];
        EXPECT_FLOAT_EQ(got.values[p][k], want) << "program " << p << ", parameter " << k;
    }
}

std::vector<std::string> Warnings(const std::string& json) {
    const fs::path path = fs::path(tl_test::ProcessTempDir()) / "hosted.json";
    const DescriptionFile d(path.string(), json, ModuleFactory::Instance());
    return d.Check();
}

bool Has(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += t + "\n";
    return all;
}

// The load raised no message box (want == nullptr) or exactly the one given; the record is
// cleared for the next case.
void ExpectTheLoadMessage(const char16_t* want) {
    const auto boxes = platform::recorded_message_boxes();
    if (want == nullptr) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, want);
    }
    platform::clear_message_boxes();
}

class HostedStateDescription : public ::testing::Test {
protected:
    void SetUp() override {
        vst_path_.emplace("VST_PATH", TestPlugins());
        platform::clear_message_boxes();
    }
    void TearDown() override {
        vst_path_.reset();
        platform::clear_message_boxes();
    }
    // The plug-in out of reach (while a project is built without it).
    void PluginsMissing() {
        const fs::path empty = fs::path(tl_test::ProcessTempDir()) / "hosted-state-no-plugins";
        fs::create_directories(empty);
        vst_path_.reset();
        vst_path_.emplace("VST_PATH", empty.string());
    }
    void PluginsBack() {
        vst_path_.reset();
        vst_path_.emplace("VST_PATH", TestPlugins());
    }

private:
    std::optional<tl_test::ScopedEnv> vst_path_;
};

// The description's values land by program and parameter index, whether it names the programs
// and counts the parameters or not; what it does not give stays the plug-in's. What the
// plug-in has no place for (a ninth program, a fifth and sixth value) is reported at check,
// naming the plug-in and both counts; the rest still applies.
TEST_F(HostedStateDescription, ValuesApplyByIndexAndWhatFindsNoPlaceIsReported) {
    struct Case {
        const char* what;
        std::string vst;
        std::vector<std::vector<float>> given;  // what lands: program, parameter (index 0 on)
        std::vector<std::u16string> names;      // the names given, program 0 on
        std::vector<std::string> warnings;      // parts of the check's warnings; none when empty
        const char16_t* load_message = nullptr;  // what the module says when the project loads
    } cases[] = {
        {"values without program names or parameter count",
         R"({ "plugin": "tl_test_passthru.so", "values": [[0.875, 0.75]] })",
         {{0.875f, 0.75f}},
         {},
         {}},
        {"values of the second program only, a parameter count that is too small",
         R"({ "plugin": "tl_test_passthru.so", "parameter_count": 1,
              "values": [[], [0.125, 0.25, 0.375]], "program_names": ["First"] })",
         {{}, {0.125f, 0.25f, 0.375f}},
         {u"First"},
         {}},
        {"more programs and parameters than the plug-in has",
         R"({ "plugin": "tl_test_passthru.so",
              "values": [[0.5, 0.5, 0.5, 0.5, 0.5, 0.5], [], [], [], [], [], [], [0.25], [0.125]] })",
         {{0.5f, 0.5f, 0.5f, 0.5f}, {}, {}, {}, {}, {}, {}, {0.25f}},
         {},
         {"main.modules[0].vst: module \"fx\": the hosted plug-in \"tl_test_passthru.so\" has 8 programs of 4 "
          "parameters; \"values\" gives 9 programs: the values past program 8 are not applied",
          "\"tl_test_passthru.so\" has 8 programs of 4 parameters; \"values\" gives up to 6 values a program: the "
          "values past parameter 4 are not applied"}},
        {"values outside 0 to 1, written as the nearer end, one no float holds among them",
         R"({ "plugin": "tl_test_passthru.so", "values": [[7, -3, 1e30, -1e39]] })",
         {{1.0f, 0.0f, 1.0f, 0.0f}},
         {},
         {"main.modules[0].vst.values[0][0]: module \"fx\": 7 is outside 0 to 1, the range of a VST parameter; it is "
          "written as 1",
          "main.modules[0].vst.values[0][1]: module \"fx\": -3 is outside 0 to 1",
          "main.modules[0].vst.values[0][2]: module \"fx\": 1e+30 is outside 0 to 1",
          "main.modules[0].vst.values[0][3]: module \"fx\": -3.40282e+38 is outside 0 to 1"}},
        {"values past the parameters and programs, outside 0 to 1 too: told once, as not applied",
         R"({ "plugin": "tl_test_passthru.so",
              "values": [[0.5, 0.5, 0.5, 0.5, 7], [], [], [], [], [], [], [], [-2]] })",
         {{0.5f, 0.5f, 0.5f, 0.5f}},
         {},
         {"\"values\" gives 9 programs: the values past program 8 are not applied",
          "\"values\" gives up to 5 values a program: the values past parameter 4 are not applied"}},
        {"a chunk for a plug-in that keeps values",
         R"({ "plugin": "tl_test_passthru.so", "chunks": true, "chunk": "bytes" })",
         {},
         {},
         {"\"tl_test_passthru.so\" keeps parameter values; \"chunks\" gives a chunk: it is not applied"},
         u"VST Plugin \"tl_test_passthru.so\": the project holds its state as a chunk; the plug-in keeps parameter "
         u"values: the state is not applied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json = HostingProject(c.vst);
        const std::vector<std::string> warnings = Warnings(json);
        EXPECT_EQ(warnings.size(), c.warnings.size()) << Joined(warnings);
        for (const std::string& part : c.warnings) EXPECT_TRUE(Has(warnings, part)) << part << "\n" << Joined(warnings);

        tl_test::LoadedProject project(json.c_str());
        Ctl_VST_Plugin* m = HostedModule(project);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->IsPluginLoaded());
        const HostedValues got = ReadBack(*m);
        ASSERT_EQ(got.values.size(), static_cast<std::size_t>(kPassThroughPrograms));
        for (int p = 0; p < kPassThroughPrograms; ++p) {
            ExpectProgramValues(got, p, c.given);
            const std::u16string name = static_cast<std::size_t>(p) < c.names.size()
                                            ? c.names[p]
                                            : platform::utf8_to_utf16("Program " + std::to_string(p));
            EXPECT_EQ(got.names[p], name) << p;
        }
        // A project made for the plug-in at hand loads without a word, unless its state is of
        // the other kind.
        ExpectTheLoadMessage(c.load_message);
    }
}

// What check says of a hosted plug-in whose state or file cannot apply: values beside a chunk
// (the chunk alone is the state), and a file found where plug-ins are looked for that the
// loader refuses (no shared object, a Windows DLL, a build for another machine, embedded or in
// a VST folder), with the loader's reason; the module would be silent.
TEST_F(HostedStateDescription, WhatCannotApplyIsWarnedOfWithTheReason) {
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "hosted-state-refused";
    fs::create_directories(folder);
    std::ofstream(folder / "tl_text_file.so") << "This is a text file, not a plug-in.\n";
    std::ofstream(folder / "tl_windows.so", std::ios::binary) << std::string("MZ") + std::string(62, '\0');
    {
        // The header of a 64-bit little-endian shared object for AArch64 (machine 183).
        std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(9, '\0');
        elf += std::string("\x03\x00\xb7\x00\x01\x00\x00\x00", 8);
        elf.resize(64, '\0');
        std::ofstream(folder / "tl_aarch64.so", std::ios::binary) << elf;
    }
    // A shared object that is no plug-in (it exports no entry point).
    fs::copy_file("/lib/x86_64-linux-gnu/libm.so.6", folder / "tl_no_entry.so", fs::copy_options::overwrite_existing);
    const tl_test::ScopedEnv path("VST_PATH", folder.string());
    const std::string embedded_text = (folder / "tl_text_file.so").string();
    const struct {
        const char* what;
        std::string json;
        std::string warning;  // a part of the one warning
    } cases[] = {
        {"values and chunks without a chunk",
         HostingProject(R"({ "plugin": "tl_text_file.so", "chunks": true, "values": [[0.25]] })"),
         "main.modules[0].vst.values: module \"fx\": \"chunks\": true keeps the state as a chunk, and no \"chunk\" "
         "is given: the values are not applied and the hosted plug-in's own presets play"},
        {"a text file", HostingProject(R"({ "plugin": "tl_text_file.so" })"),
         "main.modules[0].vst.plugin: module \"fx\": the hosted plug-in " + embedded_text +
             " is not a shared object (not an ELF file), so the module will be silent"},
        {"a Windows DLL", HostingProject(R"({ "plugin": "tl_windows.so" })"), "is a Windows DLL"},
        {"a build for AArch64", HostingProject(R"({ "plugin": "tl_aarch64.so" })"),
         "is built for another architecture (AArch64"},
        {"no entry point", HostingProject(R"({ "plugin": "tl_no_entry.so" })"),
         "the hosted plug-in \"tl_no_entry.so\" cannot be loaded (Plugin Entrypoint call failed (it exports neither "
         "VSTPluginMain nor main: not a VST 2 plug-in)), so the module will be silent"},
        {"an embedded text file",
         R"({ "embedded_files": [ { "name": "tl_embedded_text.so", "path": ")" + embedded_text + R"(" } ],)" +
             HostingProject(R"({ "plugin": "tl_embedded_text.so" })").substr(1),
         "the hosted plug-in \"tl_embedded_text.so\" (embedded in the project) is not a shared object (not an ELF "
         "file), so the module will be silent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> warnings = Warnings(c.json);
        // (The first case's plug-in is refused as well.)
        ASSERT_FALSE(warnings.empty());
        EXPECT_TRUE(Has(warnings, c.warning)) << c.warning << "\n" << Joined(warnings);
        EXPECT_TRUE(Has(warnings, "the module will be silent")) << Joined(warnings);
        for (const char* garbled : {".).", ". (", ".;"}) EXPECT_FALSE(Has(warnings, garbled)) << Joined(warnings);
        // One sentence that names the file once, not the loader's message quoted after a colon.
        for (const std::string& w : warnings) {
            if (w.find("the module will be silent") == std::string::npos) continue;
            EXPECT_EQ(w.find("Can't"), std::string::npos) << w;
            for (const char* file : {"tl_text_file.so", "tl_windows.so", "tl_aarch64.so", "tl_no_entry.so",
                                     "tl_embedded_text.so"})
                EXPECT_EQ(w.find(file), w.rfind(file)) << w;
        }
    }
}

// A plug-in that keeps its state as a chunk takes described values one by one, by program and
// parameter index; its chunk, written when the project is stored, then holds them.
TEST_F(HostedStateDescription, APluginThatKeepsAChunkTakesTheValues) {
    const std::string json =
        HostingProject(R"({ "plugin": "tl_test_synth.so", "values": [[0.125], [], [0.75, 0.625]] })");
    EXPECT_TRUE(Warnings(json).empty()) << Joined(Warnings(json));
    tl_test::LoadedProject project(json.c_str());
    Ctl_VST_Plugin* m = HostedModule(project);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsPluginLoaded());
    ASSERT_TRUE(m->Plugin().ProgramsAreChunks());
    const HostedValues got = ReadBack(*m);
    // The synth's own programs: "Init" (0.5, 0.5), "Bright" (1, 0.5), "Soft" (0.25, 0.5).
    const std::vector<std::vector<float>> want = {{0.125f, 0.5f}, {1.0f, 0.5f}, {0.75f, 0.625f}};
    EXPECT_EQ(got.values, want);
    EXPECT_EQ(got.names, (std::vector<std::u16string>{u"Init", u"Bright", u"Soft"}));
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

// A project built where the plug-in was not at hand carries the state as the description gives
// it; where the plug-in is, the module applies what fits it and names what does not.
TEST_F(HostedStateDescription, AProjectBuiltWithoutThePluginAppliesWhatFitsAndSaysWhatDoesNot) {
    struct Case {
        const char* what;
        const char* vst;
        std::vector<std::vector<float>> given;
        const char16_t* message;  // the load's message; null: none
    } cases[] = {
        {"one program's values, no names",
         R"({ "plugin": "tl_test_passthru.so", "values": [[0.875, 0.75]] })",
         {{0.875f, 0.75f}},
         nullptr},
        {"more programs and values than the plug-in has",
         R"({ "plugin": "tl_test_passthru.so",
              "values": [[0.5, 0.5, 0.5, 0.5, 0.5, 0.5], [], [], [], [], [], [], [0.25], [0.125]] })",
         {{0.5f, 0.5f, 0.5f, 0.5f}, {}, {}, {}, {}, {}, {}, {0.25f}},
         u"VST Plugin \"tl_test_passthru.so\": the project holds 9 programs of 6 parameter values; the plug-in has 8 "
         u"programs of 4 parameters: the values past those are not applied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginsMissing();
        std::vector<uint8_t> bytes = tl_test::CompileDescription(HostingProject(c.vst).c_str());
        PluginsBack();
        platform::clear_message_boxes();
        tl_test::LoadedProject project(std::move(bytes));
        Ctl_VST_Plugin* m = HostedModule(project);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->IsPluginLoaded());
        const HostedValues got = ReadBack(*m);
        ASSERT_EQ(got.values.size(), static_cast<std::size_t>(kPassThroughPrograms));
        for (int p = 0; p < kPassThroughPrograms; ++p) {
            ExpectProgramValues(got, p, c.given);
            // Programs the description does not name keep the plug-in's names.
            EXPECT_EQ(got.names[p], platform::utf8_to_utf16("Program " + std::to_string(p)));
        }
        ExpectTheLoadMessage(c.message);
    }
}

// A hosted plug-in that ends the process it is loaded into leaves check and build standing:
// they go on as they do without the plug-in, and the module applies what fits when the
// project loads where the plug-in behaves.
TEST_F(HostedStateDescription, APluginThatCrashesWhenLookedAtLeavesTheToolStanding) {
    // A name no other test looks up: each plug-in is looked at once a process.
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "hosted-state-crashing";
    fs::create_directories(folder);
    fs::copy_file(TestPlugins() + "/tl_test_passthru.so", folder / "tl_test_crashing.so",
                  fs::copy_options::overwrite_existing);
    tl_test::ScopedEnv path("VST_PATH", folder.string());
    const std::string json = HostingProject(R"({ "plugin": "tl_test_crashing.so", "values": [[0.875, 0.75]] })");
    std::vector<uint8_t> bytes;
    {
        tl_test::ScopedEnv crash("TL_TEST_PLUGIN_CRASH_ON_LOAD", "1");
        (void)Warnings(json);
        bytes = tl_test::CompileDescription(json.c_str());
    }
    ASSERT_FALSE(bytes.empty());
    tl_test::LoadedProject project(bytes);
    Ctl_VST_Plugin* m = HostedModule(project);
    ASSERT_NE(m, nullptr);
    const HostedValues got = ReadBack(*m);
    ASSERT_FALSE(got.values.empty());
    ASSERT_GE(got.values[0].size(), 2u);
    EXPECT_FLOAT_EQ(got.values[0][0], 0.875f);
    EXPECT_FLOAT_EQ(got.values[0][1], 0.75f);
    platform::clear_message_boxes();
}

#ifdef TL_PROJECT_TOOL
// The children of process `pid` (none when it has none or is gone).
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; in >> child;) children.push_back(child);
    return children;
}

// A check interrupted while the embedded plug-in it looks at hangs: the tool ends by its
// signal, the child looking at the plug-in with it, and the plug-in's scratch copy goes.
TEST_F(HostedStateDescription, AnInterruptedCheckEndsTheLookAndLeavesNoScratchCopy) {
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "hosted-state-hanging";
    const fs::path tmp = folder / "tmp";
    fs::remove_all(folder);
    fs::create_directories(tmp);
    fs::copy_file(TestPlugins() + "/tl_test_passthru.so", folder / "hanging.so");
    std::ofstream(folder / "hangs.json") << R"({ "embedded_files": [{ "name": "tl_test_hanging.so", "path": "hanging.so" }],
        "main": { "inputs": ["In"], "outputs": ["Out"], "modules": [
          { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_hanging.so" } } ] } })";
    const std::string description = (folder / "hangs.json").string();
    const pid_t tool = ::fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::setenv("TL_TEST_PLUGIN_HANG_ON_LOAD", "1", 1);
        ::execl(TL_PROJECT_TOOL, TL_PROJECT_TOOL, "check", description.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until the look at the plug-in starts (the tool has no other child), unless the tool ends
    // first.
    std::vector<pid_t> looking;
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 6000 && looking.empty() && ended == 0; ++i) {
        looking = ChildrenOf(tool);
        if (looking.empty()) ::usleep(10000);
        ended = ::waitpid(tool, &status, WNOHANG);
    }
    if (ended == 0) {
        ::kill(tool, SIGTERM);
        ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    }
    ASSERT_EQ(looking.size(), 1u) << "the tool never looked at the plug-in";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const bool gone = ::kill(looking[0], 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(gone) << "the child looking at the plug-in outlived the tool";
    if (!gone) ::kill(looking[0], SIGKILL);
    EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
}
#endif

#if defined(TL_BUNDLE_TOOL) && defined(TL_RUNTIME_SO)
// A project file whose hosted plug-in ends the process it is loaded into: the bundle tool's
// check of the project (the plug-in's own loader, which loads the hosted plug-ins) leaves the
// tool standing. The plug-in is made, with a warning that the check did not finish, and the
// folder holds nothing else.
TEST_F(HostedStateDescription, ABundledProjectWhoseHostedPluginCrashesIsMadeWithAWarning) {
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "hosted-state-bundle";
    const fs::path errors = fs::path(tl_test::ProcessTempDir()) / "hosted-state-bundle-errors.txt";
    fs::remove_all(folder);
    fs::create_directories(folder);
    tl_test::WriteFileBytes(folder / "p.tlp",
                            tl_test::CompileDescription(HostingProject(R"({ "plugin": "tl_test_passthru.so" })").c_str()));
    const std::string command = "TL_TEST_PLUGIN_CRASH_ON_LOAD=1 VST_PATH='" + TestPlugins() + "' '" TL_BUNDLE_TOOL "' '" +
                                (folder / "p.tlp").string() + "' -o '" + (folder / "p.so").string() +
                                "' --runtime '" TL_RUNTIME_SO "' >/dev/null 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
    EXPECT_NE(said.find("the plug-in is made unchecked"), std::string::npos) << said;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"p.so", "p.tlp"}));
}
#endif

// The dump shows the hosted state the project carries, as the module holds it.
TEST_F(HostedStateDescription, DumpShowsTheHostedState) {
    const std::string json =
        HostingProject(R"({ "plugin": "tl_test_passthru.so", "values": [[0.875, 0.75]], "program_names": ["Mine"] })");
    const std::vector<uint8_t> bytes = tl_test::CompileDescription(json.c_str());
    const nlohmann::json dump = nlohmann::json::parse(DumpProject(ProjectBytes{bytes, false}));
    const nlohmann::json* vst = nullptr;
    for (const auto& main : dump["root"]["modules"]) {
        if (!main.contains("modules")) continue;
        for (const auto& m : main["modules"])
            if (m.contains("vst")) vst = &m["vst"];
    }
    ASSERT_NE(vst, nullptr) << dump.dump(2);
    EXPECT_EQ((*vst)["plugin"], "tl_test_passthru.so");
    EXPECT_EQ((*vst)["loaded"], true);
    EXPECT_EQ((*vst)["program_names"].size(), static_cast<std::size_t>(kPassThroughPrograms));
    EXPECT_EQ((*vst)["program_names"][0], "Mine");
    EXPECT_EQ((*vst)["program_names"][1], "Program 1");
    ASSERT_EQ((*vst)["values"].size(), static_cast<std::size_t>(kPassThroughPrograms));
    EXPECT_FLOAT_EQ((*vst)["values"][0][0].get<float>(), 0.875f);
    EXPECT_FLOAT_EQ((*vst)["values"][0][1].get<float>(), 0.75f);
    EXPECT_FLOAT_EQ((*vst)["values"][0][2].get<float>(), Factory(0, 2));
    EXPECT_FLOAT_EQ((*vst)["values"][1][0].get<float>(), Factory(1, 0));
}

}  // namespace
