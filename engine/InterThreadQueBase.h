#pragma once
// The byte-queue interface shared by the inter-thread ring, the block queues behind it and
// the queue that combines them. Counts are bytes; a queue never interprets what it carries.

#include <cstdint>

class InterThreadQueBase {
public:
    virtual ~InterThreadQueBase() = default;

    // Slot order: write, read, commit, is empty, readable bytes, reset.
    virtual void write(int32_t count, const void* bytes) = 0;
    virtual void read(int32_t count, void* destination) = 0;
    virtual void commit() = 0;
    virtual bool is_empty() const = 0;
    virtual int32_t readable_bytes() const = 0;
    virtual void reset() = 0;
};
