/*
 * Passes immutable value snapshots from the publishing side to a reader through one atomic
 * pointer, and the program chosen by MIDI back the other way. A replaced snapshot waits in
 * retired_ until a later Publish or TakeMidiProgram finds it free to delete.
 */
#include "hosting/hosted_vst_programs.h"

hosted_vst_programs::~hosted_vst_programs() {
    delete newest_.load();
}

void hosted_vst_programs::Publish(std::unique_ptr<hosted_program_values> values) {
    if (values == nullptr) return;
    // Numbered before the exchange, since a reader may see the snapshot right after it. The first
    // publish gets 1, which leaves 0 free to mean none.
    values->generation = ++generation_;
    hosted_program_values* old = newest_.exchange(values.release());
    if (old != nullptr) retired_.emplace_back(old);
    CollectReleased();
}

void hosted_vst_programs::CollectReleased() {
    // A reader between its pointer load and its +1 is counted in takers_: only while none is
    // can a retired snapshot with a use count of 0 no longer be reached.
    if (takers_.load() != 0) return;
    std::erase_if(retired_, [](const std::unique_ptr<hosted_program_values>& s) { return s->use_count.load() == 0; });
}

bool hosted_vst_programs::TakeMidiProgram(int32_t& program, uint64_t& generation) {
    CollectReleased();
    // Swapping in -1 hands each noted program out once. The acquire pairs with the release store
    // in NoteMidiProgram, which stores the generation first, so the generation read next is at
    // least as new as the one noted with this program.
    program = midi_program_.exchange(-1, std::memory_order_acquire);
    if (program < 0) return false;
    generation = midi_generation_.load(std::memory_order_relaxed);
    return true;
}

const hosted_program_values* hosted_vst_programs::Acquire() {
    takers_.fetch_add(1);
    hosted_program_values* s = newest_.load();
    if (s != nullptr) s->use_count.fetch_add(1);
    takers_.fetch_sub(1);
    return s;
}

void hosted_vst_programs::Release(const hosted_program_values* values) {
    if (values != nullptr) values->use_count.fetch_sub(1);
}

void hosted_vst_programs::NoteMidiProgram(int32_t program, uint64_t generation) {
    midi_generation_.store(generation, std::memory_order_relaxed);
    midi_program_.store(program, std::memory_order_release);
}
