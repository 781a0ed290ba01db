/*
 * Keeps one pitch entry per key and rewrites entries from tuning messages. The constructor sets
 * key n to n semitones, ApplyTuningSysex then patches the table in place, and both getters read
 * that same table. Entries applied before a message breaks off stay applied.
 */
#include "engine/hasMidiTuning.h"

#include <algorithm>

hasMidiTuning::hasMidiTuning() {
    for (int32_t n = 0; n < kKeys; ++n) tuning_[n] = n * kUnitsPerSemitone;
}

void hasMidiTuning::OnTuningChanged(int64_t, int32_t, int32_t) {}

int32_t hasMidiTuning::GetNoteTuning(int32_t key) const {
    return tuning_[std::clamp(key, 0, kKeys - 1)];
}

float hasMidiTuning::GetPitchSemitones(int32_t key) const {
    return static_cast<float>(GetNoteTuning(key)) / static_cast<float>(kUnitsPerSemitone);
}

void hasMidiTuning::ApplyTuningSysex(int64_t time, const uint8_t* bytes, int32_t size) {
    if (bytes == nullptr || size < 5) return;
    int32_t count = 0;
    int32_t first = 0;
    bool key_bytes = false;
    switch (bytes[4]) {
        case 1:  // bulk tuning dump
            count = kKeys;
            first = 22;
            break;
        case 2:  // single-note tuning change
            if (size < 7) return;
            count = bytes[6];
            first = 7;
            key_bytes = true;
            break;
        case 4:  // key-based tuning dump
            count = kKeys;
            first = 23;
            break;
        case 7:  // single-note tuning change with bank
            if (size < 8) return;
            count = bytes[7];
            first = 8;
            key_bytes = true;
            break;
        default:
            return;
    }
    // The single-note forms put a key byte before the three pitch bytes; the dumps have none, so
    // there an entry's position is its key.
    const int32_t stride = key_bytes ? 4 : 3;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t at = first + i * stride;
        if (at + stride > size) return;  // the message ends before this entry
        const uint8_t* e = bytes + at;
        const int32_t key = key_bytes ? e[0] : i;
        if (key_bytes) ++e;
        if (key >= kKeys) continue;
        // Data bytes of 0x80 and above are not MIDI data: the entry is skipped.
        if ((e[0] | e[1] | e[2]) & 0x80) continue;
        // Whole semitones, then a 14-bit fraction: bytes 60, 64, 0 give 983040 + 8192 = 991232,
        // which is 60.5 semitones.
        const int32_t value = (e[0] << 14) + (e[1] << 7) + e[2];
        if (value == kNoChange || value == tuning_[key]) continue;
        tuning_[key] = value;
        // Called after the store, so an override that reads the table sees the new pitch.
        OnTuningChanged(time, key, value);
    }
}
