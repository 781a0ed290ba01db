// Hostile command lines for the three tools, run as a user runs them: an output that is an
// input (by the same name, another name, a symbolic or a hard link), a folder given as a file,
// an output in a missing folder or through a dangling link into one, note times past the
// longest render, a second output that fails, a runtime that is no runtime, a damaged state
// chunk, an input at another rate than the render's, a render too long for a WAV file, and
// bundle runs whose objcopy fails or is interrupted. Each run must exit non-zero with a message
// naming the path, before doing its work, and leave every file that was there byte for byte,
// with no temporary file left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_PROJECT_TOOL) && \
    defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exit_code = -1;
    std::string errors;
};

// Runs `command` in `dir` through the shell; its standard error is kept (outside the folders
// the tests look at).
RunResult RunIn(const fs::path& dir, const std::string& command) {
    const fs::path errors = fs::path(tl_test::ProcessTempDir()) / "stderr.txt";
    const std::string line = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>'" + errors.string() + "'";
    const int status = std::system(line.c_str());
    RunResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errors);
    r.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

// Every file of the folder (not following links) with its bytes; a large file (a runtime, a
// plug-in: tens of megabytes read after every line) by its identity and change time instead,
// which any write or replacement changes (ctime cannot be set back).
std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        struct stat st {};
        if (entry.is_symlink()) {
            files[name + " -> " + fs::read_symlink(entry.path()).string()] = {};
        } else if (entry.is_regular_file() && ::lstat(entry.path().c_str(), &st) == 0 && st.st_size > (1 << 20)) {
            const std::string identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                                         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                                         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) +
                                         "." + std::to_string(st.st_ctim.tv_nsec);
            files[name] = std::vector<uint8_t>(identity.begin(), identity.end());
        } else if (entry.is_regular_file()) {
            files[name] = tl_test::ReadFileBytes(entry.path());
        } else {
            files[name + "/"] = {};
        }
    }
    return files;
}

class ToolCommandLines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::path(tl_test::ProcessTempDir()) / "command-lines");
        const fs::path& d = *dir_;
        fs::create_directories(d / "folder");
        fs::copy_file(fs::path(TL_EXAMPLES_DIR) / "effect-gain.json", d / "v.json");
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, d / "v.json", d / "gain.so", TL_RUNTIME_SO), 0);
        ASSERT_EQ(tl_test::RunProjectBuild(TL_PROJECT_TOOL, d / "v.json", d / "v.tlp"), 0);
        fs::copy_file(TL_RUNTIME_SO, d / "rt.so");
        std::vector<float> tone(4800 * 2);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 2) % 48 < 24 ? 0.25f : -0.25f;
        tl_test::WriteFloatWav(d / "tone.wav", tone, 2, 48000);
        fs::copy_file(d / "tone.wav", d / "keep.wav");
        fs::create_symlink("gain.so", d / "link.so");
        fs::create_hard_link(d / "gain.so", d / "hard.so");
        fs::create_symlink("v.json", d / "vlink.json");
        fs::create_directories(d / "keep.so.debug");
        tl_test::WriteFileBytes(d / "keep.so", {'k', 'e', 'e', 'p'});
        // Files that are no state chunk of the plug-in, and no runtime.
        std::vector<uint8_t> noise(3000);
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        tl_test::WriteFileBytes(d / "noise.bin", noise);
        fs::create_symlink(TL_HOST_TOOL, d / "host-tool");
        fs::create_symlink("nodir/made.wav", d / "dangling.wav");
        // A description that embeds the tone: the tone is one of its inputs.
        std::ofstream(d / "embeds.json")
            << R"({ "embedded_files": [{"name": "tone.wav", "path": "tone.wav"}],
                    "main": { "outputs": ["L"], "modules": [{ "id": "w", "type": "Wave Player",
                              "pins": { "File Name": "tone.wav" } }],
                              "lines": [{ "from": "w:Left Out", "to": "io:L" }] } })";
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static fs::path* dir_;
};
fs::path* ToolCommandLines::dir_ = nullptr;

struct HostileLine {
    const char* tool;       // "project", "bundle" or "host"
    const char* arguments;  // run in the fixture's folder
    const char* named;      // the path the message must name
    int exit_code = 0;      // the exit code, where it matters (0: any but 0)
};

