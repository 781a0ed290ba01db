// Reads arbitrary bytes as a Standard MIDI File the way the MIDI player loads one. A crash, an
// out-of-bounds read, a hang, or an event list the player could not send safely (a data byte
// with its top bit set, a system-exclusive range outside the copied bytes, ticks out of
// order or past the end tick, more events than a file may hold, a fault found but not named)
// is a fault of the reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "modules/control/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    midi_file f;
    const midi_file::result r = midi_file::Parse(data, size, f);
    if (r != midi_file::result::ok) {
        if (midi_file::Message(r).empty()) std::abort();
        return 0;
    }
    if (f.tracks > midi_file::kMaxTracks) std::abort();
    if (f.smpte ? !(f.ticks_per_second > 0.0) || f.division != 0 : f.division <= 0) std::abort();
    if (f.events.size() > midi_file::kMaxEvents) std::abort();
    // A file read in spite of a fault says what the fault was.
    if ((f.damage != midi_file::fault::none) == f.DamageText().empty()) std::abort();
    if (f.sysex_bytes.size() > size) std::abort();
    std::uint32_t last = 0;
    for (const midi_file_event& e : f.events) {
        if (e.tick < last || e.tick > f.end_tick || e.tick > midi_file::kMaxTick) std::abort();
        last = e.tick;
        switch (e.kind) {
            case midi_file_event::channel:
                if (e.size < 2 || e.size > 3 || e.short_bytes[0] < 0x80 || e.short_bytes[0] >= 0xF0)
                    std::abort();
                for (int i = 1; i < e.size; ++i)
                    if (e.short_bytes[i] & 0x80) std::abort();
                break;
            case midi_file_event::sysex:
                if (e.sysex_size == 0 || e.sysex_offset > f.sysex_bytes.size() ||
                    e.sysex_size > f.sysex_bytes.size() - e.sysex_offset ||
                    f.sysex_bytes[e.sysex_offset] != 0xF0)
                    std::abort();
                break;
            case midi_file_event::tempo:
                if (e.tempo_us == 0) std::abort();
                break;
        }
    }
    return 0;
}
