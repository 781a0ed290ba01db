// Hostile command lines for the three tools, run as a user runs them: an output that is an
// input (by the same name, another name, a symbolic or a hard link), a folder given as a file,
// an output in a missing folder or through a dangling link into one, note times past the
// longest render, a second output that fails, a runtime that is no runtime, a damaged state
// chunk or another plug-in's, an input at another rate than the render's, a render too long for
// a WAV file, descriptions the project tool must refuse, a project cut short, and bundle runs
// whose objcopy fails or is interrupted. Each run must exit non-zero with a message naming the
// path, before doing its work, and leave every file that was there byte for byte, with no
// temporary file left behind. The three tools share one table of exit codes: each line that
// has a cause in that table is checked for its code.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
#include "tools/common/ExitCodes.h"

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
void SnapshotInto(const fs::path& dir, const fs::path& top, std::map<std::string, std::vector<uint8_t>>& files) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(top).string();
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // Not followed (a loop of links has nothing to follow to).
            files[name + " -> " + fs::read_symlink(entry.path()).string()] = {};
        } else if (S_ISREG(st.st_mode) && st.st_size > (1 << 20)) {
            const std::string identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                                         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                                         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) +
                                         "." + std::to_string(st.st_ctim.tv_nsec);
            files[name] = std::vector<uint8_t>(identity.begin(), identity.end());
        } else if (S_ISREG(st.st_mode)) {
            files[name] = tl_test::ReadFileBytes(entry.path());
        } else {
            files[name + "/"] = {};
            if (S_ISDIR(st.st_mode)) SnapshotInto(entry.path(), top, files);
        }
    }
}

std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    SnapshotInto(dir, dir, files);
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
        // A loop of links: writing "through" it would replace the link with a file.
        fs::create_symlink("loop-b.so", d / "loop-a.so");
        fs::create_symlink("loop-a.so", d / "loop-b.so");
        // A state chunk of another plug-in with the gain's unique id: its one parameter is none
        // of the gain's, and its programs are named otherwise.
        tl_test::WriteFileBytes(d / "foreign.chunk", ForeignChunk());
        // The gain example at a file version whose parameter records hold no values, and with
        // a key given twice.
        std::string gain = Text(fs::path(TL_EXAMPLES_DIR) / "effect-gain.json");
        std::string old = gain, twice = gain;
        old.replace(old.find("\"settings\": {"), 13, "\"settings\": { \"file_version\": 110001,");
        twice.replace(twice.find("\"main\": {"), 9, "\"main\": { \"lines\": [],");
        std::ofstream(d / "old.json") << old;
        std::ofstream(d / "twice.json") << twice;
        // A project cut short (as a copy that ran out of room), and one written scrambled.
        std::vector<uint8_t> project = tl_test::ReadFileBytes(d / "v.tlp");
        project.resize(project.size() / 2);
        tl_test::WriteFileBytes(d / "cut.tlp", project);
        ASSERT_EQ(tl_test::RunCommand("'" + std::string(TL_PROJECT_TOOL) + "' build '" + (d / "v.json").string() +
                                      "' -o '" + (d / "scrambled.tlp").string() + "' --scrambled"),
                  0);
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

    static std::string Text(const fs::path& path) {
        const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

    // A bank chunk of one float parameter whose handle the gain does not have, with 128
    // programs named "Unity".
    static std::vector<uint8_t> ForeignChunk() {
        std::vector<uint8_t> bytes;
        auto i32 = [&bytes](int32_t v) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        };
        auto text = [&bytes](const std::string& ascii) {
            bytes.insert(bytes.end(), {0xFF, 0xFE, 0xFF, static_cast<uint8_t>(ascii.size())});
            for (char c : ascii) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
        };
        i32(852174);
        i32(1);
        i32(999999);
        i32(128);
        for (int i = 0; i < 128; ++i) text("Unity");
        i32(6);  // a float parameter: one value, 0.5
        i32(1);
        i32(0x3F000000);
        i32(-1);
        text("");
        return bytes;
    }

    static fs::path* dir_;
};
fs::path* ToolCommandLines::dir_ = nullptr;

struct HostileLine {
    const char* tool;       // "project", "bundle" or "host"
    const char* arguments;  // run in the fixture's folder
    const char* named;      // the path the message must name
    int exit_code = 0;      // the exit code (the tools' table; 0: any but 0)
};

