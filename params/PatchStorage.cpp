/*
 * Keeps one value per program in either of two layouts: a single block cut into equal slots, or a
 * separate buffer for each program. Both check the program index before touching memory, and
 * SetValue compares the old bytes with the new ones to report a change. The dirty bits live apart
 * in the base class and are not touched by SetValue, so callers set them. Each derived Resize
 * adjusts its values first and then calls the base, which keeps the number of bits equal to the
 * number of programs.
 */
#include "params/PatchStorage.h"

#include <algorithm>
#include <cstring>

void PatchStorageBase::Resize(int32_t count) {
    // A negative count would turn into a huge size once cast, hence the floor at 0. Bits of
    // programs that remain keep their state.
    dirty_.resize(static_cast<std::size_t>(std::max(count, 0)), false);
}

void PatchStorageBase::SetDirty(int32_t program, bool dirty) {
    if (program >= 0 && static_cast<std::size_t>(program) < dirty_.size())
        dirty_[static_cast<std::size_t>(program)] = dirty;
}

bool PatchStorageBase::IsDirty(int32_t program) const {
    return program >= 0 && static_cast<std::size_t>(program) < dirty_.size() &&
           dirty_[static_cast<std::size_t>(program)];
}

PatchStorageFixedSize::PatchStorageFixedSize(int32_t program_count, int32_t value_size)
    : value_size_(std::max(value_size, 0)), count_(std::max(program_count, 0)) {
    // Three programs of 4 bytes make a 12-byte block, with program 2 at offset 8.
    block_.assign(static_cast<std::size_t>(count_) * static_cast<std::size_t>(value_size_), 0);
    // Names the base version on purpose: this class's own Resize would see an unchanged count and
    // return before sizing the dirty bits.
    PatchStorageBase::Resize(count_);
}

bool PatchStorageFixedSize::SetValue(const void* data, int32_t size, int32_t program) {
    if (!HasProgram(program) || data == nullptr || size < value_size_) return false;
    uint8_t* slot = block_.data() + static_cast<std::size_t>(program) * static_cast<std::size_t>(value_size_);
    // Must come before the copy, after which the two would always match. Only the first
    // value_size_ bytes of a longer input count.
    const bool changed = std::memcmp(slot, data, static_cast<std::size_t>(value_size_)) != 0;
    std::memcpy(slot, data, static_cast<std::size_t>(value_size_));
    return changed;
}

int32_t PatchStorageFixedSize::GetSize(int32_t program) const {
    return HasProgram(program) ? value_size_ : 0;
}

const void* PatchStorageFixedSize::GetData(int32_t program) const {
    if (!HasProgram(program) || value_size_ == 0) return nullptr;
    // Points into the block, so a later Resize can leave it dangling.
    return block_.data() + static_cast<std::size_t>(program) * static_cast<std::size_t>(value_size_);
}

void PatchStorageFixedSize::Resize(int32_t count) {
    count = std::max(count, 0);
    // More than a shortcut: without it, an unchanged count would take the growing branch and
    // overwrite every program with program 0's value.
    if (count == count_) return;
    const std::size_t size = static_cast<std::size_t>(value_size_);
    if (count < count_) {
        block_.resize(static_cast<std::size_t>(count) * size);
    } else {
        // Every program takes program 0's value; an empty storage had none and leaves zeros.
        std::vector<uint8_t> first(size, 0);
        if (count_ > 0) std::copy_n(block_.begin(), size, first.begin());
        block_.resize(static_cast<std::size_t>(count) * size);
        // Starts at 0, so old programs are overwritten as well: values 7 and 9 grown to four
        // programs become 7, 7, 7, 7.
        for (int32_t p = 0; p < count; ++p) std::copy(first.begin(), first.end(), block_.begin() + p * size);
    }
    count_ = count;
    PatchStorageBase::Resize(count);
}

PatchStorageVariableSize::PatchStorageVariableSize(int32_t program_count)
    : entries_(static_cast<std::size_t>(std::max(program_count, 0))) {
    PatchStorageBase::Resize(GetProgramCount());
}

bool PatchStorageVariableSize::SetValue(const void* data, int32_t size, int32_t program) {
    if (!HasProgram(program) || size < 0 || (size > 0 && data == nullptr)) return false;
    entry& e = entries_[static_cast<std::size_t>(program)];
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The set flag tells an entry never written from one holding an empty value. The first
    // zero-length write therefore returns true and a second one false. At size 0 the memcmp is
    // skipped, as data may be null.
    const bool same = e.set && e.bytes.size() == static_cast<std::size_t>(size) &&
                      (size == 0 || std::memcmp(e.bytes.data(), bytes, static_cast<std::size_t>(size)) == 0);
    if (size > 0)
        e.bytes.assign(bytes, bytes + size);
    else
        e.bytes.clear();
    e.set = true;
    return !same;
}

int32_t PatchStorageVariableSize::GetSize(int32_t program) const {
    return HasProgram(program)
               ? static_cast<int32_t>(entries_[static_cast<std::size_t>(program)].bytes.size())
               : 0;
}

const void* PatchStorageVariableSize::GetData(int32_t program) const {
    if (!HasProgram(program)) return nullptr;
    const entry& e = entries_[static_cast<std::size_t>(program)];
    // Null covers both an entry never written and one set to empty. Otherwise the pointer holds
    // only until the next SetValue on this program or a Resize.
    return e.bytes.empty() ? nullptr : e.bytes.data();
}

void PatchStorageVariableSize::Resize(int32_t count) {
    count = std::max(count, 0);
    const int32_t old_count = GetProgramCount();
    if (count == old_count) return;
    if (count < old_count) {
        entries_.resize(static_cast<std::size_t>(count));
    } else {
        // A copy, not a reference, because assign replaces the very elements it would refer to.
        // The set flag is copied along with the bytes.
        const entry first = old_count > 0 ? entries_[0] : entry{};
        entries_.assign(static_cast<std::size_t>(count), first);
    }
    PatchStorageBase::Resize(count);
}
