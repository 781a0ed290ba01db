#pragma once
// DesktopFileDialog: the desktop's own file chooser as a child process: `zenity
// --file-selection`, or `kdialog` where only that is installed, found on PATH. The program
// runs with a fixed argument list (no shell ever sees the names), its standard output read
// by a worker thread of its own; the GUI thread never waits for it. The first line it prints
// is the chosen path; any other exit is a cancel. A dialog whose reply queue goes away is
// ended (SIGTERM) and reaped; so are the ones still open when the provider is destroyed
// (the plug-in unloads). With neither program installed, a message names the package to
// install and the dialog counts as cancelled.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/FileDialogProvider.h"

namespace platform::window {

class DesktopFileDialog : public FileDialogProvider {
public:
    // `search_path`: the folders to look for the programs in, ':'-separated; empty: PATH.
    explicit DesktopFileDialog(std::string search_path = {});
    ~DesktopFileDialog() override;

    void Show(const FileDialogRequest& request, std::weak_ptr<GuiThreadQueue> reply_to,
              FileDialogDone done) override;

    // The argument lists given to each program (the first entry is the program's path).
    static std::vector<std::string> ZenityArguments(const std::string& program,
                                                    const FileDialogRequest& request);
    static std::vector<std::string> KdialogArguments(const std::string& program,
                                                     const FileDialogRequest& request);
    // The program that would run (its path), or empty when neither is installed.
    std::string FindProgram() const;

    // Output beyond this many bytes is not kept (a path is far shorter).
    static constexpr std::size_t kMaxOutput = 64 * 1024;

private:
    struct Job {
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    void reap_finished();

    std::string search_path_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Job>> jobs_;
};

}  // namespace platform::window
