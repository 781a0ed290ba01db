#pragma once
// VST 2 events: the block that carries them and the two kinds TessaLoom sends and reads.

#include <cstddef>
#include <cstdint>

enum VstEventTypes : int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common head of every event; byteSize counts the bytes after the first two fields.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;  // samples from the start of the current block
    int32_t flags;
    char data[16];
};

// A block of event pointers. The array is declared with two entries but continues for
// numEvents entries: allocate room for them past the end of the record.
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

enum VstMidiEventFlags : int32_t { kVstMidiEventIsRealtime = 1 };

struct VstMidiEvent {
    int32_t type;  // kVstMidiType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent {
    int32_t type;  // kVstSysExType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t resvd1;
    char* sysexDump;
    intptr_t resvd2;
};

static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);
