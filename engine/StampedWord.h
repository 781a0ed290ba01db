#pragma once
// A 32-bit value kept with the number of the change that set it, both in one atomic word, for
// values that several threads set in the order of a shared counter (the host-parameter ring's
// numbers). A change replaces the value only when its number is as new or newer, so threads
// racing to store leave the value of the latest change whatever order their stores land in.
// Numbers compare as a wrapping 32-bit counter: a later one is ahead by less than 2^31.

#include <atomic>
#include <cstdint>

class StampedWord {
public:
    explicit StampedWord(uint32_t bits = 0) : packed_(bits) {}

    // [any] Stores `bits` as change `stamp` unless a later change is held; true when stored.
    bool Store(uint32_t bits, uint64_t stamp) {
        const auto number = static_cast<uint32_t>(stamp);
        const uint64_t next = (static_cast<uint64_t>(number) << 32) | bits;
        uint64_t current = packed_.load(std::memory_order_acquire);
        while (NotBefore(number, static_cast<uint32_t>(current >> 32))) {
            if (packed_.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_acquire))
                return true;
        }
        return false;
    }
    uint32_t Bits() const { return static_cast<uint32_t>(packed_.load(std::memory_order_acquire)); }
    // The low 32 bits of the number of the change held.
    uint32_t Stamp() const { return static_cast<uint32_t>(packed_.load(std::memory_order_acquire) >> 32); }
    // The value and its number as one store left them.
    struct held {
        uint32_t bits;
        uint32_t stamp;
    };
    held Load() const {
        const uint64_t packed = packed_.load(std::memory_order_acquire);
        return {static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32)};
    }
    // The full number of change `low` (the low 32 bits kept), given a full number `near` that
    // lies within 2^31 of it.
    static uint64_t Widen(uint32_t low, uint64_t near) {
        return near + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(low - static_cast<uint32_t>(near))));
    }

    // True when change `a` is the same as change `b` or later.
    static bool NotBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

private:
    std::atomic<uint64_t> packed_;
};
