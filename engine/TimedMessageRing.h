#pragma once
// A byte ring of time-stamped messages of any length (MIDI waiting in a module for a later
// sample). Used by one thread only; Write never allocates.
//
// Record layout at the write position (wrapping around the buffer end as needed):
//   int64 time (absolute sample time), int32 size n, the n message bytes, padding
// The data part takes n - (n mod 4) + 4 bytes, so every record is a multiple of 4 bytes long.
// One byte of the buffer always stays free, to tell a full ring from an empty one.

#include <cstdint>
#include <memory>

// One message read from the ring: its bytes in up to two pieces (the second is the part that
// wrapped to the buffer's start; size2 is 0 when nothing wrapped).
struct timed_message_view {
    int64_t time = 0;
    int32_t size = 0;
    const uint8_t* data1 = nullptr;
    int32_t size1 = 0;
    const uint8_t* data2 = nullptr;
    int32_t size2 = 0;
};

class TimedMessageRing {
public:
    static constexpr int32_t kHeaderBytes = 12;  // time (8) and size (4)

    // Bytes a message of n bytes occupies after its header.
    static constexpr int32_t PaddedLength(int32_t n) { return n - n % 4 + 4; }
    static constexpr int32_t RecordLength(int32_t n) { return kHeaderBytes + PaddedLength(n); }

    TimedMessageRing() = default;
    TimedMessageRing(const TimedMessageRing&) = delete;
    TimedMessageRing& operator=(const TimedMessageRing&) = delete;

    // Allocates the buffer (capacity in bytes, rounded down to a multiple of 4); both
    // positions 0. A ring that was already set up is freed first. Not on the audio thread.
    void Init(int32_t capacity);
    void Free();

    // Appends a message; answers false (and stores nothing) when the whole record does not
    // fit or n is negative.
    bool Write(int64_t time, const void* bytes, int32_t n);
    // Time of the oldest message, 0 when empty.
    int64_t PeekTime() const;
    // Reads the header of the oldest message and moves past it; the bytes stay in the ring
    // until Advance(answer). Answers the padded length (0 with an empty view when empty).
    int32_t ReadMessage(timed_message_view& out);
    void Advance(int32_t k);

    bool IsEmpty() const { return read_ == write_; }
    int32_t FreeSpace() const;
    int32_t Capacity() const { return capacity_; }

private:
    void copy_in(int32_t at, const void* bytes, int32_t n);
    void copy_out(int32_t at, void* bytes, int32_t n) const;

    std::unique_ptr<uint8_t[]> buffer_;
    int32_t read_ = 0;
    int32_t write_ = 0;
    int32_t capacity_ = 0;
};
