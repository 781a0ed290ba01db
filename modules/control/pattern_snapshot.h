#pragma once
// The pattern data of a sequencer document as the audio side reads it, and the holder that
// hands it over between the threads.
//
// The document (GUI thread) builds a complete, immutable pattern_snapshot: the song, song
// mode, current pattern and every pattern already turned into its bar of timed MIDI events.
// It publishes the snapshot by one atomic pointer swap; the sequencer (audio thread) takes the
// newest snapshot at each bar change, copies the bar it needs into its own bar slot and lets
// the snapshot go. A bar is therefore never built from a half-changed pattern, and the audio
// thread neither allocates nor waits. Nothing locks:
//   - the newest snapshot is an atomic pointer (sequentially consistent);
//   - each snapshot carries an atomic use count: +1 when a reader takes it, -1 when it lets go;
//   - a reader marks itself as taking (an atomic count of takers) from before it loads the
//     pointer until its +1 is done, so the GUI never frees a snapshot that a reader has
//     loaded but not yet counted;
//   - replaced snapshots are freed on the GUI thread only, once their use count is 0 while no
//     reader is taking one; otherwise at a later publish or collection.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/control/MidiBar.h"

struct pattern_snapshot {
    static constexpr int32_t kPatterns = 32;
    static constexpr int32_t kSongLength = 100;
    static constexpr int32_t kEmptyBarTicks = 6;  // bar of a negative pattern number

    struct bar {
        std::vector<MidiEvent> events;
        int32_t length = 0;
    };

    uint64_t generation = 0;  // set by the holder: later publishes have higher numbers
    bool song_mode = false;
    int32_t current_pattern = -1;
    std::array<int32_t, kSongLength> song{};
    std::array<bar, kPatterns> bars;

    // Readers holding this snapshot (see pattern_snapshot_holder).
    mutable std::atomic<int32_t> use_count{0};

    // Empties `out` and fills it with the bar of `pattern`; a pattern outside 0..31 gives a
    // bar of 6 ticks without events. Audio thread: copies, never allocates.
    void FillBar(int32_t pattern, MidiBar& out) const;
};

class pattern_snapshot_holder {
public:
    pattern_snapshot_holder() = default;
    // Frees every snapshot; its readers are gone by then (the engine graph is torn down
    // before the document).
    ~pattern_snapshot_holder();
    pattern_snapshot_holder(const pattern_snapshot_holder&) = delete;
    pattern_snapshot_holder& operator=(const pattern_snapshot_holder&) = delete;

    // ---- GUI thread ----
    // Makes `snapshot` (made with make_unique, filled in place) the newest, then frees the
    // older ones no longer in use.
    void Publish(std::unique_ptr<pattern_snapshot> snapshot);
    // Frees replaced snapshots that no reader holds. Returns how many remain retired.
    std::size_t CollectReleased();

    // ---- Audio thread ----
    // The newest snapshot with its use count raised, or null before the first publish.
    const pattern_snapshot* Acquire();
    // Lets go of a snapshot taken with Acquire (null is ignored).
    void Release(const pattern_snapshot* snapshot);

    // Any thread: the newest snapshot, without taking it (tests).
    const pattern_snapshot* Newest() const { return newest_.load(); }

private:
    std::atomic<pattern_snapshot*> newest_{nullptr};
    std::atomic<int32_t> takers_{0};
    uint64_t generation_ = 0;  // GUI thread
    // GUI thread only: snapshots replaced by a newer one, oldest first.
    std::vector<std::unique_ptr<pattern_snapshot>> retired_;
};
