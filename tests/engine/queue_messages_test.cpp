// Framed messages through one inter-thread queue, driven from one thread step by step.

#include <gtest/gtest.h>

#include <vector>

#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"
#include "queue_test_helpers.h"

using queue_test::FourCC;
using queue_test::Pattern;
using queue_test::recording_receiver;
using queue_test::SendMessage;

namespace {

constexpr int32_t kNoti = FourCC('n', 'o', 't', 'i');

// Runs the writer service and the reader until both have nothing more to do.
void Pump(interThreadQue& q, interThreadQueUser& receiver, int max_rounds = 100000) {
    for (int i = 0; i < max_rounds; ++i) {
        q.ServiceWriters();
        q.ReadMessages(&receiver);
        if (q.is_empty() && q.direct() && !q.waiting()) return;
    }
    FAIL() << "queue did not drain";
}

}  // namespace

TEST(QueueMessages, SpillGoesToOverflowAndLaterWritesFollowIt) {
    interThreadQue q(16);
    const auto bytes = Pattern(1, 24);
    q.write(20, bytes.data());
    EXPECT_FALSE(q.direct());
    EXPECT_EQ(q.ring_free_space(), 0);
    EXPECT_EQ(q.overflow_bytes(), 5);
    q.commit();  // in overflow mode the writer service publishes

    q.ServiceWriters();  // ring full: nothing moves, but the 15 ring bytes become visible
    EXPECT_EQ(q.overflow_bytes(), 5);
    std::vector<uint8_t> out(24);
    q.read(15, out.data());  // the reader frees the ring...
    EXPECT_EQ(q.ring_free_space(), 15);

    q.write(4, bytes.data() + 20);  // ...but order demands the overflow queue takes this
    q.commit();
    EXPECT_EQ(q.overflow_bytes(), 9);
    q.ServiceWriters();
    EXPECT_TRUE(q.direct());
    EXPECT_EQ(q.overflow_bytes(), 0);
    q.read(9, out.data() + 15);
    EXPECT_EQ(out, bytes);
}

TEST(QueueMessages, DirectMessagesArriveWholeAndInOrder) {
    interThreadQue q(1024);
    recording_receiver r;
    for (int32_t i = 0; i < 20; ++i) SendMessage(q, i, kNoti, Pattern(i, i * 3));
    q.ReadMessages(&r);
    ASSERT_EQ(r.messages.size(), 20u);
    for (int32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(r.messages[size_t(i)].handle, i);
        EXPECT_EQ(r.messages[size_t(i)].id, kNoti);
        EXPECT_EQ(r.messages[size_t(i)].payload, Pattern(i, i * 3));
    }
    EXPECT_TRUE(q.is_empty());
}

TEST(QueueMessages, UncommittedMessageIsInvisible) {
    interThreadQue q(256);
    recording_receiver r;
    my_msg_que_output_stream out(&q, 5, kNoti);
    out << int32_t(4) << int32_t(42);
    q.ReadMessages(&r);
    EXPECT_TRUE(r.messages.empty());
    out.Send();
    q.ReadMessages(&r);
    ASSERT_EQ(r.messages.size(), 1u);
}

TEST(QueueMessages, HeaderWithIncompletePayloadWaitsForTheRest) {
    interThreadQue q(64);
    recording_receiver r;
    SendMessage(q, 1, kNoti, Pattern(1, 30));  // 42 bytes, 21 left free
    SendMessage(q, 2, kNoti, Pattern(2, 50));  // 62 bytes: 21 in the ring, 41 overflow
    EXPECT_FALSE(q.direct());
    q.ServiceWriters();  // publishes the ring part only
    q.ReadMessages(&r);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_TRUE(q.waiting()) << "header of message 2 read, payload incomplete";
    q.ServiceWriters();
    q.ReadMessages(&r);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[1].handle, 2);
    EXPECT_EQ(r.messages[1].payload, Pattern(2, 50));
    EXPECT_FALSE(q.waiting());
}

// Messages longer than the ring are gathered over several reads and delivered once, whole,
// on a queue whose reader may allocate and on one whose reader is the audio thread.
class QueueLargeMessage : public ::testing::TestWithParam<que_realtime_side> {};

TEST_P(QueueLargeMessage, IsGatheredAndDeliveredOnceComplete) {
    interThreadQue q(32768, GetParam());
    recording_receiver r;
    const auto big = Pattern(9, 40000);
    SendMessage(q, 77, kNoti, big);
    SendMessage(q, 78, kNoti, Pattern(10, 8));  // must still be framed correctly after it
    int reads_before_delivery = 0;
    for (int i = 0; i < 100 && r.messages.empty(); ++i) {
        q.ServiceWriters();
        q.ReadMessages(&r);
        ++reads_before_delivery;
    }
    EXPECT_GT(reads_before_delivery, 1);
    Pump(q, r);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].handle, 77);
    EXPECT_EQ(r.messages[0].payload, big);
    EXPECT_EQ(r.messages[1].handle, 78);
    EXPECT_EQ(r.messages[1].payload, Pattern(10, 8));
    EXPECT_EQ(q.SkippedMessages(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sides, QueueLargeMessage,
                         ::testing::Values(que_realtime_side::none, que_realtime_side::reader));

TEST(QueueMessages, RealtimeReaderSkipsMessageLargerThanItsGatherPool) {
    interThreadQue q(1024, que_realtime_side::reader);  // gather pool: 64 blocks
    recording_receiver r;
    SendMessage(q, 1, kNoti, Pattern(1, 100000));
    SendMessage(q, 2, kNoti, Pattern(2, 16));
    Pump(q, r);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].handle, 2);
    EXPECT_EQ(r.messages[0].payload, Pattern(2, 16));
    EXPECT_EQ(q.SkippedMessages(), 1);
}

