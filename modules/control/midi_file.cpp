/*
 * Turns the bytes of a Standard MIDI File into one list of channel, sysex and tempo events ordered
 * by tick. Parse checks the header, walks the chunks and has ReadTrack append the events of each
 * track to a shared list, which is sorted at the end. Two kinds of trouble are kept apart: a
 * refusal comes back as a result and is worded by Message, while damage inside a track is recorded
 * through NoteFault, ends that track in most cases and is worded by DamageText.
 */
#include "modules/control/midi_file.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Reads a variable-length number of at most 4 bytes at `pos`; false when it runs past `end`
// (`too_long` false) or is longer (`too_long` true).
bool ReadVlq(const uint8_t* data, size_t& pos, size_t end, uint32_t& value, bool& too_long) {
    value = 0;
    too_long = false;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end) return false;
        const uint8_t b = data[pos++];
        // Each byte adds 7 bits, highest first, and a clear top bit ends the number: 0x81 0x48
        // gives 1, then 1 * 128 + 72 = 200.
        value = value << 7 | (b & 0x7Fu);
        if ((b & 0x80) == 0) return true;
    }
    too_long = true;
    return false;
}

void NoteFault(midi_file& file, midi_file::fault what, int32_t track) {
    // Reading goes on with other tracks after a fault, so later faults arrive here and must not
    // replace the first.
    if (file.damage != midi_file::fault::none) return;
    file.damage = what;
    file.damaged_track = track;
}