const HostileLine kHostileLines[] = {
    // The host: the output is the plug-in, by its name and through links; the input WAV.
    {"host", "render gain.so --in tone.wav --out gain.so", "\"gain.so\""},
    {"host", "render gain.so --in tone.wav --out link.so", "\"link.so\""},
    {"host", "render gain.so --in tone.wav --out hard.so", "\"hard.so\""},
    {"host", "render gain.so --in tone.wav --out tone.wav", "\"tone.wav\""},
    {"host", "render gain.so --out keep.wav --chunk-out tone.wav --in tone.wav", "\"tone.wav\""},
    {"host", "render gain.so --out keep.wav --chunk-out keep.wav", "\"keep.wav\""},
    // A second output that cannot be written: found before the render, the first one kept.
    {"host", "render gain.so --in tone.wav --out keep.wav --chunk-out nodir/c.bin", "\"nodir\""},
    {"host", "render gain.so --in tone.wav --out keep.wav --chunk-out folder", "\"folder\""},
    {"host", "render gain.so --out folder", "\"folder\""},
    // Folders given as files.
    {"host", "render folder --out keep.wav", "\"folder\": it is a folder"},
    {"host", "render gain.so --chunk-in folder/ --out keep.wav", "\"folder/\": it is a folder"},
    {"host", "render gain.so --in folder --out keep.wav", "\"folder\": it is a folder"},
    {"host", "info folder", "\"folder\": it is a folder"},
    // Note times past the longest render.
    {"host", "render gain.so --notes 60:0:1e9:100 --out keep.wav", "60:0:1e9:100"},
    {"host", "render gain.so --notes 60:3599:2:100 --out keep.wav", "60:3599:2:100"},
    {"host", "render gain.so --notes 60:1e300:1:100 --out keep.wav", "60:1e300:1:100"},
    // The editor's outputs are checked before it looks for an X server.
    {"host", "editor gain.so --png gain.so", "\"gain.so\""},
    {"host", "editor gain.so --png keep.png --out link.so", "\"link.so\""},
    {"host", "editor gain.so --png nodir/e.png", "\"nodir\""},
    {"host", "editor gain.so --png keep.png --screen-png gain.so", "\"gain.so\""},
    {"host", "editor gain.so --png keep.png --calls link.so", "\"link.so\""},
    {"host", "editor gain.so --chunk-in keep.wav --png keep.png --calls keep.wav", "\"keep.wav\""},
    // The project tool: the description, by name and through a link; an embedded file.
    {"project", "build v.json -o v.json", "\"v.json\""},
    {"project", "build v.json -o vlink.json", "\"vlink.json\""},
    {"project", "build embeds.json -o tone.wav", "\"tone.wav\""},
    {"project", "build v.json -o nodir/v.tlp", "\"nodir\""},
    {"project", "build v.json -o folder", "\"folder\""},
    {"project", "check folder/", "\"folder/\": it is a folder"},
    {"project", "dump folder/", "\"folder/\": it is a folder"},
    {"project", "build folder -o x.tlp", "\"folder\": it is a folder"},
    {"project", "dump v.json", "not a project file"},
    // The bundle tool: the description, the project, the runtime; a failing debug file.
    {"bundle", "v.json -o v.json --runtime rt.so", "\"v.json\""},
    {"bundle", "v.tlp -o v.tlp --runtime rt.so", "\"v.tlp\""},
    {"bundle", "v.json -o rt.so --runtime rt.so", "\"rt.so\""},
    {"bundle", "embeds.json -o tone.wav --runtime rt.so", "\"tone.wav\""},
    {"bundle", "v.json -o nodir/x.so --runtime rt.so", "\"nodir\""},
    {"bundle", "v.json -o x.so --runtime folder", "\"folder\": it is a folder"},
    {"bundle", "folder -o x.so --runtime rt.so", "\"folder\": it is a folder"},
    {"bundle", "v.json -o keep.so --runtime rt.so --debug-file", "\"keep.so.debug\""},
    // A runtime that is none: what the file is, is said.
    {"bundle", "v.json -o keep.so --runtime tone.wav", "\"tone.wav\" is a WAV file", 2},
    {"bundle", "v.json -o keep.so --runtime v.tlp", "\"v.tlp\" is a project file", 2},
    {"bundle", "v.json -o keep.so --runtime host-tool", "\"host-tool\" is a program", 2},
    {"bundle", "v.json -o keep.so --runtime gain.so", "\"gain.so\" is a plug-in already made", 2},
    {"bundle", "v.json -o keep.so --runtime noise.bin", "\"noise.bin\" is not an ELF shared object", 2},
    // Usage errors say what is wrong.
    {"bundle", "v.json --runtime rt.so", "give -o PLUGIN.so", 1},
    {"bundle", "v.json -o keep.so --runtim rt.so", "unknown option --runtim", 1},
    {"bundle", "v.json -o", "-o needs a file name", 1},
    // A state chunk the plug-in refuses: random bytes, a WAV, a plug-in.
    {"host", "render gain.so --chunk-in noise.bin --out keep.wav", "refused the state chunk \"noise.bin\"", 6},
    {"host", "render gain.so --chunk-in tone.wav --out keep.wav", "refused the state chunk \"tone.wav\"", 6},
    {"host", "render gain.so --chunk-in keep.so --out keep.wav", "refused the state chunk \"keep.so\"", 6},
    // An input at another rate than the one asked for.
    {"host", "render gain.so --in tone.wav --rate 44100 --out keep.wav", "--rate 44100: the input \"tone.wav\" is at 48000 Hz", 1},
    // More than a WAV file holds, refused before the render.
    {"host", "render gain.so --seconds 3600 --rate 768000 --out keep.wav", "cannot write \"keep.wav\": 2764800000 frames", 6},
    {"host", "render gain.so --seconds 0 --out keep.wav", "--seconds needs a length above 0", 1},
    // A dangling link into a folder that does not exist: the folder is named, the link stays.
    {"host", "render gain.so --in tone.wav --out dangling.wav", "nodir\" does not exist", 6},
};

