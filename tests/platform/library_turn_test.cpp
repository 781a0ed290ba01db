// Turns at a shared library: threads of this process take them one at a time, and another
// process never holds this process's turn (many test and host processes run at once; a turn
// that waited on them once timed out and let two editors into Xlib's input methods together).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/LibraryTurn.h"

namespace {

using platform::LibraryTurn;

// Threads each hold a turn for `hold`; gives the most that were ever inside at once.
int most_inside_at_once(LibraryTurn::library which, int threads, int rounds, std::chrono::microseconds hold) {
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&] {
            for (int k = 0; k < rounds; ++k) {
                const LibraryTurn turn(which);
                const int now = ++inside;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(hold);
                --inside;
            }
        });
    for (std::thread& t : running) t.join();
    return most.load();
}

TEST(LibraryTurn, ThreadsOfOneProcessTakeTurnsOneAtATime) {
    for (LibraryTurn::library which : {LibraryTurn::library::xlib_input_method, LibraryTurn::library::fontconfig})
        EXPECT_EQ(most_inside_at_once(which, 6, 20, std::chrono::microseconds(200)), 1);
}

TEST(LibraryTurn, AnotherProcessHoldingItsTurnNeitherBlocksNorUnlocksThisOne) {
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process holds its turn until told to let go.
        const LibraryTurn turn(LibraryTurn::library::xlib_input_method);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // Meanwhile two threads here hold turns long (longer than a turn was once waited for
    // before it was taken without the lock), and one also holds the other library's.
    EXPECT_EQ(most_inside_at_once(LibraryTurn::library::xlib_input_method, 2, 2, std::chrono::milliseconds(300)), 1);
    {
        const LibraryTurn xlib(LibraryTurn::library::xlib_input_method);
        const LibraryTurn fontconfig(LibraryTurn::library::fontconfig);
    }
    (void)!::write(release[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
