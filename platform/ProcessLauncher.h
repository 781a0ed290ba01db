#pragma once
// Starting programs for the "OS Command" module without a shell, off the audio thread.
//
// The command text is split into arguments here (SplitCommandLine); no shell ever sees it,
// so ';', '|', '$()' and the like are plain characters of an argument. A process_launcher
// owns one worker thread: the audio thread queues a start with Trigger (a semaphore post:
// no lock, no allocation, no wait) and the worker starts the program. The worker forks a
// short-lived intermediate child that forks the program and exits at once; the worker reaps
// the intermediate, and the program, orphaned, is reaped by the system. So no child of the
// host is ever left unreaped, and nothing waits for the program however long it runs.
//
// The program starts in the given working folder with the process's environment, an empty
// signal mask, and only descriptors 0, 1 and 2 open.

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// Arguments of a command line, by the usual Windows command-line rules: blanks (space, tab)
// separate arguments outside double quotes; a double quote toggles quoting and is removed;
// inside quotes "" is one quote; 2n backslashes before a quote give n backslashes (the quote
// then toggles), 2n+1 give n backslashes and a literal quote; other backslashes are kept.
// UTF-8 results. Nothing when the text holds a NUL (no argument could carry it).
std::optional<std::vector<std::string>> SplitCommandLine(std::u16string_view text);

// The file to execute for `program`: a name with a '/' as it is, else the first executable
// match in the absolute folders of PATH (relative entries are skipped). Empty when none.
std::string ResolveProgram(const std::string& program);

class process_launcher {
public:
    // `arguments`: the program (a path, or a name looked up in PATH) and its arguments;
    // `working_folder`: where the program starts. GUI thread.
    process_launcher(std::vector<std::string> arguments, std::string working_folder);
    // Starts queued before the stop still run once each, for at most this long; any left
    // after it are dropped.
    static constexpr std::chrono::milliseconds kDrainLimit{1000};

    // Stops the worker after it has begun the starts still queued (see kDrainLimit) and
    // joins it. GUI thread.
    ~process_launcher();
    process_launcher(const process_launcher&) = delete;
    process_launcher& operator=(const process_launcher&) = delete;

    // Queues one start. Audio thread safe: never blocks, locks or allocates.
    void Trigger();

    // Starts attempted by the worker so far (the program may still fail to execute).
    int32_t Attempts() const { return attempts_.load(std::memory_order_acquire); }

private:
    void Run();
    void Launch();

    std::vector<std::string> arguments_;
    std::string working_folder_;
    sem_t pending_{};
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> attempts_{0};
    std::thread worker_;
};

}  // namespace platform
