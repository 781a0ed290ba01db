#pragma once
// Memory that the audio thread will write for the first time is written once beforehand, on
// the thread that made it: a fresh page costs a fault at its first write (a slow one on some
// virtual machines), which must not fall in an audio block.

#include <cstddef>

// Writes a zero into every page of [data, data + bytes) (its first and last byte included).
// The bytes written are the range's own: call it only on memory that holds nothing yet.
inline void TouchPages(void* data, std::size_t bytes) {
    constexpr std::size_t kPageBytes = 4096;
    if (data == nullptr || bytes == 0) return;
    // Volatile: the stores are the point, and nothing reads them back.
    auto* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t at = 0; at < bytes; at += kPageBytes) p[at] = 0;
    p[bytes - 1] = 0;
}
