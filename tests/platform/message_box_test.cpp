/*
 * Checks the recording message box and the clock helpers. A box call stores its text, flags and
 * caption and returns a button id, so a test can read back what was raised. That record lives
 * outside the tests, so the fixture empties it before and after each one and restores the echo and
 * the answer at the end. The clock test needs no fixture.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/Clock.h"
#include "platform/MessageBox.h"

namespace {

class MessageBoxSink : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
    }
    void TearDown() override {
        // Without this reset the IDNO set by one test would go on answering the boxes of the tests
        // after it.
        platform::set_message_box_answer(0);
        platform::set_message_box_echo(true);
        platform::clear_message_boxes();
    }
};

}  // namespace

TEST_F(MessageBoxSink, RecordsTextFlagsAndCaption) {
    platform::set_message_box_caption(u"Pad");
    EXPECT_EQ(platform::message_box(u"Can't load", platform::MB_ICONERROR), platform::IDOK);
    platform::message_box(u"Note", platform::MB_ICONINFORMATION, u"Other");
    const auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Can't load");
    EXPECT_EQ(boxes[0].flags, 0x10u);
    // A box raised without a caption takes the one set beforehand; a third argument replaces it
    // for that box alone.
    EXPECT_EQ(boxes[0].caption, u"Pad");
    EXPECT_EQ(boxes[1].caption, u"Other");
    platform::clear_message_boxes();
    EXPECT_TRUE(platform::recorded_message_boxes().empty());
}

TEST_F(MessageBoxSink, AnswersDefaultButtonOrTheTestsAnswer) {
    struct Case {
        unsigned flags;
        int answer;
    };
    // The expected answer is the first button of the set, so MB_RETRYCANCEL gives IDRETRY. Icon
    // bits combined into the flags must not change the choice.
    const Case cases[] = {
        {platform::MB_OK, platform::IDOK},
        {platform::MB_OKCANCEL | platform::MB_ICONWARNING, platform::IDOK},
        {platform::MB_YESNO | platform::MB_ICONQUESTION, platform::IDYES},
        {platform::MB_YESNOCANCEL, platform::IDYES},
        {platform::MB_RETRYCANCEL, platform::IDRETRY},
        {platform::MB_ABORTRETRYIGNORE, platform::IDABORT},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::message_box(u"?", c.flags), c.answer) << c.flags;
    platform::set_message_box_answer(platform::IDNO);
    EXPECT_EQ(platform::message_box(u"?", platform::MB_YESNO), platform::IDNO);
    EXPECT_EQ(platform::MB_ICONWARNING, 0x30u);
    EXPECT_EQ(platform::MB_ICONINFORMATION, 0x40u);
}

TEST_F(MessageBoxSink, ConcurrentBoxesAreAllRecordedAndBounded) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads of 400 boxes make 1600, enough to pass the limit of 1000 while the threads
        // compete.
        threads.emplace_back([] {
            for (int i = 0; i < 400; ++i) platform::message_box(u"x", platform::MB_OK);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(platform::recorded_message_boxes().size(), 1000u);  // the sink keeps the latest 1000
}

TEST(Clock, MonotonicSleepAndThreadIds) {
    const auto start = platform::monotonic_ms();
    platform::sleep_ms(20);
    const auto elapsed = platform::monotonic_ms() - start;
    // Just a lower bound is checked, since a scheduler may wake the thread late.
    EXPECT_GE(elapsed, 20);
    platform::sleep_ms(0);
    platform::sleep_ms(-5);
    platform::yield_thread();

    const auto main_id = platform::current_thread_id();
    EXPECT_EQ(main_id, platform::current_thread_id());
    // Starting from the main id makes the last check fail if the thread stores nothing; the join
    // comes before the read, so the two accesses cannot race.
    std::uint64_t other = main_id;
    std::thread([&other] { other = platform::current_thread_id(); }).join();
    EXPECT_NE(other, main_id);
}
