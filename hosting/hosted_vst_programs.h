#pragma once
// What the two sides of a hosted VST plug-in module share about its programs: the values the
// document side keeps for each program (put back when a program is selected, for a plug-in
// that loads a preset of its own at every program change), and the program that a MIDI
// program change selected on the audio side, which the document side then follows (panel,
// voices' instances, saved state).
//
// The kept values travel as immutable snapshots, by the rules of the sequencers' pattern
// snapshots: the GUI thread builds a complete hosted_program_values and publishes it by one
// atomic pointer swap; the audio thread takes the newest, reads it and lets it go, never
// allocating or waiting. A reader marks itself as taking from before it loads the pointer
// until its use count is raised, and replaced snapshots are freed on the GUI thread only, once
// no reader holds one and none is taking. The selected program is a pair of atomics.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct hosted_program_values {
    uint64_t generation = 0;  // set by the holder: later publishes have higher numbers
    int32_t parameter_count = 0;
    // Per program, the index of its first value in `values`, or -1 where nothing is kept.
    std::vector<int32_t> first;
    std::vector<float> values;
    mutable std::atomic<int32_t> use_count{0};

    // The program's `parameter_count` values, or null where none are kept.
    const float* Of(int32_t program) const {
        if (program < 0 || static_cast<std::size_t>(program) >= first.size()) return nullptr;
        const int32_t at = first[static_cast<std::size_t>(program)];
        return at < 0 ? nullptr : values.data() + at;
    }
};

class hosted_vst_programs {
public:
    hosted_vst_programs() = default;
    // Readers are gone by then: the graph is torn down before the document object.
    ~hosted_vst_programs();
    hosted_vst_programs(const hosted_vst_programs&) = delete;
    hosted_vst_programs& operator=(const hosted_vst_programs&) = delete;

    // ---- GUI thread ----
    // Makes `values` the newest and frees the replaced snapshots no reader holds.
    void Publish(std::unique_ptr<hosted_program_values> values);
    uint64_t NewestGeneration() const { return generation_; }
    // The program the audio side selected since the last call and the generation of the
    // values it put back (0: none); false when it selected none.
    bool TakeMidiProgram(int32_t& program, uint64_t& generation);

    // ---- Audio thread ----
    // The newest snapshot with its use count raised, or null before the first publish.
    const hosted_program_values* Acquire();
    void Release(const hosted_program_values* values);
    void NoteMidiProgram(int32_t program, uint64_t generation);

private:
    void CollectReleased();

    std::atomic<hosted_program_values*> newest_{nullptr};
    std::atomic<int32_t> takers_{0};
    std::atomic<int32_t> midi_program_{-1};
    std::atomic<uint64_t> midi_generation_{0};
    uint64_t generation_ = 0;  // GUI thread
    std::vector<std::unique_ptr<hosted_program_values>> retired_;  // GUI thread
};
