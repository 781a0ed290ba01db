#pragma once
// The connection records of one plug, in the order they were made. Nearly every plug has one
// line at most: that record is held in the list itself, and only a plug with more lines takes
// a block from the heap (doubling as it grows). A large graph's build and teardown so make
// and free no block per plug.
//
// Threads: changed only while the graph is built or torn down (audio stopped); read by the
// audio thread while it runs.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

struct UConnection;

class connection_list {
public:
    using value_type = UConnection*;
    using iterator = UConnection**;
    using const_iterator = UConnection* const*;

    connection_list() = default;
    ~connection_list() {
        if (capacity_ > 1) delete[] heap_;
    }
    connection_list(const connection_list&) = delete;
    connection_list& operator=(const connection_list&) = delete;

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }

    // Valid only on a list that is not empty (as for std::vector).
    UConnection*& front() { return data()[0]; }
    UConnection* front() const { return data()[0]; }
    UConnection*& back() { return data()[size_ - 1]; }
    UConnection* back() const { return data()[size_ - 1]; }
    UConnection*& operator[](std::size_t i) { return data()[i]; }
    UConnection* operator[](std::size_t i) const { return data()[i]; }

    void push_back(UConnection* c) {
        if (size_ == capacity_) Grow();
        data()[size_++] = c;
    }

    // Takes out the record at `at`; the later ones move up, keeping their order. Answers the
    // position after the one taken out.
    iterator erase(iterator at) {
        UConnection** d = data();
        const std::size_t index = static_cast<std::size_t>(at - d);
        for (std::size_t i = index; i + 1 < size_; ++i) d[i] = d[i + 1];
        --size_;
        return d + index;
    }

    void clear() { size_ = 0; }

private:
    UConnection** data() { return capacity_ > 1 ? heap_ : &one_; }
    UConnection* const* data() const { return capacity_ > 1 ? heap_ : &one_; }

    void Grow() {
        if (capacity_ > UINT32_MAX / 2) throw std::length_error("a plug has too many connections");
        const uint32_t next = capacity_ < 2 ? 2u : capacity_ * 2;
        auto* block = new UConnection*[next];
        UConnection** from = data();
        for (uint32_t i = 0; i < size_; ++i) block[i] = from[i];
        if (capacity_ > 1) delete[] heap_;
        heap_ = block;
        capacity_ = next;
    }

    union {
        UConnection* one_ = nullptr;  // capacity 1: the record itself
        UConnection** heap_;          // larger: the heap block
    };
    uint32_t size_ = 0;
    uint32_t capacity_ = 1;
};