std::string ToolPath(const std::string& tool) {
    return tool == "project" ? TL_PROJECT_TOOL : tool == "bundle" ? TL_BUNDLE_TOOL : TL_HOST_TOOL;
}

TEST_F(ToolCommandLines, HostileLinesFailNamingThePathAndLoseNothing) {
    const auto before = Snapshot(*dir_);
    for (const HostileLine& line : kHostileLines) {
        SCOPED_TRACE(std::string(line.tool) + " " + line.arguments);
        // No X server: the editor must refuse its outputs before it looks for one.
        const RunResult r = RunIn(*dir_, "DISPLAY= '" + ToolPath(line.tool) + "' " + line.arguments);
        EXPECT_NE(r.exit_code, 0);
        if (line.exit_code != 0) {
            EXPECT_EQ(r.exit_code, line.exit_code) << r.errors;
        }
        EXPECT_NE(r.errors.find(line.named), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find("Success"), std::string::npos) << r.errors;
        // Every file is as it was, and nothing was added (no temporary file is left).
        const auto after = Snapshot(*dir_);
        EXPECT_TRUE(after == before);
        for (const auto& [name, bytes] : after)
            if (before.count(name) == 0) ADD_FAILURE() << "left behind: " << name;
    }
}

// A run that succeeds replaces the previous file in one step and leaves no temporary file.
TEST_F(ToolCommandLines, ASuccessfulRunReplacesTheOutputAndLeavesNoTemporaryFile) {
    const fs::path d = *dir_ / "replace";
    fs::create_directories(d);
    tl_test::WriteFileBytes(d / "out.wav", {'o', 'l', 'd'});
    tl_test::WriteFileBytes(d / "p.tlp", {'o', 'l', 'd'});
    const RunResult render = RunIn(d, "'" + ToolPath("host") + "' render ../gain.so --in ../tone.wav --out out.wav");
    ASSERT_EQ(render.exit_code, 0) << render.errors;
    const RunResult build = RunIn(d, "'" + ToolPath("project") + "' build ../v.json -o p.tlp");
    ASSERT_EQ(build.exit_code, 0) << build.errors;
    EXPECT_GT(fs::file_size(d / "out.wav"), 4800u * 2 * 4);
    EXPECT_GT(fs::file_size(d / "p.tlp"), 100u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(d)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 2u);
}

