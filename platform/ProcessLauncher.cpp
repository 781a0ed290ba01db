#include "platform/ProcessLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Text.h"

extern char** environ;

namespace platform {

std::optional<std::vector<std::string>> SplitCommandLine(std::u16string_view text) {
    if (text.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    std::vector<std::string> args;
    const size_t n = text.size();
    size_t i = 0;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    for (;;) {
        while (i < n && blank(text[i])) ++i;
        if (i >= n) break;
        std::u16string arg;
        bool quoted = false;
        while (i < n) {
            const char16_t c = text[i];
            if (blank(c) && !quoted) break;
            if (c == u'\\') {
                size_t k = 0;
                while (i + k < n && text[i + k] == u'\\') ++k;
                if (i + k < n && text[i + k] == u'"') {
                    arg.append(k / 2, u'\\');
                    if (k % 2 == 1) {
                        arg.push_back(u'"');
                        i += k + 1;
                    } else {
                        i += k;  // the quote toggles on the next turn
                    }
                } else {
                    arg.append(k, u'\\');
                    i += k;
                }
                continue;
            }
            if (c == u'"') {
                if (quoted && i + 1 < n && text[i + 1] == u'"') {
                    arg.push_back(u'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        args.push_back(utf16_to_utf8(arg));
    }
    return args;
}

// Relative names with a '/' are taken in the working folder, where the program starts.
std::string ResolveProgram(const std::string& program) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr && path[0] != 0 ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        // Empty and relative entries would name the current folder of the host (or the
        // working folder): only absolute folders are searched.
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

process_launcher::process_launcher(std::vector<std::string> arguments, std::string working_folder)
    : arguments_(std::move(arguments)), working_folder_(std::move(working_folder)) {
    sem_init(&pending_, 0, 0);
    worker_ = std::thread([this] { Run(); });
}

process_launcher::~process_launcher() {
    stop_.store(true, std::memory_order_release);
    sem_post(&pending_);
    if (worker_.joinable()) worker_.join();
    sem_destroy(&pending_);
}

void process_launcher::Trigger() {
    sem_post(&pending_);
}

void process_launcher::Run() {
    for (;;) {
        while (sem_wait(&pending_) != 0 && errno == EINTR) {
        }
        if (stop_.load(std::memory_order_acquire)) break;
        Launch();
        attempts_.fetch_add(1, std::memory_order_acq_rel);
    }
    // Stopping. The wait above took one post: either the stop's own or a start queued just
    // before it, so the count left holds exactly the starts not yet begun. Each still runs
    // once (the edges happened while the project played), but only within kDrainLimit: a
    // trigger that streamed edges by the thousand must not hold the stopping thread for long.
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    while (sem_trywait(&pending_) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        Launch();
        attempts_.fetch_add(1, std::memory_order_acq_rel);
    }
}

void process_launcher::Launch() {
    if (arguments_.empty() || working_folder_.empty()) return;
    const std::string program = ResolveProgram(arguments_[0]);
    if (program.empty()) return;
    // Everything the children use is made before forking: after fork only async-signal-safe
    // calls are made.
    std::vector<char*> argv;
    argv.reserve(arguments_.size() + 1);
    for (std::string& a : arguments_) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* folder = working_folder_.c_str();
    const char* file = program.c_str();
    rlimit limit{};
    int highest = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = static_cast<int>(limit.rlim_cur < 1048576 ? limit.rlim_cur : 1048576);
    sigset_t none;
    sigemptyset(&none);

    const pid_t middle = fork();
    if (middle == 0) {
        const pid_t program_pid = fork();
        if (program_pid == 0) {
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            if (chdir(folder) != 0) _exit(127);
#ifdef SYS_close_range
            if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
                for (int fd = 3; fd < highest; ++fd) close(fd);
            execve(file, argv.data(), environ);
            _exit(127);
        }
        _exit(program_pid > 0 ? 0 : 1);
    }
    if (middle < 0) return;
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
