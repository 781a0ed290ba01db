// A hosted plug-in is driven only from the threads the host drives our editor from: the
// editor of a project hosting the thread-recording test plug-in is opened by the host tool
// under Xvfb, which calls effEditIdle from its own thread every 25 ms for a second while our
// idle timer runs and the plug-in plays on the tool's audio thread, moving one of its
// parameters from inside its processing; the test plug-in counts each of its editor calls
// (open, close, idle, size, effIdle) and each request for a parameter's texts (display,
// label, name: the panel's table and program selector follow the moved value) on the thread
// that made it (the tool's) and on any other. Skipped without Xvfb.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

namespace {

namespace fs = std::filesystem;

TEST(HostedEditorThreadsOnX, EveryHostedEditorCallRunsOnTheHostsThread) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-editor-threads";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string project = R"({ "settings": { "unique_id": "TLet", "panel": { "width": 300, "height": 200 } },
        "main": { "name": "Editor Threads", "inputs": ["In"], "outputs": ["Out"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_editor_threads.so" } } ],
        "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
    const fs::path json = dir / "project.json";
    tl_test::WriteFileBytes(json, std::vector<uint8_t>(project.begin(), project.end()));
    ASSERT_EQ(tl_test::RunCommand(std::string(TL_BUNDLE_TOOL) + " " + json.string() + " -o " +
                                  (dir / "p.so").string() + " --runtime " + TL_RUNTIME_SO),
              0);
    const char* binary_dir = std::getenv("TL_BINARY_DIR");
    const fs::path log = dir / "calls.txt";
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 HOME=" + dir.string() + " TL_EDITOR_CALLS_LOG=" +
                                log.string() + " VST_PATH=" +
                                std::string(binary_dir != nullptr ? binary_dir : ".") + "/test-plugins DISPLAY=" +
                                x.Display() + " " + TL_HOST_TOOL + " editor " + (dir / "p.so").string() +
                                " --png " + (dir / "p.png").string() + " --seconds 1 --out " +
                                (dir / "p.wav").string();
    ASSERT_EQ(tl_test::RunCommand(command), 0) << command;

    // Each instance of the test plug-in the run made appends its counts; the editor's
    // instance is the one that was opened.
    std::ifstream in(log);
    ASSERT_TRUE(in.good()) << "the test plug-in wrote no record";
    std::map<std::string, std::pair<int, int>> calls;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        int home = 0, elsewhere = 0;
        if (!(fields >> kind >> home >> elsewhere)) continue;
        calls[kind].first += home;
        calls[kind].second += elsewhere;
    }
    ASSERT_EQ(calls["open"].first, 1);
    EXPECT_EQ(calls["close"].first, 1);
    // A second of the tool's idle calls: dozens of idle calls reach the plug-in.
    EXPECT_GT(calls["idle"].first, 10);
    EXPECT_GT(calls["fx_idle"].first, 10);
    EXPECT_GT(calls["rect"].first, 0);
    // The moved value's text is asked for, on the host's thread alone.
    EXPECT_GT(calls["display"].first, 0);
    for (const auto& [kind, counts] : calls) EXPECT_EQ(counts.second, 0) << kind << " calls on another thread";
    fs::remove_all(dir);
}

}  // namespace

#endif
