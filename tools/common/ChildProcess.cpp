#include "tools/common/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/common/OutputFile.h"

namespace {

// The byte the child sends after the work's answer: an answer without it is one the child
// never finished (the work ended the process).
constexpr char kAnswered = '\x06';

}  // namespace

std::string ChildEnd::What(int seconds) const {
    if (answer) return {};
    if (not_started) return "could not be run (no child process could be made)";
    if (timed_out) return "gave no answer in " + std::to_string(seconds) + " s";
    if (too_long) return "answered more than the tool takes";
    if (signal_number != 0) {
        const char* name = ::sigabbrev_np(signal_number);
        const std::string which =
            "signal " + std::to_string(signal_number) + (name != nullptr ? std::string(", SIG") + name : "");
        return (signal_number == SIGABRT ? "aborted (" : "crashed (") + which + ")";
    }
    if (exit_code >= 0) return "ended the process (exit status " + std::to_string(exit_code) + ")";
    return "ended without an answer";
}

ChildEnd RunInChild(const std::function<std::string()>& work, int seconds, std::size_t most) {
    ChildEnd end;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        end.not_started = true;
        return end;
    }
    std::fflush(nullptr);
    // The interrupts stay blocked until the child is known to the handler.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interrupts, s);
    ::sigprocmask(SIG_BLOCK, &interrupts, &previous);
    const pid_t child = ::fork();
    if (child > 0) OutputFile::SetRunningChild(child);
    if (child != 0) ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        end.not_started = true;
        return end;
    }
    if (child == 0) {
        // The tool's interrupt handler is the tool's: the child just ends.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::close(fds[0]);
        const std::string bytes = work() + kAnswered;
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.data() + written, bytes.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    bool complete = false;
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) timed_out = true;
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.size() > most + 1) {
            end.too_long = true;
            break;
        }
    }
    ::close(fds[0]);
    if (!complete) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    OutputFile::SetRunningChild(0);
    if (!complete) {
        end.timed_out = timed_out && !end.too_long;
        return end;
    }
    if (WIFSIGNALED(status)) {
        end.signal_number = WTERMSIG(status);
    } else if (WIFEXITED(status) && (WEXITSTATUS(status) != 0 || answer.empty() || answer.back() != kAnswered)) {
        end.exit_code = WEXITSTATUS(status);
    } else {
        answer.pop_back();
        end.answer = std::move(answer);
    }
    return end;
}
