// Two threads on one queue: nothing lost, duplicated, torn or reordered. Run under
// ThreadSanitizer too (TESSALOOM_TSAN).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"
#include "queue_test_helpers.h"

using queue_test::Pattern;

namespace {

// Verifies sequence numbers and payload contents as messages arrive (reader thread).
class checking_receiver : public interThreadQueUser {
public:
    int32_t next = 0;
    int32_t errors = 0;
    void OnQueMessage(int32_t handle, int32_t id, my_input_stream* stream) override {
        auto* in = static_cast<my_msg_que_input_stream*>(stream);
        std::vector<uint8_t> payload(static_cast<size_t>(in->remaining()));
        in->Read(payload.data(), in->remaining());
        if (handle != next || id != 0x73657470 || payload != Pattern(handle, LengthOf(handle))) ++errors;
        next = handle + 1;
    }
    // Mostly small messages, now and then one longer than small rings.
    static int32_t LengthOf(int32_t seq) { return seq % 97 == 0 ? 5000 : (seq * 13) % 300; }
};

// A pending writer that sends the next sequence number whenever the service lets it.
class sequence_client : public QueClient {
public:
    explicit sequence_client(std::atomic<int32_t>* seq) : seq_(seq) {}
    void WriteToQue(my_output_stream& out) override {
        const int32_t s = seq_->fetch_add(1, std::memory_order_relaxed);
        const auto payload = Pattern(s, checking_receiver::LengthOf(s));
        out << s << int32_t(0x73657470) << int32_t(payload.size());
        out.Write(payload.data(), int32_t(payload.size()));
    }

private:
    std::atomic<int32_t>* seq_;
};

struct stress_case {
    int32_t queue_bytes;
    que_realtime_side realtime;
    bool use_clients;
};

class QueueStress : public ::testing::TestWithParam<stress_case> {};

}  // namespace

TEST_P(QueueStress, TwoThreadsLoseAndReorderNothing) {
    const stress_case c = GetParam();
    constexpr int32_t kMessages = 20000;
    interThreadQue q(c.queue_bytes, c.realtime);
    std::atomic<bool> writer_done{false};
    checking_receiver r;

    std::thread reader([&] {
        while (r.next < kMessages) {
            q.ReadMessages(&r);
            if (writer_done.load(std::memory_order_acquire) && r.next < kMessages) std::this_thread::yield();
        }
    });

    std::atomic<int32_t> seq{0};  // writer thread only; atomic for the client's convenience
    sequence_client client(&seq);
    while (seq.load(std::memory_order_relaxed) < kMessages) {
        if (c.use_clients) {
            q.AddClient(&client, false);
        } else {
            const int32_t s = seq.fetch_add(1, std::memory_order_relaxed);
            queue_test::SendMessage(q, s, 0x73657470, Pattern(s, checking_receiver::LengthOf(s)));
        }
        q.ServiceWriters();
    }
    // Drain the backlog; the reader may be slower than the writer.
    while (!q.direct() || client.que_pending) {
        q.ServiceWriters();
        std::this_thread::yield();
    }
    writer_done.store(true, std::memory_order_release);
    reader.join();

    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.next, kMessages);
    EXPECT_EQ(q.DroppedMessages(), 0);
}

INSTANTIATE_TEST_SUITE_P(Queues, QueueStress,
                         ::testing::Values(stress_case{32768, que_realtime_side::reader, false},
                                           stress_case{2048, que_realtime_side::none, false},
                                           stress_case{4096, que_realtime_side::none, true},
                                           stress_case{10000, que_realtime_side::none, true}));