TEST(QueueMessages, RealtimeWriterDropsWholeMessagesWhenItsPoolIsFull) {
    interThreadQue q(64, que_realtime_side::writer);  // overflow pool: 64 blocks of 1024
    recording_receiver r;
    int32_t sent = 0;
    while (q.DroppedMessages() == 0) {
        SendMessage(q, sent, kNoti, Pattern(sent, 1000));
        ++sent;
        ASSERT_LT(sent, 200);
    }
    // One more after the drop: kept only if it fits, never half.
    SendMessage(q, sent, kNoti, Pattern(sent, 10));
    Pump(q, r);
    std::vector<int32_t> handles;
    for (const auto& m : r.messages) {
        EXPECT_EQ(m.payload, Pattern(m.handle, m.handle == sent ? 10 : 1000)) << m.handle;
        handles.push_back(m.handle);
    }
    ASSERT_EQ(handles.size(), size_t(sent + 1 - q.DroppedMessages()));
    EXPECT_TRUE(std::is_sorted(handles.begin(), handles.end()));
    EXPECT_EQ(handles.back(), sent);
    EXPECT_EQ(std::find(handles.begin(), handles.end(), sent - 1), handles.end()) << "the dropped one";
    // The queue works normally afterwards.
    SendMessage(q, 500, kNoti, Pattern(3, 3000));
    Pump(q, r);
    EXPECT_EQ(r.messages.back().handle, 500);
    EXPECT_EQ(r.messages.back().payload, Pattern(3, 3000));
}

// Whatever a receiver reads of a payload, the next frame is found.
struct receiver_case {
    const char* name;
    int32_t read_bytes;  // bytes the receiver reads of a 20-byte payload (-1: nothing at all)
};

class partial_receiver : public interThreadQueUser {
public:
    explicit partial_receiver(int32_t read_bytes) : read_bytes_(read_bytes) {}
    std::vector<int32_t> noti_args;
    bool overread_failed = false;

    void OnQueMessage(int32_t handle, int32_t id, my_input_stream* stream) override {
        if (handle == 7 && id == kNoti) {
            int32_t a = 0, b = 0;
            *stream >> a >> b;
            noti_args = {a, b};
            return;
        }
        if (read_bytes_ < 0) return;  // no receiving object: nothing is read
        std::vector<uint8_t> scratch(static_cast<size_t>(read_bytes_));
        stream->Read(scratch.data(), read_bytes_);
        overread_failed = stream->failed();
        if (read_bytes_ > 20) {
            for (int32_t i = 20; i < read_bytes_; ++i)
                EXPECT_EQ(scratch[size_t(i)], 0) << "bytes past the payload";
        }
    }

private:
    int32_t read_bytes_;
};

TEST(QueueMessages, NextFrameFollowsWhateverTheReceiverRead) {
    const receiver_case cases[] = {
        {"unknown handle", -1}, {"unknown id, reads nothing", 0}, {"reads part", 6},
        {"reads all", 20},      {"reads too much", 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        interThreadQue q(256);
        partial_receiver r(c.read_bytes);
        SendMessage(q, 99, FourCC('z', 'z', 'z', 'z'), Pattern(1, 20));
        my_msg_que_output_stream out(&q, 7, kNoti);
        out << int32_t(8) << int32_t(123) << int32_t(-5);
        out.Send();
        q.ReadMessages(&r);
        EXPECT_EQ(r.noti_args, (std::vector<int32_t>{123, -5}));
        EXPECT_EQ(r.overread_failed, c.read_bytes > 20);
        EXPECT_TRUE(q.is_empty());
    }
}

TEST(QueueMessages, NegativeLengthIsReadAsEmptyPayload) {
    interThreadQue q(256);
    recording_receiver r;
    my_msg_que_output_stream bad(&q, 3, kNoti);
    bad << int32_t(-100);
    bad.Send();
    SendMessage(q, 4, kNoti, Pattern(4, 8));
    q.ReadMessages(&r);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].handle, 4);
    EXPECT_EQ(q.SkippedMessages(), 1);
}

TEST(QueueMessages, ResetEmptiesEverything) {
    interThreadQue q(32);
    const auto bytes = Pattern(1, 100);
    q.write(100, bytes.data());
    q.commit();
    q.reset();
    EXPECT_TRUE(q.is_empty());
    EXPECT_TRUE(q.direct());
    EXPECT_EQ(q.ring_free_space(), 31);
    recording_receiver r;
    SendMessage(q, 1, kNoti, Pattern(1, 4));
    q.ReadMessages(&r);
    EXPECT_EQ(r.messages.size(), 1u);
}
