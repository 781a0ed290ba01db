#pragma once
// Handing a data file to the desktop ("open" it with the user's chosen program), for the
// system command module.
//
// Only regular files inside the plug-in's data folder are handed over, and never one that the
// desktop would run rather than open: CheckDesktopFile says why a path is refused. The opener
// runs `xdg-open PATH` as a child process with exactly that argument list (no shell ever sees
// the path) from a worker thread of its own, waits for it and reaps it; an opener that cannot
// start, or that reports a failure, is told in a message box naming the file. A child still
// running when the opener is destroyed gets a short grace period, then is killed and reaped.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

// The checked, canonical (symbolic links resolved) UTF-8 path of `path` when the desktop may
// open it, else empty with `refusal` set to a message naming the file. `data_folder` is the
// plug-in's data folder. Refused: names with a ".." component, paths outside the data folder,
// what is not an existing regular file, files with any execute permission bit, and ".desktop"
// launchers.
std::string CheckDesktopFile(std::u16string_view path, std::u16string_view data_folder,
                             std::u16string& refusal);

class desktop_opener {
public:
    // The program run for each file: "xdg-open", looked up in PATH.
    static constexpr const char* kProgram = "xdg-open";
    // How long the destructor (on the GUI thread) lets a running opener finish before killing it.
    static constexpr std::chrono::milliseconds kGraceOnStop{500};

    desktop_opener() = default;
    ~desktop_opener();
    desktop_opener(const desktop_opener&) = delete;
    desktop_opener& operator=(const desktop_opener&) = delete;

    // Queues the (checked, canonical) file; the worker starts on the first call. GUI thread.
    void Open(std::string canonical_path);
    // Waits until every queued file has been handed over and its opener has ended (tests).
    bool WaitUntilIdle(std::chrono::milliseconds limit);

private:
    void Run();
    void Launch(const std::string& path);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace platform
