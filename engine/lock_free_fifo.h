#pragma once
// Single-producer single-consumer byte ring with a separate commit step.
//
// Threads: exactly one writer thread (write, commit, free_space) and one reader thread
// (read, readable_bytes, is_empty). No lock is taken. The writer owns the write index and
// publishes the committed write index with release order after the bytes it covers; the
// reader owns the read index and publishes it with release order once the bytes are copied
// out, so the writer never overwrites bytes still being read. reset() needs both sides quiet.
//
// At most size - 1 bytes are ever stored (one byte stays free to tell full from empty).
// Bytes written but not committed are invisible to the reader, so a writer that commits once
// per whole message never lets the reader see part of it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/InterThreadQueBase.h"

class lock_free_fifo : public InterThreadQueBase {
public:
    // `size` in bytes; values below 2 are raised to 2 (a ring of one byte could hold nothing).
    explicit lock_free_fifo(int32_t size);

    // Writer thread. Copies at the write index with wrap-around; does not check free space
    // (callers do, with free_space()).
    void write(int32_t count, const void* bytes) override;
    // Writer thread: makes everything written so far visible to the reader.
    void commit() override;
    // Writer thread: bytes that can still be written.
    int32_t free_space() const;
    // Writer thread: the write index, and moving it back to an earlier value to take back
    // bytes not yet committed (never behind the committed write index).
    int32_t write_position() const { return write_index_; }
    void rewind_write(int32_t position) { write_index_ = position; }

    // Reader thread. Copies from the read index with wrap-around; does not check readable
    // bytes (callers do).
    void read(int32_t count, void* destination) override;
    // Reader thread: moves the read index without copying (the bytes are dropped).
    void discard(int32_t count);
    // Reader thread: the committed bytes not yet read, and the length of the part of them
    // that lies before the end of the buffer (one contiguous run).
    int32_t readable_bytes() const override;
    int32_t contiguous_readable() const;
    bool is_empty() const override;

    // Both threads quiet: all three indices 0.
    void reset() override;

    int32_t size() const { return size_; }
    // The most the ring can hold.
    int32_t capacity() const { return size_ - 1; }

private:
    int32_t size_;
    std::unique_ptr<uint8_t[]> buffer_;
    std::atomic<int32_t> read_index_{0};
    int32_t write_index_ = 0;  // writer thread only
    std::atomic<int32_t> committed_write_index_{0};
};