constexpr int kFile = tool_exit::kFile;
constexpr int kBadInput = tool_exit::kBadInput;
constexpr int kRefusedData = tool_exit::kRefusedData;
constexpr int kUsage = tool_exit::kUsage;

const HostileLine kHostileLines[] = {
    // The host: the output is the plug-in, by its name and through links; the input WAV.
    {"host", "render gain.so --in tone.wav --out gain.so", "\"gain.so\"", kFile},
    {"host", "render gain.so --in tone.wav --out link.so", "\"link.so\"", kFile},
    {"host", "render gain.so --in tone.wav --out hard.so", "\"hard.so\"", kFile},
    {"host", "render gain.so --in tone.wav --out tone.wav", "\"tone.wav\"", kFile},
    {"host", "render gain.so --out keep.wav --chunk-out tone.wav --in tone.wav", "\"tone.wav\"", kFile},
    {"host", "render gain.so --out keep.wav --chunk-out keep.wav", "\"keep.wav\"", kFile},
    // A second output that cannot be written: found before the render, the first one kept.
    {"host", "render gain.so --in tone.wav --out keep.wav --chunk-out nodir/c.bin", "\"nodir\"", kFile},
    {"host", "render gain.so --in tone.wav --out keep.wav --chunk-out folder", "\"folder\"", kFile},
    {"host", "render gain.so --out folder", "\"folder\"", kFile},
    // Folders given as files, and files that are not there.
    {"host", "render folder --out keep.wav", "\"folder\": it is a folder", kFile},
    {"host", "render gain.so --chunk-in folder/ --out keep.wav", "\"folder/\": it is a folder", kFile},
    {"host", "render gain.so --in folder --out keep.wav", "\"folder\": it is a folder", kFile},
    {"host", "info folder", "\"folder\": it is a folder", kFile},
    {"host", "render gain.so --in gone.wav --out keep.wav", "\"gone.wav\": no such file", kFile},
    {"host", "render gain.so --chunk-in gone.chunk --out keep.wav", "\"gone.chunk\": no such file", kFile},
    {"host", "info gone.so", "\"gone.so\": no such file", kFile},
    // Note times past the longest render.
    {"host", "render gain.so --notes 60:0:1e9:100 --out keep.wav", "60:0:1e9:100", kUsage},
    {"host", "render gain.so --notes 60:3599:2:100 --out keep.wav", "60:3599:2:100", kUsage},
    {"host", "render gain.so --notes 60:1e300:1:100 --out keep.wav", "60:1e300:1:100", kUsage},
    // The editor's outputs are checked before it looks for an X server.
    {"host", "editor gain.so --png gain.so", "\"gain.so\"", kFile},
    {"host", "editor gain.so --png keep.png --out link.so", "\"link.so\"", kFile},
    {"host", "editor gain.so --png nodir/e.png", "\"nodir\"", kFile},
    {"host", "editor gain.so --png keep.png --screen-png gain.so", "\"gain.so\"", kFile},
    {"host", "editor gain.so --png keep.png --calls link.so", "\"link.so\"", kFile},
    {"host", "editor gain.so --chunk-in keep.wav --png keep.png --calls keep.wav", "\"keep.wav\"", kFile},
    // The project tool: the description, by name and through a link; an embedded file.
    {"project", "build v.json -o v.json", "\"v.json\"", kFile},
    {"project", "build v.json -o vlink.json", "\"vlink.json\"", kFile},
    {"project", "build embeds.json -o tone.wav", "\"tone.wav\"", kFile},
    {"project", "build v.json -o nodir/v.tlp", "\"nodir\"", kFile},
    {"project", "build v.json -o folder", "\"folder\"", kFile},
    {"project", "check folder/", "\"folder/\": it is a folder", kFile},
    {"project", "dump folder/", "\"folder/\": it is a folder", kFile},
    {"project", "build folder -o x.tlp", "\"folder\": it is a folder", kFile},
    {"project", "build gone.json -o x.tlp", "\"gone.json\": no such file", kFile},
    {"project", "dump v.json", "not a project file", kBadInput},
    {"project", "dump cut.tlp", "cut.tlp", kBadInput},
    // Descriptions the project tool refuses, and the bundle tool with it: parameters at a file
    // version whose records cannot hold them (the plug-in would play silence), a key given twice
    // (the second would silently replace the first).
    {"project", "build old.json -o x.tlp", "settings.file_version: 110001 cannot hold parameters (main.parameters)",
     kBadInput},
    {"project", "check old.json", "give 111000 or later", kBadInput},
    {"bundle", "old.json -o keep.so --runtime rt.so", "settings.file_version: 110001 cannot hold parameters",
     kBadInput},
    {"project", "check twice.json", "main.lines: the key \"lines\" is given twice", kBadInput},
    {"bundle", "twice.json -o keep.so --runtime rt.so", "main.lines: the key \"lines\" is given twice", kBadInput},
    // The bundle tool: the description, the project, the runtime; a failing debug file.
    {"bundle", "v.json -o v.json --runtime rt.so", "\"v.json\"", kFile},
    {"bundle", "v.tlp -o v.tlp --runtime rt.so", "\"v.tlp\"", kFile},
    {"bundle", "v.json -o rt.so --runtime rt.so", "\"rt.so\"", kFile},
    {"bundle", "embeds.json -o tone.wav --runtime rt.so", "\"tone.wav\"", kFile},
    {"bundle", "v.json -o nodir/x.so --runtime rt.so", "\"nodir\"", kFile},
    {"bundle", "v.json -o x.so --runtime folder", "\"folder\": it is a folder", kFile},
    {"bundle", "folder -o x.so --runtime rt.so", "\"folder\": it is a folder", kFile},
    {"bundle", "gone.tlp -o x.so --runtime rt.so", "\"gone.tlp\": no such file", kFile},
    {"bundle", "v.json -o x.so --runtime gone.so", "\"gone.so\": no such file", kFile},
    {"bundle", "v.json -o keep.so --runtime rt.so --debug-file", "\"keep.so.debug\"", kFile},
    // A project cut short: the plug-in could not load it, so none is made.
    {"bundle", "cut.tlp -o keep.so --runtime rt.so", "cut.tlp: the project cannot be loaded", kBadInput},
    // An output that is a loop of links: refused, the links stay.
    {"project", "build v.json -o loop-a.so", "\"loop-a.so\": Too many levels of symbolic links", kFile},
    {"bundle", "v.json -o loop-a.so --runtime rt.so", "\"loop-a.so\": Too many levels of symbolic links", kFile},
    {"host", "render gain.so --in tone.wav --out loop-b.so", "\"loop-b.so\": Too many levels of symbolic links", kFile},
    // A project that is none: what the file is, is said (and no number read from it).
    {"bundle", "tone.wav -o keep.so --runtime rt.so", "tone.wav: not a TessaLoom project file (it is a WAV file)",
     kBadInput},
    {"bundle", "noise.bin -o keep.so --runtime rt.so", "noise.bin: not a TessaLoom project file\n", kBadInput},
    // A runtime that is none: what the file is, is said.
    {"bundle", "v.json -o keep.so --runtime tone.wav", "\"tone.wav\" is a WAV file", kBadInput},
    {"bundle", "v.json -o keep.so --runtime v.tlp", "\"v.tlp\" is a project file", kBadInput},
    {"bundle", "v.json -o keep.so --runtime host-tool", "\"host-tool\" is a program", kBadInput},
    {"bundle", "v.json -o keep.so --runtime gain.so", "\"gain.so\" is a plug-in already made", kBadInput},
    {"bundle", "v.json -o keep.so --runtime noise.bin", "\"noise.bin\" is not an ELF shared object", kBadInput},
    // Usage errors say what is wrong.
    {"bundle", "v.json --runtime rt.so", "give -o PLUGIN.so", kUsage},
    {"bundle", "v.json -o keep.so --runtim rt.so", "unknown option --runtim", kUsage},
    {"bundle", "v.json -o", "-o needs a file name", kUsage},
    {"project", "build v.json", "build needs DESCRIPTION.json and -o PROJECT", kUsage},
    {"host", "render gain.so --out keep.wav --sconds 1", "unknown option --sconds", kUsage},
    // A state chunk the plug-in refuses: random bytes, a WAV, a plug-in, another plug-in's state.
    {"host", "render gain.so --chunk-in noise.bin --out keep.wav", "refused the state chunk \"noise.bin\"", kRefusedData},
    {"host", "render gain.so --chunk-in tone.wav --out keep.wav", "refused the state chunk \"tone.wav\"", kRefusedData},
    {"host", "render gain.so --chunk-in keep.so --out keep.wav", "refused the state chunk \"keep.so\"", kRefusedData},
    {"host", "render gain.so --chunk-in foreign.chunk --out keep.wav", "refused the state chunk \"foreign.chunk\"",
     kRefusedData},
    // An input at another rate than the one asked for.
    {"host", "render gain.so --in tone.wav --rate 44100 --out keep.wav", "--rate 44100: the input \"tone.wav\" is at 48000 Hz", kUsage},
    // More than a WAV file holds, refused before the render.
    {"host", "render gain.so --seconds 3600 --rate 768000 --out keep.wav", "cannot write \"keep.wav\": 2764800000 frames", kRefusedData},
    {"host", "render gain.so --seconds 0 --out keep.wav", "--seconds needs a length above 0", kUsage},
    // A dangling link into a folder that does not exist: the folder is named, the link stays.
    {"host", "render gain.so --in tone.wav --out dangling.wav", "nodir\" does not exist", kFile},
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

// A project written with --scrambled (as a plug-in carries it) is read as the plain one it
// holds: dump shows the same project, and the bundle tool makes a plug-in of it.
TEST_F(ToolCommandLines, AScrambledProjectIsReadLikeThePlainOne) {
    const fs::path d = *dir_ / "scrambled";
    fs::create_directories(d);
    const std::string project = ToolPath("project");
    ASSERT_EQ(tl_test::RunCommand("'" + project + "' dump '" + (*dir_ / "v.tlp").string() + "'", d / "plain.txt"), 0);
    ASSERT_EQ(tl_test::RunCommand("'" + project + "' dump '" + (*dir_ / "scrambled.tlp").string() + "'", d / "s.txt"), 0);
    EXPECT_EQ(tl_test::ReadFileBytes(d / "s.txt"), tl_test::ReadFileBytes(d / "plain.txt"));
    const RunResult bundle = RunIn(d, "'" + ToolPath("bundle") + "' ../scrambled.tlp -o s.so --runtime ../rt.so");
    ASSERT_EQ(bundle.exit_code, 0) << bundle.errors;
    const RunResult render = RunIn(d, "'" + ToolPath("host") + "' render s.so --in ../tone.wav --out s.wav");
    ASSERT_EQ(render.exit_code, 0) << render.errors;
    EXPECT_EQ(tl_test::ReadFloatWavChannel(d / "s.wav", 0, 2).size(), 4800u);
}

// An output that is a device is written in place: one that refuses the bytes (a full disk,
// as /dev/full is) fails the run with the system's reason, and the device stays. (The device
// is the test's own copy of /dev/full: making one takes the right to, else the test skips.)
TEST_F(ToolCommandLines, AWriteThatFailsSaysWhyAndLeavesTheDevice) {
    const fs::path d = *dir_ / "device";
    fs::create_directories(d);
    if (!fs::exists(d / "full") && ::mknod((d / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    const struct {
        const char* tool;
        const char* arguments;
    } runs[] = {{"project", "build ../v.json -o full"},
                {"host", "render ../gain.so --in ../tone.wav --out full"},
                {"host", "render ../gain.so --in ../tone.wav --out kept.wav --chunk-out full"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.tool) + " " + run.arguments);
        const RunResult r = RunIn(d, "'" + ToolPath(run.tool) + "' " + run.arguments);
        EXPECT_EQ(r.exit_code, tool_exit::kFile) << r.errors;
        EXPECT_NE(r.errors.find("cannot write"), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("full"), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("No space left on device"), std::string::npos) << r.errors;
        EXPECT_TRUE(fs::is_character_file(d / "full"));
    }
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
// the plug-in (a failure with the code of a helper program that failed). An interrupt that
// reaches objcopy alone ends the tool as well. An interrupt leaves no file behind, those objcopy
// was writing under names of its own in the tool's scratch folder included. The objcopy run is
// a script first on PATH that misbehaves at the step asked for and copies its input at the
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
  strip-writes-nothing:--strip-all) exit 0 ;;
  strip-leaves:--strip-all)
    for a; do out=$a; done
    head -c 100000 /dev/zero > "$out.temp-stream-a1b2c3"
    i=0; while [ $i -lt 300 ]; do : > "$out.left-by-objcopy-under-a-long-name-$i"; i=$((i+1)); done
    kill -INT $PPID; kill -INT $$ ;;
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
        int exit_code;     // -1: ended by the interrupt
    };
    // An interrupt reaching objcopy alone, or objcopy and the tool (a Ctrl-C); a failure, a
    // crash; an interrupt once the stripped copy is made; one while objcopy has files of its
    // own in the scratch folder (more than one reading of the folder lists).
    const step_case cases[] = {
        {"debug-alone", "copying the runtime's debug information was interrupted", -1},
        {"debug-fails", "no room", tool_exit::kHelperFailed},
        {"strip-both", "interrupted", -1},
        {"strip-crashes", "stripping the runtime failed: ", tool_exit::kHelperFailed},
        {"strip-writes-nothing", "llvm-objcopy ended without an error but wrote nothing",
         tool_exit::kHelperFailed},
        {"stripped", "interrupted", -1},
        {"strip-leaves", "interrupted", -1},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.step);
        const RunResult r = RunIn(d, std::string("PATH=\"$PWD/bin:$PATH\" TL_OBJCOPY_STEP=") + c.step + " '" +
                                         ToolPath("bundle") + "' ../v.json -o keep.so --debug-file --runtime ../rt.so");
        EXPECT_NE(r.exit_code, 0);
        // An interrupt ends the tool by its signal, which the shell that ran it reports as 128 + 2.
        if (c.exit_code < 0)
            EXPECT_TRUE(r.exit_code == 128 + SIGINT || r.exit_code == -1) << r.exit_code << r.errors;
        else
            EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
        EXPECT_NE(r.errors.find(c.said), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("\"keep.so\" and \"keep.so.debug\" are left as they were"), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find(".tessaloom-scratch"), std::string::npos) << r.errors;
        const auto after = Snapshot(d);
        EXPECT_TRUE(after == before);
        for (const auto& [name, bytes] : after)
            if (before.count(name) == 0) ADD_FAILURE() << "left behind: " << name;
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

// A render stopped part way (SIGTERM, as a killed job; SIGQUIT, as Ctrl-\\) leaves the previous
// file and takes its temporary file away.
TEST_F(ToolCommandLines, AnInterruptedRenderLeavesThePreviousFile) {
    for (const int signal_number : {SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        const fs::path d = *dir_ / ("interrupted-" + std::to_string(signal_number));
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
            // SIGQUIT's default action dumps core: none here.
            const struct rlimit no_core = {0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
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
        ::kill(child, signal_number);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(writing);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(tl_test::ReadFileBytes(d / "out.wav"), before);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(d)) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"out.wav"});
    }
}

