#pragma once
// A one-way channel of framed messages between two threads (GUI -> audio, audio -> GUI).
//
// Frame, little-endian: int32 handle of the target object, int32 message id (four-character
// code, first character in the highest byte), int32 payload length, then the payload.
//
// The queue is a lock-free ring (lock_free_fifo) with an overflow queue behind it and a list
// of pending writers (QueClient) that write only when the ring has room.
//
// Threads: exactly one writer thread calls write, commit, AddClient, RemoveClient,
// ServiceWriters and the writer-side queries; exactly one reader thread calls ReadMessages.
// The overflow queue, the pending list and the direct flag belong to the writer; the gather
// queue and the waiting header to the reader. reset() needs both sides quiet.
//
// Real-time sides never allocate: when the writer is the audio thread its overflow queue is a
// fixed pool of blocks (a message that does not fit is dropped whole and counted); when the
// reader is the audio thread its gather queue, which collects messages longer than the ring,
// is a fixed pool too (a longer message is skipped by its length and counted).

#include <cstdint>

#include "engine/InterThreadQueBase.h"
#include "engine/MyLinkedBlockQue.h"
#include "engine/lock_free_fifo.h"

class my_output_stream;
class my_input_stream;

// Size of a frame header: handle, id, payload length.
inline constexpr int32_t kQueueMessageHeaderBytes = 12;

// The header of one message as it travels in a queue.
struct queue_message {
    int32_t handle = 0;
    int32_t id = 0;
    int32_t length = 0;
};

// Something with messages to send when the queue has room. Lives on the writer thread;
// must be removed from every queue it is pending on (RemoveClient) before it is destroyed.
class QueClient {
public:
    virtual ~QueClient() = default;
    // Writes whole frames (header and payload) into `out`.
    virtual void WriteToQue(my_output_stream& out) = 0;

    QueClient* que_next = nullptr;
    bool que_pending = false;
};

// Receiver of the messages read from a queue (reader thread).
class interThreadQueUser {
public:
    virtual ~interThreadQueUser() = default;
    // `stream` holds exactly the payload. Whatever the receiver leaves unread is skipped.
    virtual void OnQueMessage(int32_t handle, int32_t id, my_input_stream* stream) = 0;
};

enum class que_realtime_side { none, writer, reader };

class interThreadQue : public InterThreadQueBase {
public:
    // Ring free space below which the writer service lets pending clients wait, so that
    // messages written directly still find room.
    static constexpr int32_t kClientReserveBytes = 1000;
    // Pool size of the block queue on a real-time side.
    static constexpr int32_t kRealtimePoolBlocks = 64;

    explicit interThreadQue(int32_t size, que_realtime_side realtime = que_realtime_side::none);

    // Writer thread.
    void write(int32_t count, const void* bytes) override;
    void commit() override;
    void AddClient(QueClient* client, bool immediately);
    void RemoveClient(QueClient* client);
    void ServiceWriters();
    bool direct() const { return direct_; }
    // Messages lost because a real-time writer's overflow pool was full.
    int64_t DroppedMessages() const { return dropped_messages_; }
    // Writer thread (reads the overflow queue): ring plus overflow.
    bool is_empty() const override;
    int32_t readable_bytes() const override;
    int32_t ring_free_space() const { return ring_.free_space(); }
    int32_t overflow_bytes() const { return overflow_.readable_bytes(); }

    // Reader thread.
    void ReadMessages(interThreadQueUser* receiver);
    // Reads from the ring (the payload of the message being delivered).
    void read(int32_t count, void* destination) override;
    bool waiting() const { return waiting_; }
    // Messages skipped because a real-time reader could not gather them, or because their
    // length was negative.
    int64_t SkippedMessages() const { return skipped_messages_; }

    // Both sides quiet.
    void reset() override;

    int32_t size() const { return ring_.size(); }

private:
    void deliver(interThreadQueUser* receiver, InterThreadQueBase* source);
    void rollback_message();
    void mark_message_end();

    bool direct_ = true;
    lock_free_fifo ring_;
    MyLinkedBlockQue overflow_;
    QueClient* clients_head_ = nullptr;
    QueClient* clients_tail_ = nullptr;
    MyLinkedBlockQue gather_;
    bool waiting_ = false;
    queue_message waiting_for_;

    // Writer side: state at the last commit, to take back a message that could not be stored.
    MyLinkedBlockQue::mark overflow_mark_;
    int32_t ring_mark_ = 0;
    bool direct_at_commit_ = true;
    bool message_failed_ = false;
    int64_t dropped_messages_ = 0;

    // Reader side: bytes of an over-long message still to drop.
    bool discarding_ = false;
    int32_t discard_left_ = 0;
    int64_t skipped_messages_ = 0;
};
