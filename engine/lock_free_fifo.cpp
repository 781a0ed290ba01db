#include "engine/lock_free_fifo.h"

#include <algorithm>
#include <cstring>

#include "engine/TouchPages.h"

lock_free_fifo::lock_free_fifo(int32_t size)
    : size_(std::max<int32_t>(size, 2)), buffer_(new uint8_t[size_]) {
    // Every page is written once here, on the thread that makes the ring: a large buffer comes
    // straight from the system untouched, and the writer (the audio thread) would otherwise
    // take a page fault at its first write to each page.
    TouchPages(buffer_.get(), static_cast<size_t>(size_));
}

int32_t lock_free_fifo::free_space() const {
    // Acquire: the reader's copies out of the freed bytes happen before we reuse them.
    int32_t space = read_index_.load(std::memory_order_acquire) - write_index_;
    if (space <= 0) space += size_;
    return space - 1;
}

void lock_free_fifo::write(int32_t count, const void* bytes) {
    if (count <= 0) return;
    const auto* src = static_cast<const uint8_t*>(bytes);
    const int32_t first = std::min(count, size_ - write_index_);
    std::memcpy(buffer_.get() + write_index_, src, static_cast<size_t>(first));
    if (count > first) std::memcpy(buffer_.get(), src + first, static_cast<size_t>(count - first));
    write_index_ = (write_index_ + count) % size_;
}

void lock_free_fifo::commit() {
    // Release: the bytes written above are visible before the index that covers them.
    committed_write_index_.store(write_index_, std::memory_order_release);
}

int32_t lock_free_fifo::readable_bytes() const {
    int32_t n =
        committed_write_index_.load(std::memory_order_acquire) - read_index_.load(std::memory_order_relaxed);
    if (n < 0) n += size_;
    return n;
}

int32_t lock_free_fifo::contiguous_readable() const {
    const int32_t committed = committed_write_index_.load(std::memory_order_acquire);
    const int32_t read = read_index_.load(std::memory_order_relaxed);
    return committed >= read ? committed - read : size_ - read;
}

bool lock_free_fifo::is_empty() const {
    return committed_write_index_.load(std::memory_order_acquire) ==
           read_index_.load(std::memory_order_relaxed);
}

void lock_free_fifo::read(int32_t count, void* destination) {
    if (count <= 0) return;
    auto* dst = static_cast<uint8_t*>(destination);
    const int32_t read = read_index_.load(std::memory_order_relaxed);
    const int32_t first = std::min(count, size_ - read);
    std::memcpy(dst, buffer_.get() + read, static_cast<size_t>(first));
    if (count > first) std::memcpy(dst + first, buffer_.get(), static_cast<size_t>(count - first));
    read_index_.store((read + count) % size_, std::memory_order_release);
}

void lock_free_fifo::discard(int32_t count) {
    if (count <= 0) return;
    const int32_t read = read_index_.load(std::memory_order_relaxed);
    read_index_.store((read + count) % size_, std::memory_order_release);
}

void lock_free_fifo::reset() {
    read_index_.store(0, std::memory_order_relaxed);
    write_index_ = 0;
    committed_write_index_.store(0, std::memory_order_relaxed);
}
