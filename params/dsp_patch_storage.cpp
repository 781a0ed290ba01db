/*
 * Keeps one voice's value for each program, with a dirty mark beside it. Fixed-size values share
 * one block indexed by program, while text and blobs have a buffer each; the sign of fixed_size_
 * picks the path in each method. Values enter through SetValue or ReadValue, and neither sets a
 * dirty mark: the owner does that with SetDirty.
 */
#include "params/dsp_patch_storage.h"

#include <algorithm>
#include <cstring>

#include "engine/my_output_stream.h"

dsp_patch_storage::dsp_patch_storage(int32_t programs, int32_t fixed_size, int32_t reserve_bytes)
    : programs_(std::max(programs, 0)), fixed_size_(fixed_size) {
    if (fixed_size_ >= 0) {
        // Values start as zero bytes. With 4-byte values, 128 programs take 512 bytes and program
        // 3 starts at byte 12.
        fixed_.assign(static_cast<std::size_t>(programs_) * static_cast<std::size_t>(fixed_size_), 0);
    } else {
        const auto reserve = static_cast<std::size_t>(std::clamp(reserve_bytes, 0, kMaxVariableBytes));
        variable_.resize(static_cast<std::size_t>(programs_));
        for (auto& v : variable_) v.reserve(reserve);
    }
    dirty_.assign(static_cast<std::size_t>(programs_), 0);
}

bool dsp_patch_storage::SetValue(const void* data, int32_t size, int32_t program) {
    if (!in_range(program)) return false;
    if (fixed_size_ >= 0) {
        if (data == nullptr) return false;
        uint8_t* slot = fixed_.data() + static_cast<std::size_t>(program) * fixed_size_;
        // Bytes are compared before the copy overwrites them, so the floats 0.0 and -0.0 count as
        // different.
        const bool changed = std::memcmp(slot, data, static_cast<std::size_t>(fixed_size_)) != 0;
        std::memcpy(slot, data, static_cast<std::size_t>(fixed_size_));
        return changed;
    }
    // A negative size, or null data with a size, stores an empty value.
    if (size < 0 || (size > 0 && data == nullptr)) size = 0;
    std::vector<uint8_t>& v = variable_[static_cast<std::size_t>(program)];
    const auto* bytes = static_cast<const uint8_t*>(data);
    const bool changed =
        v.size() != static_cast<std::size_t>(size) || (size > 0 && !std::equal(v.begin(), v.end(), bytes));
    v.assign(bytes, bytes + size);
    return changed;
}

// Unlike SetValue, true means the value was read and stored, even if it equals the old one.
bool dsp_patch_storage::ReadValue(my_input_stream& in, int32_t size, int32_t program) {
    if (fixed_size_ >= 0) {
        if (size != fixed_size_) return false;
        // Read here first so that a short stream leaves the old value whole.
        uint8_t scratch[8] = {};
        if (fixed_size_ > static_cast<int32_t>(sizeof scratch)) return false;
        in.Read(scratch, size);
        if (in.failed()) return false;
        SetValue(scratch, size, program);
        return in_range(program);
    }
    if (size < 0 || size > kMaxVariableBytes) return false;
    if (!in_range(program)) {
        // Drop the bytes so the rest of the message stays aligned.
        uint8_t sink[64];
        // A value of 150 bytes is dropped in steps of 64, 64 and 22.
        for (int32_t left = size; left > 0 && !in.failed();) {
            const int32_t n = std::min<int32_t>(left, sizeof sink);
            in.Read(sink, n);
            left -= n;
        }
        return false;
    }
    std::vector<uint8_t>& v = variable_[static_cast<std::size_t>(program)];
    // Variable values are read in place, so a short stream leaves the program empty, not with its
    // old value.
    v.resize(static_cast<std::size_t>(size));
    if (size > 0) in.Read(v.data(), size);
    if (in.failed()) {
        v.clear();
        return false;
    }
    return true;
}

int32_t dsp_patch_storage::GetCapacity(int32_t program) const {
    if (!in_range(program)) return 0;
    return fixed_size_ >= 0 ? fixed_size_
                            : static_cast<int32_t>(variable_[static_cast<std::size_t>(program)].capacity());
}

int32_t dsp_patch_storage::GetSize(int32_t program) const {
    if (!in_range(program)) return 0;
    return fixed_size_ >= 0 ? fixed_size_
                            : static_cast<int32_t>(variable_[static_cast<std::size_t>(program)].size());
}

const uint8_t* dsp_patch_storage::GetData(int32_t program) const {
    if (!in_range(program)) return nullptr;
    if (fixed_size_ >= 0) return fixed_.data() + static_cast<std::size_t>(program) * fixed_size_;
    return variable_[static_cast<std::size_t>(program)].data();
}

// The count moves only when a mark really changes. Marking a program twice counts once, so one
// clear brings AnyDirty back to false.
void dsp_patch_storage::SetDirty(int32_t program, bool on) {
    if (!in_range(program)) return;
    uint8_t& d = dirty_[static_cast<std::size_t>(program)];
    if ((d != 0) == on) return;
    d = on ? 1 : 0;
    dirty_count_ += on ? 1 : -1;
}

bool dsp_patch_storage::IsDirty(int32_t program) const {
    return in_range(program) && dirty_[static_cast<std::size_t>(program)] != 0;
}
