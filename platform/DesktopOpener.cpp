/*
 * Decides whether a data file may be given to the desktop, and runs xdg-open on it from a
 * background thread. CheckDesktopFile turns a requested name into a canonical path or a refusal
 * text; Open takes its path as it is, so the check has to come first. Open queues the path under
 * mutex_, Run takes one at a time, and Launch forks the child, polls for its end and reports a
 * failure. The destructor sets stop_, which ends Run's loop and also starts the countdown after
 * which Launch kills a running child.
 */
#include "platform/DesktopOpener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/ProcessLauncher.h"
#include "platform/Text.h"

extern char** environ;

namespace platform {

namespace {

std::u16string quoted(std::u16string_view name) {
    return u"\"" + std::u16string(name) + u"\"";
}

// Splits at both kinds of slash and compares whole components, so "a/../b" is caught at its second
// piece while "a..b" passes. The last piece ends at path.size(), which puts start one past it and
// ends the loop.
bool has_parent_component(std::u16string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(u"/\\", start);
        if (end == std::u16string_view::npos) end = path.size();
        if (path.substr(start, end - start) == u"..") return true;
        start = end + 1;
    }
    return false;
}

// The canonical form of an existing path, or empty.
std::string canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool ends_with_ignoring_case(std::u16string_view text, std::u16string_view suffix) {
    // Only the text is lowered, so the suffix has to be given in lower case.
    return text.size() >= suffix.size() && to_lower(text.substr(text.size() - suffix.size())) == suffix;
}

// What the opener's exit status says (xdg-open's documented codes).
std::u16string exit_reason(int code) {
    switch (code) {
        case 1:
            return u"xdg-open did not understand its arguments";
        case 2:
            return u"xdg-open did not find the file";
        case 3:
            return u"the desktop has no program to open it (xdg-open found no tool)";
        case 4:
            return u"the desktop's program to open it failed";
        case 127:
            return u"xdg-open could not be started";
        default:
            return uformat("xdg-open ended with status %d", code);
    }
}

}  // namespace

std::string CheckDesktopFile(std::u16string_view path, std::u16string_view data_folder,
                             std::u16string& refusal) {
    const std::u16string name = quoted(path);
    auto refuse = [&](const char16_t* reason) {
        refusal = u"Couldn't open " + name + u": " + reason + u".";
        return std::string();
    };
    if (path.empty()) return refuse(u"no file name was given");
    if (has_parent_component(path)) return refuse(u"a file name may not climb out of a folder with \"..\"");
    const std::string folder = data_folder.empty() ? std::string() : canonical(utf16_to_utf8(data_folder));
    if (folder.empty()) return refuse(u"the plug-in's data folder does not exist");
    const std::string file = canonical(utf16_to_utf8(path));
    if (file.empty()) return refuse(u"there is no such file");
    // Both paths are canonical here, so a plain prefix comparison decides. The slash test keeps
    // out neighbours: with the folder "/p/data", the file "/p/data2/x" shares the first 7
    // characters but has "2" where the slash must be.
    if (file.size() <= folder.size() + 1 || file.compare(0, folder.size(), folder) != 0 ||
        file[folder.size()] != '/')
        return refuse(u"only files inside the plug-in's data folder are opened");
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return refuse(u"there is no such file");
    if (!S_ISREG(st.st_mode)) return refuse(u"it is not a regular file");
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return refuse(u"it is an executable file, which the desktop would run");
    // The resolved name is tested, so a link called "notes.txt" that leads to a launcher is
    // refused too.
    if (ends_with_ignoring_case(utf8_to_utf16(file), u".desktop"))
        return refuse(u"it is a desktop launcher, which the desktop would run");
    refusal.clear();
    return file;
}

desktop_opener::~desktop_opener() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    // Joined outside the lock, since Run and Launch both need mutex_ to see stop_. The worker is
    // not joinable when Open never started it.
    if (worker_.joinable()) worker_.join();
}

void desktop_opener::Open(std::string canonical_path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        queue_.push_back(std::move(canonical_path));
        if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    }
    wake_.notify_all();
}

bool desktop_opener::WaitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // busy_ covers the time when the last path has left the queue but its child still runs.
    // Answers false when the limit passes first.
    return wake_.wait_for(lock, limit, [this] { return queue_.empty() && !busy_; });
}

void desktop_opener::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        std::string path = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Unlocked while the child runs, so that Open can go on queueing and Launch can take
        // mutex_ itself, which is not recursive.
        lock.unlock();
        Launch(path);
        lock.lock();
        busy_ = false;
        wake_.notify_all();
    }
}

void desktop_opener::Launch(const std::string& path) {
    const std::u16string name = quoted(utf8_to_utf16(path));
    const std::string program = ResolveProgram(kProgram);
    if (program.empty()) {
        message_box(u"Couldn't open " + name +
                        u": the program xdg-open was not found (it comes with the package xdg-utils).",
                    MB_OK | MB_ICONWARNING);
        return;
    }
    // Everything the child uses is made before forking: after fork only async-signal-safe
    // calls are made.
    std::string arg0 = kProgram;
    std::string arg1 = path;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    rlimit limit{};
    // Bound for the descriptor loop in the child: the soft limit, capped at 1048576, or 1024 when
    // there is no finite limit to go by.
    int highest = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = static_cast<int>(limit.rlim_cur < 1048576 ? limit.rlim_cur : 1048576);
    sigset_t none;
    sigemptyset(&none);
    const pid_t child = fork();
    if (child == 0) {
        // A mask of blocked signals and an ignored SIGPIPE would both survive execve, so the child
        // resets them first.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        const int null_in = open("/dev/null", O_RDONLY);
        // When open answers 0, standard input was closed and /dev/null already sits in its place;
        // closing it would undo that.
        if (null_in >= 0 && null_in != 0) {
            dup2(null_in, 0);
            close(null_in);
        }
#ifdef SYS_close_range
        if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
            for (int fd = 3; fd < highest; ++fd) close(fd);
        execve(program.c_str(), argv, environ);
        // Reached only when execve failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and exit_reason has a text for 127.
        _exit(127);
    }
    if (child < 0) {
        message_box(u"Couldn't open " + name + u": no process could be started.", MB_OK | MB_ICONWARNING);
        return;
    }
    // Waits for the opener (it hands the file to the desktop and ends); once the opener is
    // being destroyed, a child that has not ended within the grace period is killed.
    int status = 0;
    // The default time point means no deadline yet; the first pass that sees stop_ sets it, and
    // later passes leave it alone.
    std::chrono::steady_clock::time_point kill_at{};
    for (;;) {
        // WNOHANG answers 0 while the child runs, so the loop can look at stop_ between polls,
        // about every 5 ms.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ && kill_at == std::chrono::steady_clock::time_point{})
                kill_at = std::chrono::steady_clock::now() + kGraceOnStop;
        }
        if (kill_at != std::chrono::steady_clock::time_point{} &&
            std::chrono::steady_clock::now() >= kill_at) {
            kill(child, SIGKILL);
            // A killed child still has to be reaped or it stays a zombie; an interrupted wait is
            // repeated. This path shows no message.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        usleep(5000);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    const std::u16string reason = WIFEXITED(status)
                                      ? exit_reason(WEXITSTATUS(status))
                                      : uformat("xdg-open was ended by signal %d", WTERMSIG(status));
    message_box(u"Couldn't open " + name + u": " + reason + u".", MB_OK | MB_ICONWARNING);
}

}  // namespace platform
