#include "tools/common/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
        // The tool's standard output carries its answer alone: whatever the work's code prints
        // there (a hosted plug-in's chatter) goes to standard error.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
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
    // The child has ended once it can be waited for; it is not reaped here, so that its id
    // stays its own until the wait below. A pidfd tells of its end as the pipe tells of bytes;
    // without one (an older kernel) the wait looks again every 50 ms.
    auto ended = [child] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child;
    };
    const int child_fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    // The answer is complete when the child has ended, not when the pipe closes: a process the
    // work started may hold the pipe open after the child ended, and the work may close the
    // pipe and go on (then it is ended at the time limit).
    std::string answer;
    bool finished = false, eof = false, timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p[2] = {{eof ? -1 : fds[0], POLLIN, 0}, {child_fd, POLLIN, 0}};
        const int wait_ms = static_cast<int>(child_fd >= 0 ? left.count() : std::min<long long>(left.count(), 50));
        const int ready = ::poll(p, 2, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (!eof && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                answer.append(buffer, static_cast<std::size_t>(n));
                if (answer.size() > most + 1) {
                    end.too_long = true;
                    break;
                }
                continue;  // what the child wrote is read before its end counts
            }
            eof = true;
        }
        if (ended()) {
            // Every byte it wrote is in the pipe by now: what came after the last look is read
            // without waiting (a process it started may still hold the pipe).
            finished = true;
            ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
            while (!eof) {
                char buffer[4096];
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                answer.append(buffer, static_cast<std::size_t>(n));
                if (answer.size() > most + 1) {
                    end.too_long = true;
                    finished = false;
                    break;
                }
            }
            break;
        }
    }
    ::close(fds[0]);
    if (child_fd >= 0) ::close(child_fd);
    // The interrupts wait while the child is ended and reaped, so that the handler never sends
    // a signal to an id that is no longer the child's.
    ::sigprocmask(SIG_BLOCK, &interrupts, nullptr);
    if (!finished) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    OutputFile::SetRunningChild(0);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (!finished) {
        end.timed_out = timed_out;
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