// An output that is a dangling link: the file the link names is made, and the link stays.
TEST_F(ToolCommandLines, ADanglingLinkOutputMakesTheFileItNames) {
    const fs::path d = *dir_ / "dangling";
    fs::create_directories(d / "made");
    fs::create_symlink("made/out.wav", d / "link.wav");
    const RunResult render = RunIn(d, "'" + ToolPath("host") + "' render ../gain.so --in ../tone.wav --out link.wav");
    ASSERT_EQ(render.exit_code, 0) << render.errors;
    EXPECT_TRUE(fs::is_symlink(d / "link.wav"));
    EXPECT_EQ(fs::read_symlink(d / "link.wav"), fs::path("made/out.wav"));
    EXPECT_EQ(tl_test::ReadFloatWavChannel(d / "made" / "out.wav", 0, 2).size(), 4800u);
}

// A bundle run whose objcopy fails, crashes or is interrupted at each of its steps (copying
// the debug information, stripping, and just after stripping) leaves the plug-in and its debug
// file as they were, makes no plug-in from the unstripped runtime, and exits non-zero naming
// the plug-in. An interrupt that reaches objcopy alone ends the tool as well. The objcopy run
// is a script first on PATH that misbehaves at the step asked for and copies its input at the
// other steps (cheaper than objcopy).
TEST_F(ToolCommandLines, AFailedOrInterruptedBundleStepKeepsThePluginAndItsDebugFile) {
    const fs::path d = *dir_ / "bundle-steps";
    fs::create_directories(d / "bin");
    std::ofstream(d / "bin" / "llvm-objcopy") << R"(#!/bin/sh
case "$TL_OBJCOPY_STEP:$1" in
  debug-alone:--only-keep-debug) kill -INT $$ ;;
  debug-fails:--only-keep-debug) echo "objcopy: no room" >&2; exit 1 ;;
  strip-both:--strip-all) kill -INT $PPID; kill -INT $$ ;;
  strip-crashes:--strip-all) kill -SEGV $$ ;;
esac
for a; do in=$out; out=$a; done
cp "$in" "$out" || exit 1
[ "$TL_OBJCOPY_STEP:$1" != stripped:--strip-all ] || kill -INT $PPID
)";
    fs::permissions(d / "bin" / "llvm-objcopy", fs::perms::owner_all);
    tl_test::WriteFileBytes(d / "keep.so", {'o', 'l', 'd'});
    tl_test::WriteFileBytes(d / "keep.so.debug", {'o', 'l', 'd', 'd'});
    const auto before = Snapshot(d);
    struct step_case {
        const char* step;
        const char* said;  // in the tool's message
    };
    // An interrupt reaching objcopy alone, or objcopy and the tool (a Ctrl-C); a failure, a
    // crash; an interrupt once the stripped copy is made.
    const step_case cases[] = {
        {"debug-alone", "copying the runtime's debug information was interrupted"},
        {"debug-fails", "no room"},
        {"strip-both", "interrupted"},
        {"strip-crashes", "stripping the runtime failed: "},
        {"stripped", "interrupted"},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.step);
        const RunResult r = RunIn(d, std::string("PATH=\"$PWD/bin:$PATH\" TL_OBJCOPY_STEP=") + c.step + " '" +
                                         ToolPath("bundle") + "' ../v.json -o keep.so --debug-file --runtime ../rt.so");
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.errors.find(c.said), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("\"keep.so\" and \"keep.so.debug\" are left as they were"), std::string::npos) << r.errors;
        EXPECT_TRUE(Snapshot(d) == before);
    }
}

