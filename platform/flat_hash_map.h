#pragma once

// A map from small keys (object addresses or integers) to small values in one open-addressed
// block, for indexes that live as long as a project or a graph and change one entry at a time:
// the positions of a container's children, the document's handles. A node-based map makes one
// allocation per entry and frees the scattered nodes one by one when it goes; here the table
// is one block, at most half full, that doubles when it fills up. Removing an entry moves the
// entries of its probe run back (no tombstones), so lookups stay short however many entries
// come and go.
//
// One key value is reserved to mark free slots (`empty_key`): it is never entered.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

template <class Key, class Value>
class flat_hash_map {
    static_assert(std::is_trivially_copyable_v<Key>, "keys are addresses or integers");

public:
    explicit flat_hash_map(Key empty_key = Key{}, std::size_t expected = 0) : empty_(empty_key) {
        Reserve(expected);
    }

    // The value entered for the key, or null.
    Value* Find(Key key) {
        if (key == empty_ || count_ == 0) return nullptr;
        for (std::size_t i = Hash(key);; i = (i + 1) & mask_) {
            slot& s = slots_[i];
            if (s.key == key) return &s.value;
            if (s.key == empty_) return nullptr;
        }
    }
    const Value* Find(Key key) const { return const_cast<flat_hash_map*>(this)->Find(key); }

    // Enters the key with the value unless it is there already (then its value stays). Answers
    // the value held and whether it was entered now; the pointer stays valid until the next
    // change of the map. The reserved key is not entered (null, false).
    std::pair<Value*, bool> Insert(Key key, Value value) {
        if (key == empty_) return {nullptr, false};
        if (Value* found = Find(key)) return {found, false};
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        ++count_;
        return {Place(key, std::move(value)), true};
    }

    // Enters the key with the value, replacing a value held already.
    void Assign(Key key, Value value) {
        auto [held, entered] = Insert(key, value);
        if (!entered && held != nullptr) *held = std::move(value);
    }

    // Takes the key out; true when it was there.
    bool Erase(Key key) {
        if (key == empty_ || count_ == 0) return false;
        std::size_t i = Hash(key);
        while (slots_[i].key != key) {
            if (slots_[i].key == empty_) return false;
            i = (i + 1) & mask_;
        }
        // Backward shift: every later entry of the run whose home is not between the hole and
        // itself moves into the hole, so no run is broken by the free slot.
        for (std::size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
            if (slots_[j].key == empty_) break;
            const std::size_t home = Hash(slots_[j].key);
            const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (stays) continue;
            slots_[i] = std::move(slots_[j]);
            i = j;
        }
        slots_[i].key = empty_;
        slots_[i].value = Value{};
        --count_;
        return true;
    }

    // Takes every entry out; the table keeps its size.
    void Clear() {
        for (slot& s : slots_) {
            s.key = empty_;
            s.value = Value{};
        }
        count_ = 0;
    }

    // Makes room for `expected` entries without growing again.
    void Reserve(std::size_t expected) {
        std::size_t size = 16;
        while (size < expected * 2) size *= 2;
        if (size > slots_.size()) Rehash(size);
    }

    std::size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }

    // Calls f(key, value) for every entry, in no particular order. The map must not change
    // while it runs.
    template <class F>
    void ForEach(F&& f) const {
        for (const slot& s : slots_)
            if (s.key != empty_) f(s.key, s.value);
    }

private:
    struct slot {
        Key key;
        Value value{};
    };

    std::size_t Hash(Key key) const {
        // Addresses lie at least 8 bytes apart and handles are often close together: mix the
        // bits so that neighbours spread over the table.
        std::uint64_t x;
        if constexpr (std::is_pointer_v<Key>)
            x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        else
            x = static_cast<std::uint64_t>(key);
        x ^= x >> 29;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 32;
        return static_cast<std::size_t>(x) & mask_;
    }

    Value* Place(Key key, Value value) {
        std::size_t i = Hash(key);
        while (slots_[i].key != empty_) i = (i + 1) & mask_;
        slots_[i].key = key;
        slots_[i].value = std::move(value);
        return &slots_[i].value;
    }

    void Grow() { Rehash(slots_.empty() ? 16 : slots_.size() * 2); }

    void Rehash(std::size_t size) {
        std::vector<slot> old(size, slot{empty_, Value{}});
        old.swap(slots_);
        mask_ = size - 1;
        for (slot& s : old)
            if (s.key != empty_) Place(s.key, std::move(s.value));
    }

    Key empty_;
    std::vector<slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};
