// The recorders of a plug-in whose data folder cannot be written (installed where its user
// cannot write, here with the folder's name taken by a file, which stops root as well): the
// project is bundled and run by the command-line host, and the "Wave Recorder", the "Audio
// Out" in File mode and the "MIDI Recorder" write their takes into the user's data folder,
// with one message that says where.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempDir.h"
#include "support/ToolRunner.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(RecorderDataFolder, TakesGoToTheUserDataFolderWhenThePlugInsCannotBeWritten) {
    const fs::path top = fs::path(tl_test::ProcessTempDir()) / "recorder-data-folder";
    fs::remove_all(top);
    const fs::path dir = top / "vst";
    fs::create_directories(dir);
    fs::copy_file(fs::path(TL_EXAMPLES_DIR) / "tune.mid", dir / "tune.mid");
    const std::string project = R"json({"settings": {"unique_id": "TLrf", "synth": true},
      "embedded_files": [{"name": "tune.mid", "path": "tune.mid"}],
      "main": {"name": "Folder", "outputs": ["Left", "Right"],
        "modules": [{"id": "osc", "type": "Oscillator"},
                    {"id": "wave", "type": "Wave Recorder", "pins": {"File Name": "wave", "Time Limit": "100"}},
                    {"id": "out", "type": "Audio Out", "pins": {"File Name": "out", "Mode": "File", "Sample Time": "100"}},
                    {"id": "player", "type": "MIDI Player", "pins": {"File Name": "tune.mid"}},
                    {"id": "midi", "type": "MIDI Recorder", "pins": {"File Name": "midi"}}],
        "lines": [{"from": "osc:Audio Out", "to": "wave:Left (Mono)"}, {"from": "osc:Audio Out", "to": "out:Left (Mono)"},
                  {"from": "player:MIDI Out", "to": "midi:MIDI In"},
                  {"from": "osc:Audio Out", "to": "io:Left"}, {"from": "osc:Audio Out", "to": "io:Right"}]}})json";
    tl_test::WriteFileBytes(dir / "rec.json", std::vector<uint8_t>(project.begin(), project.end()));
    const fs::path plugin = dir / "rec.so";
    ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, dir / "rec.json", plugin, TL_RUNTIME_SO), 0);
    std::ofstream(dir / "rec") << "in the way";  // where the data folder would be

    const struct {
        std::string env;
        fs::path takes;
    } kCases[] = {
        {"XDG_DATA_HOME=" + (top / "xdg").string(), top / "xdg" / "rec"},
        {"XDG_DATA_HOME= HOME=" + (top / "home").string(), top / "home" / ".local" / "share" / "rec"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.env);
        const fs::path err = top / "stderr.txt";
        const std::string command = "( env " + c.env + " " + TL_HOST_TOOL + " render " + plugin.string() + " --out " +
                                    (top / "heard.wav").string() + " --seconds 1 --rate 44100 2>" + err.string() + " )";
        ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
        std::ifstream in(err);
        const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* name : {"wave.wav", "out.wav", "midi.mid"})
            EXPECT_GT(fs::file_size(c.takes / name), 44u) << name << "\n" << messages;
        const std::string told = "The plug-in's folder " + (dir / "rec").string() +
                                 "/ cannot be written: recordings go to " + c.takes.string() + "/ instead.";
        EXPECT_EQ(CountOf(messages, told), 1u) << messages;
        EXPECT_EQ(messages.find("File open error"), std::string::npos) << messages;
        EXPECT_TRUE(fs::is_regular_file(dir / "rec"));
    }

    // Where the user's data folder cannot be written either, each recorder's open error names
    // the cause and both folders tried.
    std::ofstream(top / "blocked") << "no folder here";
    const fs::path err = top / "stderr.txt";
    const std::string command = "( env XDG_DATA_HOME=" + (top / "blocked" / "share").string() + " " + TL_HOST_TOOL +
                                " render " + plugin.string() + " --out " + (top / "heard.wav").string() +
                                " --seconds 0.2 --rate 44100 2>" + err.string() + " )";
    ASSERT_EQ(tl_test::RunCommand(command), 0) << command;
    std::ifstream in(err);
    const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string data = (dir / "rec").string() + "/";
    const std::string cause = " (" + data + " cannot be written: a file takes its name; nor can " +
                              (top / "blocked" / "share" / "rec").string() +
                              "/: a file takes the name of a folder above it)";
    for (const char* name : {"wave.wav", "out.wav", "midi.mid"})
        EXPECT_EQ(CountOf(messages, "File open error : " + data + name + cause), 1u) << name << "\n" << messages;
    fs::remove_all(top);
}

}  // namespace

#endif
