// A hosted plug-in whose code takes its host down as it loads (a crash, an abort, exit(0), a
// hang): check names it with what happened and still accepts the description (the tools stand,
// and the project can be made), and dump of a project that hosts it says what happened and
// exits with its own code, instead of dying with the plug-in, hanging, or printing nothing.
// The same holds for a plug-in the project carries (an embedded file), which the tools load as
// they load one found in the VST folders: dump shows the state it loads with, and the bundle's
// load check makes a plug-in hosting one that crashes unchecked.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "tools/common/ExitCodes.h"

#ifdef TL_PROJECT_TOOL

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exit_code = -1;  // -1: ended by a signal
    std::string out, errors;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The `command` line, the test plug-ins its VST folder.
ToolRun RunCommand(const std::string& command) {
    const char* dir = std::getenv("TL_BINARY_DIR");
    const std::string plugins = std::string(dir != nullptr ? dir : ".") + "/test-plugins";
    const fs::path out = fs::path(tl_test::ProcessTempDir()) / "load-failure-out.txt";
    const fs::path errors = fs::path(tl_test::ProcessTempDir()) / "load-failure-errors.txt";
    const int status = std::system(
        ("VST_PATH='" + plugins + "' " + command + " >'" + out.string() + "' 2>'" + errors.string() + "'").c_str());
    ToolRun r;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = Slurp(out);
    r.errors = Slurp(errors);
    return r;
}

// The project tool with `arguments`.
ToolRun ProjectTool(const std::string& arguments) {
    return RunCommand(std::string("'") + TL_PROJECT_TOOL + "' " + arguments);
}

struct LoadFailure {
    const char* way;
    const char* happened;  // as check and dump say it
    bool dumped;           // a hang is looked at by check only (dump waits two minutes)
};

// Check of a description hosting the plug-in that fails `c.way`, then (when `c.dumped`) build
// and dump of its project.
void CheckAndDump(const LoadFailure& c) {
    SCOPED_TRACE(c.way);
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "load-failure";
    fs::create_directories(folder);
    const std::string plugin = std::string("tl_test_load_") + c.way + ".so";
    const fs::path description = folder / (std::string(c.way) + ".json");
    std::ofstream(description) << R"({ "main": { "inputs": ["In"], "outputs": ["Out"], "modules": [
        { "id": "fx", "type": "VST Plugin", "vst": { "plugin": ")" + plugin + R"(" } } ] } })";
    const ToolRun check = ProjectTool("check '" + description.string() + "'");
    EXPECT_EQ(check.exit_code, 0) << check.errors;
    EXPECT_NE(check.errors.find("main.modules[0].vst.plugin: module \"fx\": the hosted plug-in \"" + plugin + "\" " +
                                c.happened),
              std::string::npos)
        << check.errors;
    EXPECT_NE(check.out.find("description is valid (1 warning)"), std::string::npos) << check.out;
    if (!c.dumped) return;
    const fs::path project = folder / (std::string(c.way) + ".tlp");
    const ToolRun build = ProjectTool("build '" + description.string() + "' -o '" + project.string() + "'");
    ASSERT_EQ(build.exit_code, 0) << build.errors;
    const ToolRun dump = ProjectTool("dump '" + project.string() + "'");
    EXPECT_EQ(dump.exit_code, tool_exit::kHostedPluginFailed) << dump.errors;
    EXPECT_NE(dump.errors.find(project.string() + ": loading the project " + c.happened), std::string::npos)
        << dump.errors;
    EXPECT_TRUE(dump.out.empty()) << dump.out;
}

TEST(HostedPluginLoadFailure, CheckNamesThePluginAndWhatHappenedAndDumpSaysItWithItsCode) {
    const LoadFailure cases[] = {
        {"crash", "crashed (signal 11, SIGSEGV)", true},
        {"abort", "aborted (signal 6, SIGABRT)", true},
        // The sanitizers' leak check may change the status a plug-in's exit(0) ends with.
        {"exit", "ended the process (exit status ", true},
    };
    for (const LoadFailure& c : cases) CheckAndDump(c);
}

// A description that embeds `file` (of the test plug-ins) under a name found nowhere else:
// check, dump of its project and the bundle tool each load it (from a copy in their child
// process), and the scratch copies go.
TEST(HostedPluginEmbedded, TheToolsLoadAnEmbeddedPluginAndTellOfOneThatCrashes) {
    const char* dir = std::getenv("TL_BINARY_DIR");
    const std::string plugins = std::string(dir != nullptr ? dir : ".") + "/test-plugins";
    const struct {
        const char* file;
        bool crashes;
    } cases[] = {{"tl_test_synth.so", false}, {"tl_test_load_crash.so", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "embedded-plugin";
        const fs::path tmp = folder / "tmp";
        fs::remove_all(folder);
        fs::create_directories(tmp);
        const fs::path description = folder / "embeds.json";
        std::ofstream(description) << R"({ "embedded_files": [{ "name": "tl_embedded_only.so", "path": ")" + plugins +
                                          "/" + c.file + R"(" }],
            "main": { "inputs": ["In"], "outputs": ["Out"], "modules": [
              { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_embedded_only.so" } } ] } })";
        const ToolRun check = ProjectTool("check '" + description.string() + "'");
        EXPECT_EQ(check.exit_code, 0) << check.errors;
        EXPECT_EQ(check.errors.find("crashed (signal 11, SIGSEGV)") != std::string::npos, c.crashes) << check.errors;

        const fs::path project = folder / "embeds.tlp";
        const ToolRun build = ProjectTool("build '" + description.string() + "' -o '" + project.string() + "'");
        ASSERT_EQ(build.exit_code, 0) << build.errors;
        std::optional<tl_test::ScopedEnv> scratch(std::in_place, "TMPDIR", tmp.string());
        const ToolRun dump = ProjectTool("dump '" + project.string() + "'");
        EXPECT_EQ(dump.exit_code, c.crashes ? int{tool_exit::kHostedPluginFailed} : 0) << dump.errors;
        EXPECT_EQ(dump.out.find("\"loaded\": true") != std::string::npos, !c.crashes) << dump.out;
        EXPECT_EQ(dump.errors.find("not found"), std::string::npos) << dump.errors;
#ifdef TL_BUNDLE_TOOL
        const fs::path bundled = folder / "embeds.so";
        // The bundle's load check of a project (a description's plug-ins are looked at as check
        // does).
        const ToolRun bundle = RunCommand(std::string("'") + TL_BUNDLE_TOOL + "' '" + project.string() + "' -o '" +
                                          bundled.string() + "'");
        EXPECT_EQ(bundle.exit_code, 0) << bundle.errors;
        EXPECT_EQ(bundle.errors.find("the plug-in is made unchecked") != std::string::npos, c.crashes)
            << bundle.errors;
        EXPECT_EQ(bundle.errors.find("not found"), std::string::npos) << bundle.errors;
#endif
        scratch.reset();
        EXPECT_TRUE(fs::is_empty(tmp)) << "a scratch copy was left in " << tmp;
    }
}

// The hang waits out the 20 s a plug-in has to load: a suite of its own, so that a parallel
// ctest runs it beside the others.
TEST(HostedPluginLoadHang, CheckNamesAPluginThatGivesNoAnswer) {
    CheckAndDump({"hang", "gave no answer in 20 s", false});
}

}  // namespace

#endif
