#pragma once
// Clock and thread helpers. The millisecond clock is CLOCK_MONOTONIC, so it never jumps
// when the wall clock is set; its origin is arbitrary (compare differences only).

#include <cstdint>

namespace platform {

// Monotonic milliseconds (the system's millisecond clock).
std::int64_t monotonic_ms();

// The calling thread's id, unique among live threads of the process (its pthread handle).
// Neither a system call nor thread-local data: the audio thread may ask.
std::uint64_t current_thread_id();

// Blocks the calling thread for `ms` milliseconds (nothing happens for ms <= 0). Never on
// the audio thread.
void sleep_ms(int ms);

// Gives up the rest of the calling thread's time slice.
void yield_thread();

}  // namespace platform
