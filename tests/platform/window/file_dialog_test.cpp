// The desktop file dialog runs the desktop's chooser as a child process and posts its answer
// to the GUI thread's queue; these tests put stand-in "zenity" and "kdialog" scripts on PATH
// that record their arguments and answer as the real programs do.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/window/DesktopFileDialog.h"
#include "platform/window/HeadlessScreen.h"
#include "support/TempDir.h"

using namespace platform::window;
namespace fs = std::filesystem;

namespace {

// A folder holding one stand-in program `name` that writes its arguments, one a line, to
// args.txt beside it, prints `output` and exits with `status` (after `sleep` seconds).
std::string stand_in(const std::string& folder_name, const std::string& name, const std::string& output,
                     int status, int sleep = 0, const std::string& prelude = {}) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / folder_name;
    fs::create_directories(dir);
    const fs::path script = dir / name;
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << (dir / "args.txt").string() << "'\n"
                          << prelude << (sleep > 0 ? "/bin/sleep " + std::to_string(sleep) + "\n" : "") << "printf '%s' '"
                          << output << "'\n"
                          << "exit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return dir.string();
}

std::vector<std::string> recorded_args(const std::string& dir) {
    std::ifstream in(fs::path(dir) / "args.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Answer {
    bool arrived = false;
    std::optional<std::u16string> chosen;
};

// Shows a dialog with PATH set to `path` and turns the screen until the answer arrives.
Answer run(const std::string& path, const FileDialogRequest& request) {
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("PATH", path.c_str(), 1);
    HeadlessScreen screen;
    Answer answer;
    {
        DesktopFileDialog dialog;
        dialog.Show(request, screen.GuiQueue(), [&](std::optional<std::u16string> chosen) {
            answer.arrived = true;
            answer.chosen = std::move(chosen);
        });
        ::setenv("PATH", saved.c_str(), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answer.arrived && std::chrono::steady_clock::now() < deadline) {
            screen.Turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return answer;
}

FileDialogRequest wave_request(bool save) {
    FileDialogRequest r;
    r.save = save;
    r.start_folder = u"/tmp/songs";
    r.file_name = u"-loop.wav";  // a name that looks like an option stays a path
    r.description = u"Wave files";
    r.patterns = {u"*.wav"};
    return r;
}

TEST(DesktopFileDialog, RunsTheChooserAndPostsItsAnswer) {
    struct Case {
        const char* what;
        const char* program;
        std::string output;
        int status;
        bool save;
        std::optional<std::u16string> chosen;
        std::vector<std::string> args;  // after the program's path
    };
    const Case cases[] = {
        {"zenity open: the printed line is the choice",
         "zenity",
         "/tmp/songs/beat \xC3\xA9.wav\n",
         0,
         false,
         u"/tmp/songs/beat \u00E9.wav",
         {"--file-selection", "--title=Open File", "--filename=/tmp/songs/-loop.wav",
          "--file-filter=Wave files | *.wav *.WAV", "--file-filter=All files | *"}},
        {"zenity save asks before overwriting",
         "zenity",
         "/tmp/out.wav\n",
         0,
         true,
         u"/tmp/out.wav",
         {"--file-selection", "--title=Save File", "--save", "--confirm-overwrite",
          "--filename=/tmp/songs/-loop.wav", "--file-filter=Wave files | *.wav *.WAV",
          "--file-filter=All files | *"}},
        {"zenity cancelled (exit 1)", "zenity", "", 1, false, std::nullopt, {}},
        {"zenity printing nothing counts as cancelled", "zenity", "", 0, false, std::nullopt, {}},
        {"kdialog alone is used",
         "kdialog",
         "/home/me/a.wav\n",
         0,
         false,
         u"/home/me/a.wav",
         {"--title", "Open File", "--getopenfilename", "/tmp/songs/-loop.wav",
          "*.wav *.WAV|Wave files\n*|All files"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = stand_in("dialog" + std::to_string(n++), c.program, c.output, c.status);
        const Answer a = run(dir, wave_request(c.save));
        ASSERT_TRUE(a.arrived);
        EXPECT_EQ(a.chosen, c.chosen);
        if (c.args.empty()) continue;
        std::vector<std::string> args = recorded_args(dir);
        // A kdialog filter spans two lines of the record.
        if (std::string(c.program) == "kdialog" && args.size() == 6) {
            args[4] += "\n" + args[5];
            args.pop_back();
        }
        EXPECT_EQ(args, c.args);
    }
}

TEST(DesktopFileDialog, WithoutAChooserSaysWhichPackageToInstallAndCancels) {
    platform::clear_message_boxes();
    const fs::path empty = fs::path(tl_test::ProcessTempDir()) / "no-programs";
    fs::create_directories(empty);
    const Answer a = run(empty.string(), wave_request(false));
    EXPECT_TRUE(a.arrived);
    EXPECT_FALSE(a.chosen.has_value());
    const auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"zenity"), std::u16string::npos);
}

// The editor closes while the chooser is open: the program is ended (also one that ignores
// the polite signal), nothing is answered, and neither the close nor the provider's end waits
// for the user.
TEST(DesktopFileDialog, ClosingTheScreenEndsAnOpenChooser) {
    struct Case {
        const char* what;
        std::string prelude;
    };
    const Case cases[] = {{"a chooser that ends when asked", ""}, {"a chooser that ignores SIGTERM", "trap '' TERM\n"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = stand_in("slow" + std::to_string(n++), "zenity", "/tmp/late.wav\n", 0, 30, c.prelude);
        const char* old = std::getenv("PATH");
        const std::string saved = old != nullptr ? old : "";
        bool answered = false;
        const auto start = std::chrono::steady_clock::now();
        {
            DesktopFileDialog dialog;
            {
                HeadlessScreen screen;
                ::setenv("PATH", dir.c_str(), 1);
                dialog.Show(wave_request(false), screen.GuiQueue(),
                            [&](std::optional<std::u16string>) { answered = true; });
                ::setenv("PATH", saved.c_str(), 1);
                for (int i = 0; i < 50 && recorded_args(dir).empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                screen.Turn();
            }
        }
        EXPECT_FALSE(answered);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

}  // namespace
