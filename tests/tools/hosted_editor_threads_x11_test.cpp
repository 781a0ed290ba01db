// A hosted plug-in is driven only from the threads the host drives our editor from: the
// editor of a project hosting the thread-recording test plug-in is opened by the host tool
// under Xvfb, which calls effEditIdle from its own thread every 25 ms for a second while our
// idle timer runs and the plug-in plays on the tool's audio thread, moving one of its
// parameters from inside its processing; the test plug-in counts each of its editor calls
// (open, close, idle, size, effIdle), each request for a parameter's texts (display, label,
// name: the panel's table and program selector follow the moved value), each program and
// chunk call and each parameter read and write on the thread that made it (the tool's), on
// the audio thread and on any other. Only parameter values may come on the audio thread.
//
// Programs and banks saved and loaded through the file dialog (a stand-in "zenity" of the
// test's on PATH answers at once) make their calls on the tool's thread as well: from the
// hosted module's menu, and from a panel list of the project's program commands (the
// project's programs hold the hosted plug-in's state), with the plug-in's programs as values
// and as chunks. Skipped without Xvfb.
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

struct thread_counts {
    int home = 0, elsewhere = 0, audio = 0;
};

// The counts of every instance of the test plug-in the run made, summed by call kind.
std::map<std::string, thread_counts> read_calls(const fs::path& log) {
    std::map<std::string, thread_counts> calls;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        thread_counts c;
        if (!(fields >> kind >> c.home >> c.elsewhere >> c.audio)) continue;
        calls[kind].home += c.home;
        calls[kind].elsewhere += c.elsewhere;
        calls[kind].audio += c.audio;
    }
    return calls;
}

// No call on a thread of ours; on the audio thread only parameter values.
void expect_host_threads_only(const std::map<std::string, thread_counts>& calls) {
    for (const auto& [kind, counts] : calls) {
        EXPECT_EQ(counts.elsewhere, 0) << kind << " calls on another thread";
        if (kind != "get_parameter" && kind != "set_parameter") {
            EXPECT_EQ(counts.audio, 0) << kind << " calls on the audio thread";
        }
    }
}

// The project's plug-in made in `dir`.
bool make_plugin(const fs::path& dir, const std::string& project) {
    const fs::path json = dir / "project.json";
    tl_test::WriteFileBytes(json, std::vector<uint8_t>(project.begin(), project.end()));
    return tl_test::RunBundle(TL_BUNDLE_TOOL, json, dir / "p.so", TL_RUNTIME_SO) == 0;
}

// The host tool's editor run on the plug-in made in `dir`, playing for a second; `env` and
// `input` are added to its command line.
std::string editor_command(const tl_test::Xvfb& x, const fs::path& dir, const std::string& env, const std::string& input) {
    const char* binary_dir = std::getenv("TL_BINARY_DIR");
    return "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 "
        "HOME=" + dir.string() + " TL_EDITOR_CALLS_LOG=" + (dir / "calls.txt").string() +
           " VST_PATH=" + std::string(binary_dir != nullptr ? binary_dir : ".") + "/test-plugins " + env +
           " DISPLAY=" + x.Display() + " " + TL_HOST_TOOL + " editor " + (dir / "p.so").string() + " --png " +
           (dir / "p.png").string() + " --seconds 1 --out " + (dir / "p.wav").string() + " " + input;
}

