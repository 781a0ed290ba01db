// The blocking-call counter the audio-thread test relies on: each kind of call it watches is
// counted on the counting thread only, whether the test program makes it directly or through
// the C++ library (which reaches the replaced functions as a plug-in loaded with dlopen does).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/BlockingCallCounter.h"

namespace {

struct blocking_form {
    const char* name;
    std::function<void()> run;
};

TEST(BlockingCallCounter, CountsEveryWatchedCallOnTheCountingThreadOnly) {
    if (!tl_test::CountsBlockingCalls()) GTEST_SKIP() << "a sanitizer's runtime owns these functions";
    std::mutex m;
    std::condition_variable cv;
    sem_t sem;
    sem_init(&sem, 0, 1);
    const std::vector<blocking_form> forms = {
        {"std::mutex", [&] { std::lock_guard<std::mutex> hold(m); }},
        {"try_lock", [&] { if (m.try_lock()) m.unlock(); }},
        {"condition wait",
         [&] {
             std::unique_lock<std::mutex> hold(m);
             cv.wait_for(hold, std::chrono::microseconds(1));
         }},
        {"sem_wait", [&] { sem_wait(&sem); sem_post(&sem); }},
        {"sleep_for", [] { std::this_thread::sleep_for(std::chrono::microseconds(1)); }},
        {"usleep", [] { usleep(1); }},
        {"fopen and fwrite",
         [] {
             if (FILE* f = std::fopen("/dev/null", "w")) {
                 std::fwrite("x", 1, 1, f);
                 std::fclose(f);
             }
         }},
        {"open and write",
         [] {
             const int fd = open("/dev/null", O_WRONLY);
             if (fd >= 0) {
                 (void)!write(fd, "x", 1);
                 close(fd);
             }
         }},
    };
    for (const blocking_form& form : forms) {
        SCOPED_TRACE(form.name);
        tl_test::SetBlockingCallCounting(true);
        const int64_t before = tl_test::BlockingCallCount();
        form.run();
        const int64_t counted = tl_test::BlockingCallCount() - before;
        tl_test::SetBlockingCallCounting(false);
        EXPECT_GE(counted, 1);
        // Another thread's calls are not this thread's count, nor counted while off.
        int64_t other = -1;
        std::thread([&] {
            form.run();
            other = tl_test::BlockingCallCount();
        }).join();
        EXPECT_EQ(other, 0);
    }
    sem_destroy(&sem);
}

}  // namespace