// A bundle run that finds no room to write (a file size limit, as a full disk acts: the limit
// is the tool's and its objcopy's, with SIGXFSZ ignored, so that writes fail with EFBIG) exits
// with the code of a file that cannot be written, with or without a debug file, naming the
// plug-in and the lack of room, not the scratch folder; the outputs stay as they were.
TEST_F(ToolCommandLines, ABundleRunWithoutRoomSaysSoWithOrWithoutADebugFile) {
    const fs::path d = *dir_ / "no-room";
    fs::create_directories(d);
    tl_test::WriteFileBytes(d / "keep.so", {'o', 'l', 'd'});
    tl_test::WriteFileBytes(d / "keep.so.debug", {'o', 'l', 'd', 'd'});
    const auto before = Snapshot(d);
    for (const char* debug : {"", " --debug-file"}) {
        SCOPED_TRACE(debug);
        // 2048 blocks of 512 or 1024 bytes (the shell's unit): far less than the runtime.
        const RunResult r = RunIn(d, "trap '' XFSZ; ulimit -f 2048; '" + ToolPath("bundle") +
                                         "' ../v.json -o keep.so --runtime ../rt.so" + debug);
        EXPECT_EQ(r.exit_code, tool_exit::kFile) << r.errors;
        EXPECT_NE(r.errors.find("cannot write \"keep.so\""), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("no room to write"), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find(".tessaloom-scratch"), std::string::npos) << r.errors;
        const auto after = Snapshot(d);
        EXPECT_TRUE(after == before);
        for (const auto& [name, bytes] : after)
            if (before.count(name) == 0) ADD_FAILURE() << "left behind: " << name;
    }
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
