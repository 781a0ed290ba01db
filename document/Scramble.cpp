#include "document/Scramble.h"

void UnscrambleProjectData(std::uint8_t* data, std::size_t length) {
    std::size_t position = 0;
    while (position < length) {
        const std::uint8_t stored = data[position];
        data[position] = static_cast<std::uint8_t>(stored ^ kProjectScrambleKey);
        position += (stored & 1) ? 3 : 1;
    }
}

void ScrambleProjectData(std::uint8_t* data, std::size_t length) {
    // The step depends on the stored byte, which is the one this walk produces.
    std::size_t position = 0;
    while (position < length) {
        const std::uint8_t stored = static_cast<std::uint8_t>(data[position] ^ kProjectScrambleKey);
        data[position] = stored;
        position += (stored & 1) ? 3 : 1;
    }
}
