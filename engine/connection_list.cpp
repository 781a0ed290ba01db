#include "engine/connection_list.h"

#include <stdexcept>

#include "engine/UPlug.h"

void connection_list::MoveRecordsTo(UConnection** to) {
    UConnection** from = data();
    uint32_t k = 0;
    for (uint32_t s = first_; s < end_; ++s) {
        UConnection* c = from[s];
        if (c == nullptr) continue;
        // A line from a plug to itself is in this list twice, once per slot it knows.
        if (c->from != nullptr && &c->from->connections == this && c->from_slot == s) {
            c->from_slot = k;
        } else {
            c->to_slot = k;
        }
        to[k++] = c;
    }
    first_ = 0;
    end_ = k;
}

uint32_t connection_list::push_back(UConnection* c) {
    if (end_ == capacity_) {
        if (size_ <= capacity_ / 2 && capacity_ > 1) {
            MoveRecordsTo(data());  // closes the gaps in place: at least half the block frees
        } else {
            if (capacity_ > UINT32_MAX / 2) throw std::length_error("a plug has too many connections");
            const uint32_t next = capacity_ < 2 ? 2u : capacity_ * 2;
            auto* block = new UConnection*[next];
            MoveRecordsTo(block);
            if (capacity_ > 1) delete[] heap_;
            heap_ = block;
            capacity_ = next;
        }
    }
    data()[end_] = c;
    ++size_;
    return end_++;
}

void connection_list::remove(uint32_t slot) {
    UConnection** d = data();
    d[slot] = nullptr;
    if (--size_ == 0) {
        first_ = end_ = 0;
        return;
    }
    while (d[first_] == nullptr) ++first_;
    while (d[end_ - 1] == nullptr) --end_;
    // Walks stay proportional to the records: gaps never outnumber them for long.
    if (end_ - first_ > 2 * size_) MoveRecordsTo(d);
}
