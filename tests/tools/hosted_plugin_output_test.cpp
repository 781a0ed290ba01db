// A hosted plug-in that prints to standard output (tl_test_chatty, as it loads, names its
// parameters and closes) never reaches the tools' answers there: `tessaloom-host info` loads it
// in its own process and `tessaloom-project check`, `build` and `dump` in a child, and each
// answer on standard output stays what a script reads (the JSON parses, check's and build's
// one line), while the plug-in's lines come out on standard error.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "support/TempDir.h"

#if defined(TL_PROJECT_TOOL) && defined(TL_HOST_TOOL)

namespace {

namespace fs = std::filesystem;

std::string SlurpOutput(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ChattyPluginFolder() {
    const char* dir = std::getenv("TL_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/test-plugins";
}

struct ToolAnswer {
    int exit_code = -1;
    std::string out, errors;
};

// `command` with the test plug-ins for its VST folder; its standard output and error kept.
ToolAnswer RunWithPlugins(const std::string& command) {
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "hosted-output";
    fs::create_directories(folder);
    const fs::path out = folder / "out.txt", errors = folder / "errors.txt";
    const int status = std::system(("VST_PATH='" + ChattyPluginFolder() + "' " + command + " >'" + out.string() + "' 2>'" +
                                    errors.string() + "'")
                                       .c_str());
    ToolAnswer r;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = SlurpOutput(out);
    r.errors = SlurpOutput(errors);
    return r;
}

TEST(HostedPluginOutput, WhatAHostedPluginPrintsGoesToStandardErrorAndTheAnswerStaysWhole) {
    const fs::path folder = fs::path(tl_test::ProcessTempDir()) / "hosted-output";
    fs::create_directories(folder);
    const fs::path description = folder / "chatty.json", project = folder / "chatty.tlp";
    std::ofstream(description) << R"({ "main": { "inputs": ["In"], "outputs": ["Out"], "modules": [
        { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_chatty.so", "values": [[0.25]] } } ],
        "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
    const std::string project_tool = std::string("'") + TL_PROJECT_TOOL + "' ";

    const ToolAnswer info = RunWithPlugins(std::string("'") + TL_HOST_TOOL + "' info '" + ChattyPluginFolder() + "/tl_test_chatty.so'");
    ASSERT_EQ(info.exit_code, 0) << info.errors;
    EXPECT_EQ(info.out.find("chatty:"), std::string::npos) << info.out;
    EXPECT_TRUE(nlohmann::json::accept(info.out)) << info.out;
    // Printed through stdio and straight to the file, as it loads and as it closes.
    for (const char* said : {"chatty: hello from the plug-in being loaded", "chatty: hello, unbuffered",
                             "chatty: naming parameter 0", "chatty: goodbye\n", "chatty: goodbye, unbuffered"})
        EXPECT_NE(info.errors.find(said), std::string::npos) << said << "\n" << info.errors;

    const ToolAnswer check = RunWithPlugins(project_tool + "check '" + description.string() + "'");
    ASSERT_EQ(check.exit_code, 0) << check.errors;
    EXPECT_EQ(check.out, description.string() + ": description is valid\n");
    EXPECT_NE(check.errors.find("chatty: hello"), std::string::npos) << check.errors;

    const ToolAnswer build = RunWithPlugins(project_tool + "build '" + description.string() + "' -o '" + project.string() + "'");
    ASSERT_EQ(build.exit_code, 0) << build.errors;
    EXPECT_EQ(build.out.find("chatty:"), std::string::npos) << build.out;

    const ToolAnswer dump = RunWithPlugins(project_tool + "dump '" + project.string() + "'");
    ASSERT_EQ(dump.exit_code, 0) << dump.errors;
    EXPECT_EQ(dump.out.find("chatty:"), std::string::npos) << dump.out;
    EXPECT_TRUE(nlohmann::json::accept(dump.out)) << dump.out;
    EXPECT_NE(dump.errors.find("chatty: hello"), std::string::npos) << dump.errors;
}

}  // namespace

#endif
