#pragma once
// Byte order of the records the MIDI-file writer emits: a standard MIDI file is big-endian.

// Converts the two 32-bit words of a chunk header (tag, length) in place to big-endian.
void SwapChunkHeaderBytes(void* record);
// Converts the first two 32-bit words of a MIDI-file header record in place to big-endian.
void SwapMidiHeaderBytes(void* record);
