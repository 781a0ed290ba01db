#pragma once
// The record of what the host reads: every VST parameter entry's normalised value in every
// program, and the program the host has selected. Host calls write it at once, lock-free, from
// any thread; getParameter reads it; the audio side, at each block's start, plays what the host
// changed since (a mark per slot); the GUI side takes the same changes into its parameters (a
// mark of its own per slot) before it shows them or writes the state chunk.
//
// A host value goes to the program current when it is set: a value for program 0 and one for
// program 1 are two slots, so neither is lost whatever comes between them and the next block.
// Marks are bits (one word pair of program bits per entry, one summary bit per entry), so they
// never overflow, whatever the entry count.
//
// Each slot holds the value's bits and a version in one 64-bit word. A host write (SetFromHost)
// marks the slot for the GUI side before it stores, and for the audio side after it stores:
//   - the audio side clears a mark before it reads the value, so a value stored after it read
//     marks the slot again and plays at the next block;
//   - Refresh (the GUI side's own changes) never replaces a value the GUI side has not taken
//     yet, nor one stored after it looked (the version tells).
// The GUI side's own changes also reach the audio side as messages, which may be read after a
// later host value has played: the audio side then marks the slot again (MarkForAudio), so
// what plays comes back to the record at the next block.
//
// Threads:
//   [any]   Program, SetProgram, Get, SetFromHost, Store
//   [audio] TakeForAudio (one reader: the thread inside the block)
//   [gui]   TakeForGui, Refresh (one reader: the GUI thread)

#include <atomic>
#include <cstdint>
#include <memory>

class HostValueRecord {
public:
    static constexpr int32_t kPrograms = 128;

    // `entries` entries of kPrograms programs each, all 0.
    explicit HostValueRecord(int32_t entries = 0);
    HostValueRecord(const HostValueRecord&) = delete;
    HostValueRecord& operator=(const HostValueRecord&) = delete;

    int32_t Entries() const { return entries_; }
    // [build] An entry whose parameter ignores program changes keeps one value for every
    // program (slot 0).
    void SetSingleProgram(int32_t entry, bool single);

    int32_t Program() const { return program_.load(std::memory_order_seq_cst); }
    void SetProgram(int32_t program) { program_.store(program, std::memory_order_seq_cst); }

    // The value of (entry, program); 0 outside the record.
    float Get(int32_t entry, int32_t program) const;
    float GetCurrent(int32_t entry) const { return Get(entry, Program()); }

    // A host call's value: stored, and marked for both sides.
    void SetFromHost(int32_t entry, int32_t program, float x);
    // A value both sides have already (the audio side's own change, a build-time fill):
    // stored, nothing marked.
    void Store(int32_t entry, int32_t program, float x);
    // [gui] A change made on the GUI side (its edit, a state it loaded): stored unless the
    // host has set a value there that the GUI side has not taken yet, and marked for the audio
    // side.
    void Refresh(int32_t entry, int32_t program, float x);
    // [any] The audio side plays the slot again at its next block (it played a value that came
    // another way, which the record's may have overtaken).
    void MarkForAudio(int32_t entry, int32_t program);

    // [audio] Calls f(entry, program, value) for every slot the host changed since the last
    // call, clearing its mark first.
    template <class F>
    void TakeForAudio(F&& f) {
        take(audio_, f);
    }
    // [gui] The same for the GUI side's marks.
    template <class F>
    void TakeForGui(F&& f) {
        take(gui_, f);
    }
    // [any] True when a slot is marked for the GUI side.
    bool MarkedForGui(int32_t entry, int32_t program) const;

private:
    struct marks {
        // Two words of program bits per entry, and one summary bit per entry.
        std::unique_ptr<std::atomic<uint64_t>[]> programs;
        std::unique_ptr<std::atomic<uint64_t>[]> summary;
    };

    int32_t slot_program(int32_t entry, int32_t program) const;
    std::atomic<uint64_t>* slot(int32_t entry, int32_t program) const;
    void mark(marks& m, int32_t entry, int32_t program);
    template <class F>
    void take(marks& m, F& f);

    int32_t entries_ = 0;
    int32_t summary_words_ = 0;
    std::unique_ptr<std::atomic<uint64_t>[]> values_;  // entries x kPrograms: bits | version << 32
    std::unique_ptr<bool[]> single_;                     // [build] per entry
    marks audio_;
    marks gui_;
    std::atomic<int32_t> program_{0};
};

template <class F>
void HostValueRecord::take(marks& m, F& f) {
    for (int32_t w = 0; w < summary_words_; ++w) {
        // A plain load first: most blocks find nothing, and the exchange is a locked write.
        if (m.summary[w].load(std::memory_order_acquire) == 0) continue;
        uint64_t entries = m.summary[w].exchange(0, std::memory_order_acq_rel);
        while (entries != 0) {
            const int bit = __builtin_ctzll(entries);
            entries &= entries - 1;
            const int32_t entry = w * 64 + bit;
            for (int32_t half = 0; half < 2; ++half) {
                uint64_t programs = m.programs[entry * 2 + half].exchange(0, std::memory_order_acq_rel);
                while (programs != 0) {
                    const int pb = __builtin_ctzll(programs);
                    programs &= programs - 1;
                    const int32_t program = half * 64 + pb;
                    f(entry, program, Get(entry, program));
                }
            }
        }
    }
}
