/*
 * Reverses the bytes of a record's first two 32-bit words in place; a second call undoes the
 * first.
 */
#include "engine/MidiHeaderByteSwap.h"

#include <cstdint>
#include <cstring>

namespace {

void swap_two_words(void* record) {
    auto* p = static_cast<uint8_t*>(record);
    for (int word = 0; word < 2; ++word, p += 4) {
        uint32_t v;
        // Copying through memcpy allows an unaligned record.
        std::memcpy(&v, p, 4);
        v = __builtin_bswap32(v);
        std::memcpy(p, &v, 4);
    }
}

}  // namespace

void SwapChunkHeaderBytes(void* record) {
    swap_two_words(record);
}
void SwapMidiHeaderBytes(void* record) {
    swap_two_words(record);
}
