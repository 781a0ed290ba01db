#include "document/values/MpBlob.h"

#include <algorithm>
#include <cstring>
#include <utility>

MpBlob::MpBlob(int32_t size, const void* data) {
    SetValueRaw(size, data);
}

MpBlob::MpBlob(const MpBlob& other) {
    SetValueRaw(other.size_, other.data_);
}

MpBlob::MpBlob(MpBlob&& other) noexcept
    : size_(std::exchange(other.size_, 0)), data_(std::exchange(other.data_, nullptr)) {}

MpBlob& MpBlob::operator=(const MpBlob& other) {
    if (this != &other) Assign(other);
    return *this;
}

MpBlob& MpBlob::operator=(MpBlob&& other) noexcept {
    if (this != &other) {
        Free();
        size_ = std::exchange(other.size_, 0);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

MpBlob::~MpBlob() {
    Free();
}

void MpBlob::Free() {
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

void MpBlob::SetValueRaw(int32_t size, const void* data) {
    if (size <= 0 || data == nullptr) {
        Free();
        return;
    }
    if (size != size_) {
        // The source may be a part of this blob's own bytes: copy before the old block goes,
        // and never past the old block's end (the rest of a grown blob is zero).
        auto* fresh = new uint8_t[static_cast<size_t>(size)]();
        std::size_t count = static_cast<size_t>(size);
        const auto* from = static_cast<const uint8_t*>(data);
        if (data_ != nullptr && from >= data_ && from < data_ + size_)
            count = std::min(count, static_cast<size_t>(data_ + size_ - from));
        std::memcpy(fresh, from, count);
        Free();
        data_ = fresh;
        size_ = size;
        return;
    }
    // memmove: a caller may hand in a part of this blob's own bytes.
    std::memmove(data_, data, static_cast<size_t>(size));
}

bool MpBlob::Equals(int32_t size, const void* data) const {
    if (size != size_) return false;
    if (size <= 0) return true;
    if (data == nullptr || data_ == nullptr) return data == data_;
    return std::memcmp(data_, data, static_cast<size_t>(size)) == 0;
}