// Reads the events of one track chunk [pos, end) into `out`, stopping at the first fault.
// False when the file holds more events than a file may.
bool ReadTrack(const uint8_t* data, size_t pos, size_t end, int32_t track, midi_file& file,
               std::vector<midi_file_event>& out) {
    // 64 bits wide, so that adding a delta of up to 28 bits cannot wrap before the check against
    // kMaxTick.
    uint64_t tick = 0;
    uint8_t running = 0;  // status byte of the running status, 0 none
    bool too_long = false;
    auto number_fault = [&] {
        NoteFault(file, too_long ? midi_file::fault::long_number : midi_file::fault::truncated_event, track);
        // True although the track is damaged: false is kept for too many events, which makes Parse
        // refuse the whole file.
        return true;
    };
    for (;;) {
        if (pos >= end) return true;
        // `out` is shared by the tracks, so this limits the file's total and not one track's.
        if (out.size() >= midi_file::kMaxEvents) return false;
        uint32_t delta = 0;
        if (!ReadVlq(data, pos, end, delta, too_long)) return number_fault();
        tick += delta;
        if (tick > midi_file::kMaxTick) {
            NoteFault(file, midi_file::fault::past_max_tick, track);
            return true;
        }
        if (pos >= end) {
            NoteFault(file, midi_file::fault::truncated_event, track);
            return true;
        }
        const uint8_t first = data[pos];
        midi_file_event e;
        e.tick = static_cast<uint32_t>(tick);
        if (first == 0xF0 || first == 0xF7) {
            ++pos;
            // Running status does not carry over a sysex or meta event; a channel message after
            // one needs its own status byte.
            running = 0;
            uint32_t length = 0;
            if (!ReadVlq(data, pos, end, length, too_long)) return number_fault();
            // ReadVlq leaves `pos` at or before `end`, so the subtraction cannot wrap, whereas
            // `pos + length` might where size_t is 32 bits.
            if (length > end - pos) {
                NoteFault(file, midi_file::fault::long_event, track);
                return true;
            }
            e.kind = midi_file_event::sysex;
            // An offset and not a pointer, because sysex_bytes may move in memory as it grows.
            e.sysex_offset = static_cast<uint32_t>(file.sysex_bytes.size());
            e.sysex_size = length + 1;
            file.sysex_bytes.push_back(0xF0);
            file.sysex_bytes.insert(file.sysex_bytes.end(), data + pos, data + pos + length);
            pos += length;
            out.push_back(e);
        } else if (first == 0xFF) {
            ++pos;
            running = 0;
            if (pos >= end) {
                NoteFault(file, midi_file::fault::truncated_event, track);
                return true;
            }
            const uint8_t type = data[pos++];
            uint32_t length = 0;
            if (!ReadVlq(data, pos, end, length, too_long)) return number_fault();
            if (length > end - pos) {
                NoteFault(file, midi_file::fault::long_event, track);
                return true;
            }
            // Set Tempo is the one meta event kept. Its three bytes are a big-endian number: 07 A1
            // 20 gives 500000 microseconds per quarter note, 120 bpm. Bytes beyond the third are
            // passed over with the rest of the event.
            if (type == 0x51 && length >= 3) {
                const uint32_t us =
                    uint32_t{data[pos]} << 16 | uint32_t{data[pos + 1]} << 8 | data[pos + 2];
                e.kind = midi_file_event::tempo;
                if (us == 0) NoteFault(file, midi_file::fault::tempo_zero, track);
                // Unlike the other faults found in this loop, a zero tempo does not end the track;
                // the default stands in, so tempo_us is never 0.
                e.tempo_us = us == 0 ? midi_file::kDefaultTempo : us;
                out.push_back(e);
            }
            pos += length;
        } else {
            // A first byte below 0x80 is already data for the running status, so `pos` stays on it
            // and the loop below reads it. With 90 3C 40 followed by delta 10 and 3E 40, the
            // second event is again a 0x90 note-on.
            uint8_t status = running;
            if (first & 0x80) {
                if (first >= 0xF0) {  // a system message has no place in a track
                    NoteFault(file, midi_file::fault::system_message, track);
                    return true;
                }
                status = first;
                ++pos;
            }
            if (status == 0) {
                NoteFault(file, midi_file::fault::no_status, track);
                return true;
            }
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two.
            const int32_t data_bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            e.kind = midi_file_event::channel;
            e.short_bytes[0] = status;
            for (int32_t i = 0; i < data_bytes; ++i) {
                // A message cut short or with a bad byte returns before push_back, so no partial
                // event enters the list.
                if (pos + static_cast<size_t>(i) >= end) {
                    NoteFault(file, midi_file::fault::truncated_event, track);
                    return true;
                }
                const uint8_t b = data[pos + i];
                if (b & 0x80) {
                    NoteFault(file, midi_file::fault::data_byte_high, track);
                    return true;
                }
                e.short_bytes[1 + i] = b;
            }
            pos += static_cast<size_t>(data_bytes);
            e.size = static_cast<uint8_t>(1 + data_bytes);
            running = status;
            out.push_back(e);
        }
        if (e.tick > file.end_tick) file.end_tick = e.tick;
        // Skipped meta events (End of Track among them) still mark where the track ends.
        file.end_tick = std::max(file.end_tick, static_cast<uint32_t>(tick));
    }
}

}  // namespace