TEST(HostedEditorThreadsOnX, EveryHostedEditorCallRunsOnTheHostsThread) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-editor-threads";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(make_plugin(dir, R"({ "settings": { "unique_id": "TLet", "panel": { "width": 300, "height": 200 } },
        "main": { "name": "Editor Threads", "inputs": ["In"], "outputs": ["Out"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_editor_threads.so" } } ],
        "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })"));
    const std::string command = editor_command(x, dir, "", "");
    ASSERT_EQ(tl_test::RunCommand(command), 0) << command;

    // Each instance of the test plug-in the run made appends its counts; the editor's
    // instance is the one that was opened.
    ASSERT_TRUE(fs::exists(dir / "calls.txt")) << "the test plug-in wrote no record";
    std::map<std::string, thread_counts> calls = read_calls(dir / "calls.txt");
    ASSERT_EQ(calls["open"].home, 1);
    EXPECT_EQ(calls["close"].home, 1);
    // A second of the tool's idle calls: dozens of idle calls reach the plug-in.
    EXPECT_GT(calls["idle"].home, 10);
    EXPECT_GT(calls["fx_idle"].home, 10);
    EXPECT_GT(calls["rect"].home, 0);
    // The moved value's text is asked for, and the value read again.
    EXPECT_GT(calls["display"].home, 0);
    EXPECT_GT(calls["get_parameter"].home, 0);
    EXPECT_GT(calls["set_parameter"].audio, 0);
    expect_host_threads_only(calls);
    fs::remove_all(dir);
}

// Save Bank, Load Bank, Save Inst and Load Inst, each answered by the stand-in chooser with a
// bank or a program file of the test's folder.
TEST(HostedEditorThreadsOnX, ProgramFilesChosenInTheFileDialogAreLoadedAndSavedOnTheHostsThread) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-editor-threads-files";
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    // The chooser's arguments name the kind's filter: a program file for "*.fxp".
    const std::string chooser = "#!/bin/sh\ncase \"$*\" in *.fxp*) printf '%s\\n' '" + (dir / "program.fxp").string() +
                                "' ;; *) printf '%s\\n' '" + (dir / "bank.fxb").string() + "' ;; esac\n";
    tl_test::WriteFileBytes(dir / "bin" / "zenity", std::vector<uint8_t>(chooser.begin(), chooser.end()));
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    // The hosted module's column at the top left (its strip is 18 pixels high), a list of the
    // project's program commands at the bottom right.
    ASSERT_TRUE(make_plugin(dir, R"({ "settings": { "unique_id": "TLef", "panel": { "width": 300, "height": 220 } },
        "main": { "name": "Editor Threads", "inputs": ["In"], "outputs": ["Out"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_editor_threads.so" } },
                     { "id": "programs", "type": "TL Patch Automator" },
                     { "id": "cmds", "type": "ListEntry3", "name": "Commands",
                       "panel": { "x": 150, "y": 150, "width": 136, "height": 24 } } ],
        "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" },
                   { "from": "programs:File Dropdown", "to": "cmds:Choice" },
                   { "from": "programs:PatchCommands", "to": "cmds:Item List" } ] } })"));

    // The module's menu opens below the strip's name: after "Panel Edit..." and a separator,
    // Load Bank, Save Bank, Load Inst and Save Inst, 20 pixels each from 48 down. The
    // commands list opens above the list: Copy Patch, Load Inst, Save Inst, Load Bank and Save
    // Bank, 17 pixels each from 64 down.
    const auto menu = [](int y) { return " --click 20,8,menu --click 40," + std::to_string(y); };
    const auto list = [](int y) { return " --click 200,162 --click 200," + std::to_string(y); };
    const struct {
        const char* what;
        std::string input;
    } kPaths[] = {
        {"module menu", menu(78) + menu(58) + menu(118) + menu(98)},
        {"program commands", list(140) + list(123) + list(105) + list(88)},
    };
    for (const auto& path : kPaths) {
        for (const bool chunks : {false, true}) {
            SCOPED_TRACE(std::string(path.what) + (chunks ? ", chunks" : ", values"));
            fs::remove(dir / "calls.txt");
            fs::remove(dir / "bank.fxb");
            fs::remove(dir / "program.fxp");
            const std::string command = editor_command(
                x, dir, "PATH=" + (dir / "bin").string() + ":$PATH TL_EDITOR_THREADS_CHUNKS=" + (chunks ? "1" : "0"),
                path.input);
            ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
            EXPECT_TRUE(fs::exists(dir / "bank.fxb"));
            EXPECT_TRUE(fs::exists(dir / "program.fxp"));
            std::map<std::string, thread_counts> calls = read_calls(dir / "calls.txt");
            ASSERT_EQ(calls["open"].home, 1);
            // The files were taken and loaded into the plug-in.
            if (chunks) {
                EXPECT_GE(calls["get_chunk"].home, 2);
                EXPECT_GE(calls["set_chunk"].home, 2);
            } else {
                EXPECT_GT(calls["set_parameter"].home, 0);
            }
            expect_host_threads_only(calls);
        }
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
