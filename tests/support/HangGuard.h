#pragma once
// A watchdog for tests of code that could loop for ever (a module whose run loop stops
// advancing, a timer re-queued at its own instant): while a guard lives, a thread waits for it
// to be destroyed; if that takes longer than the limit, it names the guarded step on standard
// error and aborts the process, so the test fails at once instead of hanging CTest.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tl_test {

class HangGuard {
public:
    HangGuard(std::string what, std::chrono::milliseconds limit)
        : what_(std::move(what)), watcher_([this, limit] { Watch(limit); }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watcher_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    void Watch(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (finished_.wait_for(lock, limit, [this] { return done_; })) return;
        std::fprintf(stderr, "HangGuard: '%s' did not finish within %lld ms\n", what_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watcher_;  // last: starts once the members above exist
};

}  // namespace tl_test
