// RunInChild with work whose code does not end as a child should: a process it starts keeps
// the answer's pipe open after the child ended (a plug-in that starts a helper of its own), or
// the child closes the pipe and goes on without ending. The first answer counts as soon as the
// child has ended; the second is ended at the time limit instead of waited for without end.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "tools/common/ChildProcess.h"

namespace {

TEST(RunInChild, AnswersOnceTheChildEndsAndEndsAChildThatClosedItsPipeAtTheLimit) {
    // A grandchild that holds the pipe (it waits; the test ends it, or else its alarm).
    const ChildEnd held = RunInChild(
        [] {
            const pid_t grandchild = ::fork();
            if (grandchild == 0) {
                ::alarm(120);
                for (;;) ::pause();
            }
            return std::to_string(grandchild);
        },
        30, 64);
    ASSERT_TRUE(held.answer.has_value()) << held.What(30);
    const pid_t grandchild = std::stoi(*held.answer);
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);

    // The pipe closed, and a child that does not end.
    const ChildEnd closed = RunInChild(
        [] {
            ::close_range(3, ~0U, 0);
            for (;;) ::pause();
            return std::string();
        },
        1, 64);
    EXPECT_FALSE(closed.answer.has_value());
    EXPECT_TRUE(closed.timed_out);
    EXPECT_EQ(closed.What(1), "gave no answer in 1 s");
}

}  // namespace
