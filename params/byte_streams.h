#pragma once
// Streams over a byte vector: a payload built before its frame (so its length is known), and
// a payload read back (reads past the end fail the stream and yield zero bytes). GUI thread
// and build time only: they allocate.

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/my_output_stream.h"

class byte_output_stream : public my_output_stream {
public:
    void Write(const void* bytes, int32_t count) override {
        if (count <= 0 || bytes == nullptr) return;
        const auto* b = static_cast<const uint8_t*>(bytes);
        data.insert(data.end(), b, b + count);
    }
    int32_t Size() const { return static_cast<int32_t>(data.size()); }

    std::vector<uint8_t> data;
};

class byte_input_stream : public my_input_stream {
public:
    byte_input_stream(const uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    explicit byte_input_stream(const std::vector<uint8_t>& bytes)
        : byte_input_stream(bytes.data(), bytes.size()) {}

    void Read(void* destination, int32_t count) override {
        if (count <= 0) return;
        if (static_cast<std::size_t>(count) > size_ - position_) {
            SetFailed();
            std::memset(destination, 0, static_cast<std::size_t>(count));
            position_ = size_;
            return;
        }
        std::memcpy(destination, bytes_ + position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::size_t>(count);
    }
    int64_t BytesLeft() const override { return static_cast<int64_t>(size_ - position_); }

private:
    const uint8_t* bytes_;
    std::size_t size_;
    std::size_t position_ = 0;
};
