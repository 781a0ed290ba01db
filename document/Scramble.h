#pragma once
// The scrambling of the project carried inside a plug-in. The project's bytes are stored
// scrambled; the loader restores them in place before reading the archive, and the tools
// that build a plug-in (and the tests) scramble with the inverse walk.
//
// The walk: starting at byte 0, the byte at the position is XORed with the key; the next
// position is 3 bytes on when bit 0 of the byte as stored is set, else 1 byte on. Bytes that
// are stepped over keep their value. Neither direction touches a byte at or past the end.

#include <cstddef>
#include <cstdint>

// The one key of the scheme: every plug-in and every tool must use the same value.
inline constexpr std::uint8_t kProjectScrambleKey = 0xA5;

// Stored bytes -> project bytes, in place.
void UnscrambleProjectData(std::uint8_t* data, std::size_t length);
// Project bytes -> stored bytes, in place; UnscrambleProjectData restores them.
void ScrambleProjectData(std::uint8_t* data, std::size_t length);
