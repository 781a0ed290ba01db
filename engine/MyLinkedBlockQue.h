#pragma once
// Unbounded byte queue made of 1024-byte blocks linked in a ring that grows when the writer
// catches up with the reader, and never shrinks. Used by one thread only (the inter-thread
// queue's writer for its overflow queue, its reader for the gather queue); nothing here is
// atomic.
//
// A queue on a real-time thread must not allocate: construct it with the number of blocks
// it may ever use and growable = false. A write that would need a new block then fails as a
// whole (nothing is stored) and answers false.

#include <cstdint>

#include "engine/InterThreadQueBase.h"

class MyLinkedBlockQue : public InterThreadQueBase {
public:
    static constexpr int32_t kBlockBytes = 1024;

    explicit MyLinkedBlockQue(int32_t initial_blocks = 2, bool growable = true);
    ~MyLinkedBlockQue() override;
    MyLinkedBlockQue(const MyLinkedBlockQue&) = delete;
    MyLinkedBlockQue& operator=(const MyLinkedBlockQue&) = delete;

    void write(int32_t count, const void* bytes) override { try_write(count, bytes); }
    // Stores all `count` bytes, or nothing (false) when the queue may not grow and lacks room.
    bool try_write(int32_t count, const void* bytes);
    // Copies out min(count, readable) bytes; answers how many.
    int32_t read_some(int32_t count, void* destination);
    void read(int32_t count, void* destination) override { read_some(count, destination); }
    void commit() override {}
    bool is_empty() const override;
    int32_t readable_bytes() const override;
    // Read block := write block, offsets 0. No block is freed.
    void reset() override;

    // Bytes that can be written without adding a block.
    int32_t free_without_growth() const;
    int32_t block_count() const { return block_count_; }
    bool growable() const { return growable_; }

    // The write position, to take back everything written after it (a message that could not
    // be completed). Valid while no reset() happens in between.
    struct mark {
        void* block = nullptr;
        int32_t offset = 0;
        int64_t written = 0;
    };
    mark write_mark() const;
    void rollback_to(const mark& m);

private:
    struct block;
    void insert_block_after(block* at);

    block* read_block_ = nullptr;
    block* write_block_ = nullptr;
    int32_t read_offset_ = 0;
    int32_t write_offset_ = 0;
    int32_t block_count_ = 0;
    bool growable_ = true;
    // Running totals: readable bytes = written - read, without walking the ring.
    int64_t total_written_ = 0;
    int64_t total_read_ = 0;
};
