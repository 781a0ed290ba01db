/*
 * Keeps one atomic word per entry and program, plus two sets of mark bits that tell the audio and
 * GUI sides which slots to look at. Writers find the slot, swap in the new value with a version
 * one higher, and set marks according to who made the change. The take functions later turn the
 * marks back into entry and program numbers and read the values. The order of marking and storing
 * is what keeps a host value from being lost, so it must not be rearranged.
 */
#include "params/HostValueRecord.h"

#include <cstring>

namespace {

float float_of(uint64_t word) {
    const auto bits = static_cast<uint32_t>(word);
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The value sits in the low half: 1.0 with version 3 is 0x000000033F800000. A version past 32 bits
// wraps to 0, as the shift drops the excess.
uint64_t word_of(float x, uint64_t version) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (version << 32) | bits;
}

}  // namespace

HostValueRecord::HostValueRecord(int32_t entries) : entries_(entries < 0 ? 0 : entries) {
    // Rounds up, so 65 entries need 2 summary words and 0 entries need none.
    summary_words_ = (entries_ + 63) / 64;
    const std::size_t slots = static_cast<std::size_t>(entries_) * kPrograms;
    values_.reset(new std::atomic<uint64_t>[slots]());
    single_.reset(new bool[static_cast<std::size_t>(entries_)]());
    for (marks* m : {&audio_, &gui_}) {
        m->programs.reset(new std::atomic<uint64_t>[static_cast<std::size_t>(entries_) * 2]());
        m->summary.reset(new std::atomic<uint64_t>[static_cast<std::size_t>(summary_words_)]());
    }
}

// The flag is a plain bool, so it must be set before other threads use the record. Values already
// stored are not moved.
void HostValueRecord::SetSingleProgram(int32_t entry, bool single) {
    if (entry >= 0 && entry < entries_) single_[entry] = single;
}

int32_t HostValueRecord::slot_program(int32_t entry, int32_t program) const {
    return single_[entry] ? 0 : program;
}

// The null result is the range check the writers rely on, since slot_program and mark index
// without one. Entry 3, program 5 is slot 3 x 128 + 5 = 389, or 384 for a single-program entry.
std::atomic<uint64_t>* HostValueRecord::slot(int32_t entry, int32_t program) const {
    if (entry < 0 || entry >= entries_ || program < 0 || program >= kPrograms) return nullptr;
    return &values_[static_cast<std::size_t>(entry) * kPrograms + static_cast<std::size_t>(slot_program(entry, program))];
}

float HostValueRecord::Get(int32_t entry, int32_t program) const {
    const std::atomic<uint64_t>* s = slot(entry, program);
    return s != nullptr ? float_of(s->load(std::memory_order_seq_cst)) : 0.0f;
}

// Program bit first, then summary bit: take clears them in the opposite order, so a summary bit
// set too early could be used up before its program bit appears. Entry 70, program 100 sets bit 36
// of word 141 and bit 6 of summary word 1.
void HostValueRecord::mark(marks& m, int32_t entry, int32_t program) {
    const int32_t p = slot_program(entry, program);
    m.programs[entry * 2 + p / 64].fetch_or(uint64_t{1} << (p % 64), std::memory_order_seq_cst);
    m.summary[entry / 64].fetch_or(uint64_t{1} << (entry % 64), std::memory_order_seq_cst);
}

void HostValueRecord::SetFromHost(int32_t entry, int32_t program, float x) {
    std::atomic<uint64_t>* s = slot(entry, program);
    if (s == nullptr) return;
    // The GUI side's mark before the value: Refresh, which looks at the mark after reading
    // the slot, never replaces this value (see the header).
    mark(gui_, entry, program);
    uint64_t current = s->load(std::memory_order_seq_cst);
    // A failed exchange reloads current, so the next try builds on the latest version.
    while (!s->compare_exchange_weak(current, word_of(x, (current >> 32) + 1), std::memory_order_seq_cst)) {
    }
    // Marked again because the GUI side may have taken the first mark and read the old value
    // before the store.
    mark(gui_, entry, program);
    mark(audio_, entry, program);
}

// Raising the version makes a Refresh that loaded earlier fail its exchange. Marks already pending
// stay set.
void HostValueRecord::Store(int32_t entry, int32_t program, float x) {
    std::atomic<uint64_t>* s = slot(entry, program);
    if (s == nullptr) return;
    uint64_t current = s->load(std::memory_order_seq_cst);
    while (!s->compare_exchange_weak(current, word_of(x, (current >> 32) + 1), std::memory_order_seq_cst)) {
    }
}

// The exchange is tried once and not retried, hence the strong form: a spurious failure of the
// weak one would drop the change.
void HostValueRecord::Refresh(int32_t entry, int32_t program, float x) {
    std::atomic<uint64_t>* s = slot(entry, program);
    if (s == nullptr) return;
    uint64_t current = s->load(std::memory_order_seq_cst);
    if (float_of(current) == x || MarkedForGui(entry, program)) return;
    // Fails when the host stored a value after the load above: that one stays.
    if (s->compare_exchange_strong(current, word_of(x, (current >> 32) + 1), std::memory_order_seq_cst))
        mark(audio_, entry, program);
}

void HostValueRecord::MarkForAudio(int32_t entry, int32_t program) {
    if (slot(entry, program) != nullptr) mark(audio_, entry, program);
}

// Tests the program bit, not the summary bit, because take clears the summary word before it
// reaches each entry.
bool HostValueRecord::MarkedForGui(int32_t entry, int32_t program) const {
    if (entry < 0 || entry >= entries_ || program < 0 || program >= kPrograms) return false;
    const int32_t p = slot_program(entry, program);
    return (gui_.programs[entry * 2 + p / 64].load(std::memory_order_seq_cst) & (uint64_t{1} << (p % 64))) != 0;
}
