#pragma once
// An Xvfb server of our own for tests that need an X display: started on a free display
// number, stopped with the object. Running() is false when Xvfb is not installed or does not
// come up; such tests skip.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace tl_test {

// An Xvfb server of our own on a free display number, stopped with the object.
class Xvfb {
public:
    // `depth`: the bits per pixel of the server's screen (24, or 16 for a 16-bit visual).
    explicit Xvfb(int depth = 24) {
        const std::string screen = "1024x768x" + std::to_string(depth);
        const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
        std::string binary;
        for (const char* c : candidates)
            if (::access(c, X_OK) == 0) binary = c;
        if (binary.empty()) return;
        for (int n = 40 + static_cast<int>(::getpid() % 200); n < 400; ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
            const std::string display = ":" + std::to_string(n);
            pid_t pid = ::fork();
            if (pid == 0) {
                // The server goes with the test process, even when that one dies.
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                ::execl(binary.c_str(), "Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid < 0) return;
            for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Another test may have taken the same number a moment earlier: then this server
            // exits at once (the display is locked) and the next number is tried.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (::waitpid(pid, nullptr, WNOHANG) == pid) continue;
            if (!std::filesystem::exists(socket)) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
                continue;
            }
            pid_ = pid;
            display_ = display;
            return;
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0; }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace tl_test
