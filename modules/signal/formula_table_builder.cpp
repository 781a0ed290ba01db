/*
 * Builds formula tables on a worker thread, using two tables so that the current one stays
 * untouched while the other is filled. Request records the newest text, Poll adopts a finished job
 * and queues the waiting one, and RunJob fills the spare table. The state_ value says which side
 * may touch the job's fields and table.
 */
#include "modules/signal/formula_table_builder.h"

#include <algorithm>
#include <thread>

void formula_table_builder::text_copy::Set(std::u16string_view text) {
    length = static_cast<int32_t>(std::min<size_t>(text.size(), kMaxText));
    std::copy_n(text.data(), length, units);
}

bool formula_table_builder::text_copy::Equals(std::u16string_view text) const {
    // A length of -1 marks no text, which differs even from an empty one. Longer texts are
    // compared only by the part that is kept.
    return length >= 0 && text.substr(0, kMaxText) == View();
}

formula_table_builder::formula_table_builder(build_fn build) : build_(build) {
    worker_.Start([this] { RunJob(); });
}

formula_table_builder::~formula_table_builder() {
    worker_.Stop();
}

void formula_table_builder::RunJob() {
    if (state_.load(std::memory_order_acquire) != kQueued) return;
    build_(job_text_.View(), tables_[job_table_]);
    thread_builds_.fetch_add(1, std::memory_order_relaxed);
    state_.store(kDone, std::memory_order_release);
}

void formula_table_builder::BuildNow(std::u16string_view text) {
    while (state_.load(std::memory_order_acquire) == kQueued) std::this_thread::yield();
    if (newest_text_.Equals(text)) {
        // Asked for already: its table may still wait for the thread.
        while (static_cast<int32_t>(Poll() - newest_generation_) < 0) std::this_thread::yield();
        return;
    }
    // Must come before Poll, which would otherwise queue this text and let its older result
    // replace the table built here.
    waiting_text_.length = -1;  // superseded
    Poll();                     // takes a finished job, queues nothing
    build_(text.substr(0, kMaxText), tables_[current_]);
    newest_text_.Set(text);
    current_generation_ = ++newest_generation_;
}

uint32_t formula_table_builder::Request(std::u16string_view text) {
    if (newest_text_.Equals(text)) return newest_generation_;
    newest_text_.Set(text);
    // Overwrites a text still waiting, so only the latest request gets built.
    waiting_text_.Set(text);
    waiting_generation_ = ++newest_generation_;
    Poll();
    return newest_generation_;
}

uint32_t formula_table_builder::Poll() {
    int32_t state = state_.load(std::memory_order_acquire);
    if (state == kDone) {
        current_ = job_table_;
        current_generation_ = job_generation_;
        state_.store(kIdle, std::memory_order_relaxed);
        state = kIdle;
    }
    if (state == kIdle && waiting_text_.length >= 0) {
        job_text_ = waiting_text_;
        job_table_ = 1 - current_;
        job_generation_ = waiting_generation_;
        waiting_text_.length = -1;
        state_.store(kQueued, std::memory_order_release);
        worker_.Wake();
    }
    return current_generation_;
}
