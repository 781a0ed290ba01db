/*
 * Keeps variable-length records in a circular byte buffer, with read_ and write_ as offsets that
 * wrap at capacity_. Write copies header and data in, then moves write_ past the padded record.
 * ReadMessage consumes only the header and hands out pointers into the buffer, so the caller must
 * finish with the bytes and pass the answer to Advance before reading or peeking again.
 */
#include "engine/TimedMessageRing.h"

#include <algorithm>
#include <cstring>

void TimedMessageRing::Init(int32_t capacity) {
    Free();
    // Rounding (1003 becomes 1000) keeps both offsets multiples of 4 across a wrap.
    capacity = capacity < 0 ? 0 : capacity - capacity % 4;
    if (capacity > 0) buffer_.reset(new uint8_t[capacity]());
    capacity_ = capacity;
}

void TimedMessageRing::Free() {
    buffer_.reset();
    read_ = write_ = capacity_ = 0;
}

int32_t TimedMessageRing::FreeSpace() const {
    if (capacity_ == 0) return 0;
    // Capacity 16, read_ 4, write_ 12 gives 16 + 4 - 12 - 1 = 7; filling the last byte would make
    // write_ equal read_, which means empty.
    return write_ < read_ ? read_ - write_ - 1 : capacity_ + read_ - write_ - 1;
}

void TimedMessageRing::copy_in(int32_t at, const void* bytes, int32_t n) {
    const int32_t first = std::min(n, capacity_ - at);
    std::memcpy(buffer_.get() + at, bytes, static_cast<size_t>(first));
    if (n > first)
        std::memcpy(buffer_.get(), static_cast<const uint8_t*>(bytes) + first,
                    static_cast<size_t>(n - first));
}

void TimedMessageRing::copy_out(int32_t at, void* bytes, int32_t n) const {
    const int32_t first = std::min(n, capacity_ - at);
    std::memcpy(bytes, buffer_.get() + at, static_cast<size_t>(first));
    if (n > first)
        std::memcpy(static_cast<uint8_t*>(bytes) + first, buffer_.get(), static_cast<size_t>(n - first));
}

bool TimedMessageRing::Write(int64_t time, const void* bytes, int32_t n) {
    if (n < 0 || (n > 0 && bytes == nullptr)) return false;
    // 64-bit arithmetic: a huge n must not wrap the record length into a small number.
    const int64_t record = kHeaderBytes + (int64_t(n) - n % 4 + 4);
    // For n = 5 the record is 12 + (5 - 1 + 4) = 20 bytes.
    if (int64_t(FreeSpace()) < record) return false;
    // The 8-byte time may straddle the buffer end (records are only 4-aligned), so the header
    // is copied with wrap-around like the bytes.
    uint8_t header[kHeaderBytes];
    std::memcpy(header, &time, 8);
    std::memcpy(header + 8, &n, 4);
    copy_in(write_, header, kHeaderBytes);
    if (n > 0) copy_in((write_ + kHeaderBytes) % capacity_, bytes, n);
    write_ = static_cast<int32_t>((write_ + record) % capacity_);
    return true;
}

int64_t TimedMessageRing::PeekTime() const {
    if (IsEmpty()) return 0;
    int64_t time = 0;
    copy_out(read_, &time, 8);
    return time;
}

int32_t TimedMessageRing::ReadMessage(timed_message_view& out) {
    out = timed_message_view{};
    if (IsEmpty()) return 0;
    uint8_t header[kHeaderBytes];
    copy_out(read_, header, kHeaderBytes);
    std::memcpy(&out.time, header, 8);
    std::memcpy(&out.size, header + 8, 4);
    read_ = (read_ + kHeaderBytes) % capacity_;
    out.data1 = buffer_.get() + read_;
    // With 1000 bytes, read_ 992 and size 20, data1 holds 8 bytes and data2 the other 12.
    out.size1 = std::min(out.size, capacity_ - read_);
    out.size2 = out.size - out.size1;
    out.data2 = out.size2 > 0 ? buffer_.get() : nullptr;
    return PaddedLength(out.size);
}

void TimedMessageRing::Advance(int32_t k) {
    if (capacity_ == 0 || k <= 0) return;
    read_ = (read_ + k) % capacity_;
}
