#pragma once
// A Standard MIDI File read into a flat, checked event list. Every byte the player later
// sends is copied out here, so playing never reads the file itself and can run past nothing.
//
// The reader expects hostile input: a variable-length number longer than 4 bytes, an event
// cut off by the end of its chunk (or of the file), a channel message whose data byte has its
// top bit set, or a channel message with no status to run on ends that track where it stands.
// Ticks beyond kMaxTick end the track too. Such a file still plays what was read; the first
// fault is kept (`damage`, `damaged_track`) so the player can say what was wrong. Files with
// more than kMaxTracks tracks or kMaxEvents events, a division of 0 or a time-code division
// of an unknown frame rate are refused.
//
// Any thread; pure functions of the bytes given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct midi_file_event {
    enum kind_t : uint8_t { channel, sysex, tempo };
    uint32_t tick = 0;    // absolute, in file ticks
    kind_t kind = channel;
    uint8_t size = 0;     // channel: 2 or 3 bytes in `short_bytes`
    uint8_t short_bytes[3] = {};
    uint32_t tempo_us = 0;      // tempo: microseconds per quarter note (never 0)
    uint32_t sysex_offset = 0;  // sysex: bytes in midi_file::sysex_bytes (0xF0 first)
    uint32_t sysex_size = 0;
};

struct midi_file {
    enum class result { ok, not_smf, too_many_tracks, bad_division, too_many_events };
    // What was wrong with a file that was read anyway; the first fault found is kept.
    enum class fault {
        none,
        chunk_past_end,     // a track chunk's length runs past the end of the file
        truncated_event,    // an event cut off by the end of its track
        long_event,         // a system-exclusive or meta event longer than what is left of its track
        long_number,        // a variable-length number of more than 4 bytes
        data_byte_high,     // a data byte with its top bit set
        no_status,          // a data byte with no running status to use
        system_message,     // a system message (0xF1 ... 0xFE) inside a track
        past_max_tick,      // events later than the longest time a file can hold
        tempo_zero,         // a Set Tempo of 0 (the default tempo is used instead)
        missing_tracks,     // fewer track chunks than the header announces
    };
    static constexpr int32_t kMaxTracks = 50;
    // Events of all tracks together: every event takes 24 bytes once read, so a file of a few
    // tens of megabytes could otherwise take gigabytes and seconds where the sound starts.
    static constexpr size_t kMaxEvents = 2000000;
    static constexpr uint32_t kMaxTick = 0x7FFFFFFE;
    static constexpr uint32_t kDefaultTempo = 500000;  // 120 bpm, for a Set Tempo of 0

    // Ticks per quarter note for a metrical division; for a time-code division, ticks per
    // second (frames per second × ticks per frame, 29 meaning 29.97).
    bool smpte = false;
    double ticks_per_second = 0.0;  // time-code only
    int32_t division = 0;           // metrical: ticks per quarter note (0 for time-code)
    int32_t tracks = 0;             // "MTrk" chunks read
    int32_t unknown_chunks = 0;     // chunks of another tag, skipped
    int32_t announced_tracks = 0;   // the header's track count
    fault damage = fault::none;     // the first fault of a file that was read anyway
    int32_t damaged_track = -1;     // the track (from 0) where it was found; -1 for the file
    uint32_t end_tick = 0;          // tick of the last event of the longest track
    // Events of all tracks ordered by tick, and within a tick by track, then file order.
    std::vector<midi_file_event> events;
    std::vector<uint8_t> sysex_bytes;

    static result Parse(const uint8_t* data, size_t size, midi_file& out);
    // The text shown for a refused file.
    static std::u16string Message(result r);
    // What was wrong with a file that was read anyway, and what became of it; empty when
    // nothing was.
    std::u16string DamageText() const;
};