// An input whose header claims far more audio than it holds (a FLAC file of 16 samples whose
// stream header says 2^36 - 1): what it holds is rendered, and nothing is set aside for what it
// claims (the claim once ended the tool in std::bad_alloc).
TEST_F(ToolCommandLines, AnInputClaimingMoreAudioThanItHoldsRendersWhatItHolds) {
    static const std::vector<uint8_t> kClaims = {
        0x66, 0x4C, 0x61, 0x43, 0x80, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x27, 0x00, 0x00,
        0x27, 0x01, 0xF4, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1B, 0x33, 0x28, 0x02, 0x85, 0x34, 0x22, 0x09,
        0xA4, 0xBF, 0xC8, 0x4A, 0x09, 0x2C, 0x74, 0xDA, 0xFF, 0xF8, 0x64, 0x08, 0x00, 0x0F, 0xCE, 0x16, 0x02,
        0xF8, 0x1E, 0x58, 0x39, 0x82, 0x02, 0xDA, 0xEF, 0x9A, 0x73, 0xBB, 0x14, 0xB4, 0x99, 0xB4, 0x57, 0xC0,
        0xB5, 0x88, 0xBA, 0x21, 0x29, 0x30, 0xE2, 0x27, 0x02, 0xDE, 0x40, 0x4D, 0x87};
    const fs::path d = *dir_ / "claims";
    fs::create_directories(d);
    tl_test::WriteFileBytes(d / "claims.flac", kClaims);
    const RunResult render = RunIn(d, "'" + ToolPath("host") + "' render ../gain.so --in claims.flac --out out.wav");
    ASSERT_EQ(render.exit_code, 0) << render.errors;
    EXPECT_EQ(tl_test::ReadFloatWavChannel(d / "out.wav", 0, 2).size(), 16u);
}

// A render stopped part way (SIGTERM, as a user's Ctrl-C or a killed job) leaves the previous
// file and takes its temporary file away.
TEST_F(ToolCommandLines, AnInterruptedRenderLeavesThePreviousFile) {
    const fs::path d = *dir_ / "interrupted";
    fs::create_directories(d);
    fs::copy_file(*dir_ / "tone.wav", d / "out.wav");
    const auto before = tl_test::ReadFileBytes(d / "out.wav");
    const std::string host = ToolPath("host");
    const std::string plugin = (*dir_ / "gain.so").string();
    const std::string out = (d / "out.wav").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::freopen("/dev/null", "w", stderr);
        ::execl(host.c_str(), host.c_str(), "render", plugin.c_str(), "--seconds", "3600", "--out", out.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    // Waits until the render is writing its temporary file (bounded), then stops it.
    bool writing = false;
    for (int i = 0; i < 2000 && !writing; ++i) {
        for (const auto& entry : fs::directory_iterator(d))
            if (std::error_code ec; entry.path().filename().string().find(".part-") != std::string::npos &&
                                    fs::file_size(entry.path(), ec) > 0 && !ec)
                writing = true;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(writing);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(tl_test::ReadFileBytes(d / "out.wav"), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(d)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.wav"});
}

// The host's WAV header: an 18-byte "fmt " chunk of WAVE_FORMAT_IEEE_FLOAT (cbSize 0) and a
// "fact" chunk, the form sox and libsndfile read without a warning.
TEST_F(ToolCommandLines, RenderedWavHasTheHeaderOtherProgramsReadSilently) {
    const fs::path d = *dir_ / "header";
    fs::create_directories(d);
    const RunResult render = RunIn(d, "'" + ToolPath("host") + "' render ../gain.so --in ../tone.wav --out out.wav");
    ASSERT_EQ(render.exit_code, 0) << render.errors;
    const auto bytes = tl_test::ReadFileBytes(d / "out.wav");
    ASSERT_GE(bytes.size(), 58u);
    auto u32 = [&](std::size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    };
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "fmt ");
    EXPECT_EQ(u32(16), 18u);
    EXPECT_EQ(bytes[20] | bytes[21] << 8, 3);             // IEEE float
    EXPECT_EQ(bytes[34] | bytes[35] << 8, 32);            // bits
    EXPECT_EQ(bytes[36] | bytes[37] << 8, 0);             // cbSize
    EXPECT_EQ(std::string(bytes.begin() + 38, bytes.begin() + 42), "fact");
    EXPECT_EQ(u32(46), 4800u);                            // frames
    EXPECT_EQ(std::string(bytes.begin() + 50, bytes.begin() + 54), "data");
    EXPECT_EQ(u32(54), 4800u * 2 * 4);
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(tl_test::ReadFloatWavChannel(d / "out.wav", 0, 2).size(), 4800u);
}

}  // namespace

#endif
