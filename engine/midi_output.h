#pragma once
// The sending side of a MIDI output pin: a module member that queues each message as a
// UET_EVENT_MIDI event on every module connected to the pin. Audio thread (or the build).

#include <cstdint>

class UPlug;

class midi_output {
public:
    // Bytes in a short message with this status byte: 2 for program change and channel
    // pressure, 3 for the other channel messages and song position, 2 for time-code quarter
    // frame and song select, 1 for every other system message.
    static int32_t ShortMessageLength(uint8_t status);
    // False for bytes that are not a usable message: no status byte first, or a channel
    // message (0x80..0xEF) without all its data bytes or with a data byte of 0x80 or above.
    // System messages are not judged here. MIDI from outside is checked with this before it
    // is read.
    static bool IsWellFormedChannelMessage(const uint8_t* bytes, int32_t size);
    // True for a message that ends something: a note-off (or a note-on of velocity 0), the
    // sustain pedal let go, all sound off, all notes off, and Stop.
    static bool IsReleaseMessage(const uint8_t* bytes, int32_t size);

    // `message` is packed first byte lowest: status | data1 << 8 | data2 << 16.
    void SendShortMessage(int64_t time, uint32_t message);
    // A message of any length in up to two pieces (a wrapped ring read), queued as one event.
    void SendLongMessage(int64_t time, const void* data1, int32_t size1, const void* data2 = nullptr,
                         int32_t size2 = 0);

    // The output plug; set when a connection is made, null while never connected.
    UPlug* plug = nullptr;
};
