/*
 * Judges MIDI messages by their first bytes and queues outgoing ones on the modules wired to an
 * output plug. ShortMessageLength gives the size for both the well-formed check and
 * SendShortMessage, which unpacks its word and hands it to SendLongMessage, where the events are
 * queued. Without a plug, sending does nothing.
 */
#include "engine/midi_output.h"

#include <cstring>

#include "engine/UPlug.h"
#include "engine/ug_base.h"

int32_t midi_output::ShortMessageLength(uint8_t status) {
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0:
            return 2;
        case 0xF0:
            // Quarter frame and song select carry one data byte, song position two.
            if (status == 0xF1 || status == 0xF3) return 2;
            if (status == 0xF2) return 3;
            return 1;
        default:
            return 3;
    }
}

bool midi_output::IsWellFormedChannelMessage(const uint8_t* bytes, int32_t size) {
    if (bytes == nullptr || size <= 0 || bytes[0] < 0x80) return false;
    if (bytes[0] >= 0xF0) return true;
    const int32_t need = ShortMessageLength(bytes[0]);
    if (size < need) return false;
    // Data bytes keep the top bit clear, so 90 3C 80 is refused while 90 3C 7F passes.
    for (int32_t i = 1; i < need; ++i) {
        if (bytes[i] >= 0x80) return false;
    }
    return true;
}

bool midi_output::IsReleaseMessage(const uint8_t* bytes, int32_t size) {
    if (bytes == nullptr || size <= 0) return false;
    const uint8_t kind = bytes[0] & 0xF0;
    // Stop is a single byte, so it must be tested before the size check below turns away messages
    // shorter than three bytes.
    if (bytes[0] == 0xFC) return true;
    if (size < 3) return false;
    if (kind == 0x80) return true;
    if (kind == 0x90) return bytes[2] == 0;
    if (kind == 0xB0) return (bytes[1] == 64 && bytes[2] < 64) || bytes[1] == 120 || bytes[1] == 123;
    return false;
}

void midi_output::SendShortMessage(int64_t time, uint32_t message) {
    if (plug == nullptr) return;
    // 0x00403C90 unpacks to 90 3C 40; status 90 gives length 3, so the fourth byte is not sent.
    const uint8_t bytes[4] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16),
                              uint8_t(message >> 24)};
    SendLongMessage(time, bytes, ShortMessageLength(bytes[0]));
}

void midi_output::SendLongMessage(int64_t time, const void* data1, int32_t size1, const void* data2,
                                  int32_t size2) {
    if (plug == nullptr) return;
    if (size1 < 0) size1 = 0;
    if (size2 < 0 || data2 == nullptr) size2 = 0;
    for (UConnection* c : plug->connections) {
        UPlug* to = c->to;
        if (to == nullptr || to->owner == nullptr) continue;
        to->owner->QueuePinEvent(time, to->index, UPlug::DT_MIDI, data1, size1, data2, size2);
    }
}
