#pragma once
// "MIDI Monitor": prints every MIDI message reaching "MIDI In" as one line of text for its
// console panel: a time stamp (minutes:seconds+samples into the second), the channel and a
// readable description (notes, controllers by name, program, pressure, bend, clock and other
// system messages). Each line goes to the module's document object as a "prnt" message in the
// DSP-to-GUI queue. It lives beside the controller name table it prints from.
//
// Threads: construction, ListInterface and Open on the GUI thread (audio stopped); the event
// handler formats into a fixed buffer and writes the queue on the audio thread, without
// allocating (a line that finds the queue full is dropped by the queue).

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/ug_base.h"

class ug_midi_monitor : public ug_base {
public:
    enum pin : int32_t { PN_MIDI_IN = 0, PN_CHANNEL = 1 };
    // Longest line: a 30-character time stamp, 20 bytes of system exclusive (65 characters),
    // the break (29) and the line feed, with room to spare.
    static constexpr int32_t kMaxLine = 192;
    // A formatted line with its break (a line feed and 28 spaces) and its final line feed.
    static constexpr int32_t kMaxText = kMaxLine + 30;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void HandleEvent(TessaLoomEvent* e) override;

    // Formats the line of one message received at sample `time` with integer sample rate
    // `rate` into `out` (at least kMaxText units); returns its length, line feed included.
    // `size` <= 0 gives no line (0).
    static int32_t FormatLine(int64_t time, int32_t rate, int32_t size, const uint8_t* bytes, char16_t* out);

    void PrintMessage(int32_t size, const uint8_t* bytes);
    void SendText(std::u16string_view text);

private:
    uint8_t midi_in = 0;
    int16_t channel = -1;  // kept, not consulted: every channel is printed
};
