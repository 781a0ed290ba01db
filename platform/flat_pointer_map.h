#pragma once

// A map from object addresses to small values in one open-addressed block: for the walks
// over a whole project or graph (thousands of objects) that need a mark or a position per
// object. A node-based map makes one allocation per entry, and freeing those scattered
// nodes again costs as much as the walk; here the table is sized once for the objects
// expected (at most half full), grows by doubling if more come, and entries are never
// removed one by one.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class Value>
class flat_pointer_map {
public:
    explicit flat_pointer_map(std::size_t expected = 0) {
        std::size_t size = 16;
        while (size < expected * 2) size *= 2;
        slots_.resize(size);
        mask_ = size - 1;
    }

    // The value entered for the key, or null.
    Value* Find(const void* key) {
        if (key == nullptr) return nullptr;
        for (std::size_t i = Hash(key);; i = (i + 1) & mask_) {
            slot& s = slots_[i];
            if (s.key == key) return &s.value;
            if (s.key == nullptr) return nullptr;
        }
    }
    const Value* Find(const void* key) const { return const_cast<flat_pointer_map*>(this)->Find(key); }

    // Enters the key with the value unless it is there already (then its value stays); true
    // when it was entered. A null key is not entered.
    bool Insert(const void* key, Value value) {
        if (key == nullptr || Find(key) != nullptr) return false;
        if ((count_ + 1) * 2 > slots_.size()) Grow(slots_.size() * 2);
        Place(key, std::move(value));
        ++count_;
        return true;
    }

    // Makes room for `expected` entries in all without growing again.
    void Reserve(std::size_t expected) {
        std::size_t size = slots_.size();
        while (size < expected * 2) size *= 2;
        if (size > slots_.size()) Grow(size);
    }

    std::size_t Size() const { return count_; }

private:
    struct slot {
        const void* key = nullptr;
        Value value{};
    };

    std::size_t Hash(const void* key) const {
        // Objects lie at least 8 bytes apart: mix the address so that neighbours spread.
        auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        x ^= x >> 29;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 32;
        return static_cast<std::size_t>(x) & mask_;
    }

    void Place(const void* key, Value value) {
        std::size_t i = Hash(key);
        while (slots_[i].key != nullptr) i = (i + 1) & mask_;
        slots_[i].key = key;
        slots_[i].value = std::move(value);
    }

    void Grow(std::size_t size) {
        std::vector<slot> old(size);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (slot& s : old)
            if (s.key != nullptr) Place(s.key, std::move(s.value));
    }

    std::vector<slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};
