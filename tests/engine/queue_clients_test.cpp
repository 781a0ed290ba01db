// Pending writers of an inter-thread queue.

#include <gtest/gtest.h>

#include <vector>

#include "engine/interThreadQue.h"
#include "engine/my_output_stream.h"
#include "queue_test_helpers.h"

using queue_test::FourCC;
using queue_test::Pattern;
using queue_test::recording_receiver;

namespace {

// Checks when clients registered with an inter-thread queue get to write. A client added without
// the immediate flag stays pending until the writer service calls it back, and its frame then
// reaches the receiver through the message reader. The counting client records its calls, so the
// tests can tell a missed write from a doubled one. Pending clients are held back while the ring
// is short of room or an overflow backlog is draining.
constexpr int32_t kRefr = FourCC('r', 'e', 'f', 'r');

// Writes one "refr" frame per call, carrying its handle and a running count.
class counting_client : public QueClient {
public:
    explicit counting_client(int32_t handle) : handle_(handle) {}
    int32_t writes = 0;
    // When set, the client registers itself again from inside its own write callback.
    interThreadQue* reregister_on = nullptr;

    void WriteToQue(my_output_stream& out) override {
        ++writes;
        // The frame is handle, id, payload length and payload. The length is 4 because the payload
        // is one int32_t, and the first frame carries 1 since the count is raised beforehand.
        out << handle_ << kRefr << int32_t(4) << writes;
        if (reregister_on != nullptr) reregister_on->AddClient(this, false);
    }

private:
    int32_t handle_;
};

}  // namespace

TEST(QueueClients, ClientRegisteredTwiceWritesOnce) {
    interThreadQue q(4096);
    recording_receiver r;
    counting_client a(1), b(2);
    q.AddClient(&a, false);
    q.AddClient(&b, false);
    // Client a is still pending here, so this call neither adds a second entry nor moves it behind
    // b.
    q.AddClient(&a, false);
    EXPECT_TRUE(a.que_pending);
    q.ServiceWriters();
    q.ReadMessages(&r);
    EXPECT_EQ(a.writes, 1);
    EXPECT_EQ(b.writes, 1);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].handle, 1) << "clients write in registration order";
    EXPECT_EQ(r.messages[1].handle, 2);
    EXPECT_FALSE(a.que_pending);
    q.ServiceWriters();
    EXPECT_EQ(a.writes, 1) << "nothing pending any more";
}

TEST(QueueClients, ImmediateWriteOfAPendingClientWritesOnce) {
    interThreadQue q(4096);
    recording_receiver r;
    counting_client a(1), b(2);
    q.AddClient(&a, false);
    q.AddClient(&b, false);
    // The immediate flag makes a write inside this call and ends its pending state, so the later
    // service finds only b.
    q.AddClient(&a, true);
    EXPECT_EQ(a.writes, 1);
    EXPECT_FALSE(a.que_pending);
    q.ServiceWriters();
    EXPECT_EQ(a.writes, 1);
    EXPECT_EQ(b.writes, 1);
    q.ReadMessages(&r);
    EXPECT_EQ(r.messages.size(), 2u);
}

TEST(QueueClients, ClientThatRegistersAgainWhileWritingWaitsForNextService) {
    interThreadQue q(4096);
    counting_client a(1);
    a.reregister_on = &q;
    q.AddClient(&a, false);
    q.ServiceWriters();
    // One service pass calls the client once, even though it registered again meanwhile. Serving
    // it in the same pass would never end.
    EXPECT_EQ(a.writes, 1);
    EXPECT_TRUE(a.que_pending);
    q.ServiceWriters();
    EXPECT_EQ(a.writes, 2);
    // The second write has already registered the client again, so one more write follows before
    // it stops.
    a.reregister_on = nullptr;
    q.ServiceWriters();
    EXPECT_EQ(a.writes, 3);
    q.ServiceWriters();
    EXPECT_EQ(a.writes, 3);
}

TEST(QueueClients, ClientsWaitWhileTheRingHasAThousandBytesOrLessFree) {
    struct room_case {
        int32_t filled;  // bytes already in a 2048-byte ring (2047 capacity)
        bool writes;
    };
    // The frame takes only 16 bytes and would fit even into 47. The limit is a reserve that must
    // be exceeded, not the size of the frame.
    const room_case cases[] = {{1046, true}, {1047, false}, {2000, false}};  // free 1001, 1000, 47
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filled);
        interThreadQue q(2048);
        const auto bytes = Pattern(1, c.filled);
        q.write(c.filled, bytes.data());
        q.commit();
        counting_client a(1);
        q.AddClient(&a, false);
        q.ServiceWriters();
        EXPECT_EQ(a.writes, c.writes ? 1 : 0);
        // A client that is held back keeps its place and is not dropped.
        EXPECT_EQ(a.que_pending, !c.writes);
    }
}

TEST(QueueClients, ServiceInOverflowModeOnlyMovesTheBacklog) {
    interThreadQue q(2048);
    recording_receiver r;
    const auto big = Pattern(1, 3000);
    // With its 12-byte header the message takes 3012 bytes. The ring holds 2047 and the other 965
    // go to overflow.
    queue_test::SendMessage(q, 9, kRefr, big);
    ASSERT_FALSE(q.direct());
    counting_client a(1);
    q.AddClient(&a, false);
    q.ServiceWriters();
    EXPECT_EQ(a.writes, 0) << "pending writers wait while the backlog drains";
    // Reading frees ring space and servicing refills it from the backlog. The bound of 50 rounds
    // turns a stuck queue into a failure instead of a hang.
    for (int i = 0; i < 50 && a.writes == 0; ++i) {
        q.ReadMessages(&r);
        q.ServiceWriters();
    }
    EXPECT_EQ(a.writes, 1);
    // The loop ends right after the client writes, so its frame still has to be read.
    q.ReadMessages(&r);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].payload, big);
    EXPECT_EQ(r.messages[1].handle, 1);
}

TEST(QueueClients, RemovedClientNeverWrites) {
    interThreadQue q(4096);
    counting_client a(1), b(2), c(3);
    for (auto* client : {&a, &b, &c}) q.AddClient(client, false);
    // Removing both ends leaves b as the only entry, so the list's head and tail must both be
    // updated.
    q.RemoveClient(&c);  // the tail
    q.RemoveClient(&a);  // the head
    q.ServiceWriters();
    EXPECT_EQ(a.writes + c.writes, 0);
    EXPECT_EQ(b.writes, 1);
    // Adding the former tail again would lose the client if the list still ended at a removed
    // entry.
    q.AddClient(&c, false);  // the list is still sound after removals
    q.ServiceWriters();
    EXPECT_EQ(c.writes, 1);
}
