#pragma once
// The process-wide pseudo-random generator of the modules: integers 0 to 32767 from a linear
// congruential sequence (x = x * 214013 + 2531011, result bits 16..30), shared by every
// module of every plug-in instance in the process. Lock-free, so the audio thread may draw.

#include <atomic>
#include <cstdint>

namespace process_random {

inline std::atomic<uint32_t>& State() {
    static std::atomic<uint32_t> state{1};
    return state;
}

inline void Seed(uint32_t seed) {
    State().store(seed, std::memory_order_relaxed);
}

// The next value, 0 to 32767.
inline int32_t Next() {
    std::atomic<uint32_t>& s = State();
    uint32_t x = s.load(std::memory_order_relaxed);
    uint32_t y;
    do {
        y = x * 214013u + 2531011u;
    } while (!s.compare_exchange_weak(x, y, std::memory_order_relaxed));
    return static_cast<int32_t>((y >> 16) & 0x7FFFu);
}

}  // namespace process_random