midi_file::result midi_file::Parse(const uint8_t* data, size_t size, midi_file& out) {
    out = midi_file{};
    // 14 bytes are the tag, the length and the three 16-bit header fields, so the reads up to
    // data[13] stay inside the buffer.
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) return result::not_smf;
    const int32_t announced = data[10] << 8 | data[11];
    if (announced > kMaxTracks) return result::too_many_tracks;
    const uint8_t hi = data[12];
    const uint8_t lo = data[13];
    if (hi & 0x80) {
        // With the top bit set, the high byte is a negative frame rate in two's complement. 0xE7
        // is 231, so 256 - 231 = 25 frames; with 40 ticks per frame that makes 1000 ticks per
        // second.
        const int32_t fps = 256 - hi;
        double rate = 0.0;
        if (fps == 24 || fps == 25 || fps == 30) rate = fps;
        if (fps == 29) rate = 30000.0 / 1001.0;
        if (rate == 0.0 || lo == 0) return result::bad_division;
        out.smpte = true;
        out.ticks_per_second = rate * lo;
    } else {
        out.division = hi << 8 | lo;
        if (out.division == 0) return result::bad_division;
    }

    out.announced_tracks = announced;
    std::vector<midi_file_event> all;
    // Uses the header's stated length, so a header longer than 6 bytes is stepped over. 64-bit
    // arithmetic keeps a huge stated length from wrapping back into the file.
    uint64_t pos = 8 + uint64_t{Be32(data + 4)};
    while (out.tracks < announced && pos + 8 <= size) {
        const uint8_t* tag = data + pos;
        const uint64_t start = pos + 8;
        const uint64_t claimed_end = start + Be32(data + pos + 4);
        const uint64_t end = std::min<uint64_t>(claimed_end, size);
        if (std::memcmp(tag, "MTrk", 4) == 0) {
            // Noted before ReadTrack, which would otherwise likely report the same cut as a
            // truncated event.
            if (claimed_end > size) NoteFault(out, fault::chunk_past_end, out.tracks);
            if (!ReadTrack(data, static_cast<size_t>(start), static_cast<size_t>(end), out.tracks, out, all)) {
                out = midi_file{};
                return result::too_many_events;
            }
            ++out.tracks;
        } else {
            ++out.unknown_chunks;
        }
        // Moves on from the stated length, not from where ReadTrack stopped, so a track that ended
        // early does not upset the next chunk. At least 8 bytes are passed each time, so the loop
        // ends.
        pos = claimed_end;
    }
    if (out.tracks < announced) NoteFault(out, fault::missing_tracks, -1);
    // Must be stable: tracks were appended one after another, so a tempo at tick 0 of the first
    // track stays ahead of a note at tick 0 of the second.
    std::stable_sort(all.begin(), all.end(),
                     [](const midi_file_event& a, const midi_file_event& b) { return a.tick < b.tick; });
    out.events = std::move(all);
    return result::ok;
}

std::u16string midi_file::Message(result r) {
    switch (r) {
        case result::ok: return {};
        case result::not_smf: return u"This is NOT a Standard MIDI File";
        case result::too_many_tracks: return u"This MIDI file has more than 50 tracks";
        case result::bad_division: return u"This MIDI file has no usable time division";
        case result::too_many_events: return u"This MIDI file has more than 2000000 events";
    }
    return u"This is NOT a Standard MIDI File";
}

std::u16string midi_file::DamageText() const {
    const char16_t* what = nullptr;
    switch (damage) {
        case fault::none: return {};
        case fault::chunk_past_end: what = u"the file ends inside a track (a track is longer than the file)"; break;
        case fault::truncated_event: what = u"an event is cut off by the end of its track"; break;
        case fault::long_event: what = u"a system-exclusive or meta event is longer than its track"; break;
        case fault::long_number: what = u"a time or length is longer than 4 bytes"; break;
        case fault::data_byte_high: what = u"a data byte is above 127"; break;
        case fault::no_status: what = u"a data byte has no status byte to go with"; break;
        case fault::system_message: what = u"a track holds a system message"; break;
        case fault::past_max_tick: what = u"events lie later than a MIDI file can time"; break;
        case fault::tempo_zero: what = u"a Set Tempo of 0 (120 bpm is used instead)"; break;
        case fault::missing_tracks: what = u"the file holds fewer tracks than its header announces"; break;
    }
    std::u16string text = what;
    if (damaged_track >= 0) {
        text += u" in track ";
        // Tracks count from 0 inside and from 1 in the message; -1, a fault of the whole file,
        // names no track.
        const std::string n = std::to_string(damaged_track + 1);
        text.append(n.begin(), n.end());
    }
    // These two faults cut no track short, so the closing words would be untrue for them.
    if (damage != fault::tempo_zero && damage != fault::missing_tracks) text += u"; the rest of that track is left out";
    return text;
}
