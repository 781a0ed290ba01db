#pragma once
// The curve tables of one "WaveShaper2" module, built on a thread of their own and shared by
// all the module's voice clones.
//
// Evaluating a formula at the table's 513 points takes milliseconds, too long for the audio
// thread, so a new formula text is handed to the builder's thread; until its table is done
// the clones keep reading the one before. Every clone that receives the same text asks for
// it, and it is built once.
//
// Two tables: the current one, which the clones read (always through Current(), at the start
// of each process call, never keeping the pointer across calls), and the other, which the
// thread builds into. The hand-over is one atomic state, so nothing locks or waits:
//   - the audio thread copies the text into the job and stores kQueued (release); it does
//     so only while the state is kIdle, so the thread is never writing then;
//   - the thread loads kQueued (acquire), builds the other table and stores kDone (release);
//   - the audio thread, in Poll, loads kDone (acquire), makes the built table current and
//     stores kIdle, then queues the newest text that waited. Since the clones all run on the
//     audio thread, one after another, no clone reads the table that the next job writes.
// Only the first kMaxText characters of a text count (the evaluator reads no more).
//
// Threads: construction and destruction on the GUI thread (audio stopped); BuildNow there
// too, or on the audio thread of an offline render; Request, Poll, Has and Current on the
// audio thread; the build on the builder's thread.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "modules/signal/background_worker.h"

class formula_table_builder {
public:
    static constexpr int32_t kTableSize = 514;
    static constexpr int32_t kMaxText = 199;
    using build_fn = void (*)(std::u16string_view text, float* table);

    explicit formula_table_builder(build_fn build);
    ~formula_table_builder();
    formula_table_builder(const formula_table_builder&) = delete;
    formula_table_builder& operator=(const formula_table_builder&) = delete;

    // GUI thread while audio is stopped, or the audio thread in an offline render (where
    // waiting costs no sound): makes the table of `text` current at once (a job still running
    // is waited for first), unless it is the text of the newest table asked for already.
    void BuildNow(std::u16string_view text);

    // Audio thread: asks for the table of `text` and returns the generation that will hold
    // it: the generation already asked for when the text is the newest one asked for.
    uint32_t Request(std::u16string_view text);
    // Audio thread: takes a finished table into use and hands the thread the text that
    // waited. Returns the generation of the current table.
    uint32_t Poll();
    // Audio thread: whether the current table is `generation` or newer (polls first).
    bool Has(uint32_t generation) { return static_cast<int32_t>(Poll() - generation) >= 0; }
    const float* Current() const { return tables_[current_]; }

    // Tests: how many tables were built on the builder's thread.
    int32_t ThreadBuilds() const { return thread_builds_.load(std::memory_order_acquire); }

private:
    enum job_state : int32_t { kIdle = 0, kQueued = 1, kDone = 2 };
    struct text_copy {
        char16_t units[kMaxText] = {};
        int32_t length = -1;  // -1: none
        void Set(std::u16string_view text);
        std::u16string_view View() const { return {units, static_cast<size_t>(length < 0 ? 0 : length)}; }
        bool Equals(std::u16string_view text) const;
    };

    void RunJob();  // the builder's thread

    build_fn build_;
    float tables_[2][kTableSize] = {};
    // Audio thread (GUI thread while audio is stopped).
    int32_t current_ = 0;
    uint32_t current_generation_ = 0;
    uint32_t newest_generation_ = 0;  // the last generation handed out
    text_copy newest_text_;           // its text
    text_copy waiting_text_;          // asked for while a job ran
    uint32_t waiting_generation_ = 0;
    // The job: written by the audio thread before kQueued, read by the builder's thread.
    text_copy job_text_;
    int32_t job_table_ = 0;
    uint32_t job_generation_ = 0;
    std::atomic<int32_t> state_{kIdle};
    std::atomic<int32_t> thread_builds_{0};
    background_worker worker_;
};
