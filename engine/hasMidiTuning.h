#pragma once
// The MIDI tuning table of a container: for each of the 128 keys its pitch in semitones
// times 16384 (a 14-bit fraction below the semitone). Equal temperament at start; changed by
// MIDI Tuning Standard messages. Also a base of the engine's voice list.
//
// Threads: audio thread (construction on the GUI thread).

#include <cstdint>

class hasMidiTuning {
public:
    static constexpr int32_t kKeys = 128;
    static constexpr int32_t kUnitsPerSemitone = 16384;
    // Three 7F bytes: "no change" in a tuning message.
    static constexpr int32_t kNoChange = 0x1FFFFF;

    hasMidiTuning();
    virtual ~hasMidiTuning() = default;
    // Called for each key whose entry a tuning message changed. Empty here.
    virtual void OnTuningChanged(int64_t time, int32_t key, int32_t entry);

    // Keys outside 0..127 answer the nearest key's entry.
    int32_t GetNoteTuning(int32_t key) const;
    float GetPitchSemitones(int32_t key) const;
    // Applies a whole MIDI Tuning Standard system-exclusive message (first byte 0xF0; sub-id
    // in byte 4). Every read is bounded by `size`: an entry that does not fit is not read,
    // and an entry naming a key of 0x80 or above is skipped.
    void ApplyTuningSysex(int64_t time, const uint8_t* bytes, int32_t size);

protected:
    int32_t tuning_[kKeys];
};
