#include "modules/control/midi_file.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Reads a variable-length number of at most 4 bytes at `pos`; false when it runs past `end`
// or is longer.
bool ReadVlq(const uint8_t* data, size_t& pos, size_t end, uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end) return false;
        const uint8_t b = data[pos++];
        value = value << 7 | (b & 0x7Fu);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// Reads the events of one track chunk [pos, end) into `out`, stopping at the first fault.
void ReadTrack(const uint8_t* data, size_t pos, size_t end, midi_file& file,
               std::vector<midi_file_event>& out) {
    uint64_t tick = 0;
    uint8_t running = 0;  // status byte of the running status, 0 none
    for (;;) {
        uint32_t delta = 0;
        if (pos >= end || !ReadVlq(data, pos, end, delta)) return;
        tick += delta;
        if (tick > midi_file::kMaxTick) return;
        if (pos >= end) return;
        const uint8_t first = data[pos];
        midi_file_event e;
        e.tick = static_cast<uint32_t>(tick);
        if (first == 0xF0 || first == 0xF7) {
            ++pos;
            running = 0;
            uint32_t length = 0;
            if (!ReadVlq(data, pos, end, length) || length > end - pos) return;
            e.kind = midi_file_event::sysex;
            e.sysex_offset = static_cast<uint32_t>(file.sysex_bytes.size());
            e.sysex_size = length + 1;
            file.sysex_bytes.push_back(0xF0);
            file.sysex_bytes.insert(file.sysex_bytes.end(), data + pos, data + pos + length);
            pos += length;
            out.push_back(e);
        } else if (first == 0xFF) {
            ++pos;
            running = 0;
            if (pos >= end) return;
            const uint8_t type = data[pos++];
            uint32_t length = 0;
            if (!ReadVlq(data, pos, end, length) || length > end - pos) return;
            if (type == 0x51 && length >= 3) {
                const uint32_t us =
                    uint32_t{data[pos]} << 16 | uint32_t{data[pos + 1]} << 8 | data[pos + 2];
                e.kind = midi_file_event::tempo;
                e.tempo_us = us == 0 ? midi_file::kDefaultTempo : us;
                out.push_back(e);
            }
            pos += length;
        } else {
            uint8_t status = running;
            if (first & 0x80) {
                if (first >= 0xF0) return;  // a system message has no place in a track
                status = first;
                ++pos;
            }
            if (status == 0) return;
            const int32_t data_bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (end - pos < static_cast<size_t>(data_bytes)) return;
            e.kind = midi_file_event::channel;
            e.short_bytes[0] = status;
            for (int32_t i = 0; i < data_bytes; ++i) {
                const uint8_t b = data[pos + i];
                if (b & 0x80) return;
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
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) return result::not_smf;
    const int32_t announced = data[10] << 8 | data[11];
    if (announced > kMaxTracks) return result::too_many_tracks;
    const uint8_t hi = data[12];
    const uint8_t lo = data[13];
    if (hi & 0x80) {
        const int32_t fps = 256 - hi;
        double rate = 0.0;
        if (fps == 24 || fps == 25 || fps == 30) rate = fps;
        if (fps == 29) rate = 30000.0 / 1001.0;
        if (rate == 0.0 || lo == 0) return result::bad_division;
        out.smpte = true;
        out.ticks_per_second = rate * lo;
        // MIDI clock keeps 24 per quarter at the 120 bpm a time-code file plays at.
        out.division = std::max(1, static_cast<int32_t>(out.ticks_per_second / 2.0));
    } else {
        out.division = hi << 8 | lo;
        if (out.division == 0) return result::bad_division;
    }

    std::vector<midi_file_event> all;
    uint64_t pos = 8 + uint64_t{Be32(data + 4)};
    while (out.tracks < announced && pos + 8 <= size) {
        const uint8_t* tag = data + pos;
        const uint64_t start = pos + 8;
        const uint64_t end = std::min<uint64_t>(start + Be32(data + pos + 4), size);
        if (std::memcmp(tag, "MTrk", 4) == 0) {
            ReadTrack(data, static_cast<size_t>(start), static_cast<size_t>(end), out, all);
            ++out.tracks;
        } else {
            ++out.unknown_chunks;
        }
        pos = start + Be32(data + pos + 4);
    }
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
    }
    return u"This is NOT a Standard MIDI File";
}

int32_t midi_file::TempoToBpm(uint32_t tempo_us) {
    const uint32_t bpm = 60000000u / (tempo_us == 0 ? kDefaultTempo : tempo_us);
    return static_cast<int32_t>(std::clamp<uint32_t>(bpm, 10, 300));
}
