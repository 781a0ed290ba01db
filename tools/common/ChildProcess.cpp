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

#include "tools/common/OutputFile.h"

std::optional<std::string> RunInChild(const std::function<std::string()>& work, int seconds, std::size_t most) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    std::fflush(nullptr);
    // The interrupts stay blocked until the child is known to the handler.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, s);
    ::sigprocmask(SIG_BLOCK, &interrupts, &previous);
    const pid_t child = ::fork();
    if (child > 0) OutputFile::SetRunningChild(child);
    if (child != 0) ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        // The tool's interrupt handler is the tool's: the child just ends.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::close(fds[0]);
        const std::string bytes = work();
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.size() > most) break;
    }
    ::close(fds[0]);
    if (!complete) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    OutputFile::SetRunningChild(0);
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}
