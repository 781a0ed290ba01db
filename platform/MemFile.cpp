#include "platform/MemFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <limits>

namespace platform {

namespace {

// A growable memory file holds at most 4 GiB - 1 bytes, the most a 32-bit length field of
// the formats written through it can describe; past that, writes fail instead of trying to
// allocate.
constexpr std::size_t kMaxOwnedSize = 0xFFFFFFFFu;

}  // namespace

void MemFile::attach(std::uint8_t* data, std::size_t size) {
    attach(static_cast<const std::uint8_t*>(data), size);
    attached_writable_ = data;
}

void MemFile::attach(const std::uint8_t* data, std::size_t size) {
    owned_.clear();
    owned_.shrink_to_fit();
    // A null pointer attaches an empty file (still "attached", so it cannot grow).
    static const std::uint8_t empty = 0;
    attached_ = data ? data : &empty;
    attached_writable_ = nullptr;
    attached_size_ = data ? size : 0;
    position_ = 0;
}

const std::uint8_t* MemFile::detach() {
    const std::uint8_t* bytes = attached_;
    attached_ = nullptr;
    attached_writable_ = nullptr;
    attached_size_ = 0;
    position_ = 0;
    return bytes;
}

std::vector<std::uint8_t> MemFile::take_bytes() {
    std::vector<std::uint8_t> out;
    if (!attached_) out.swap(owned_);
    position_ = 0;
    return out;
}

std::size_t MemFile::read(void* buffer, std::size_t size) {
    const auto end = static_cast<std::int64_t>(this->size());
    if (size == 0 || position_ >= end) return 0;
    const auto left = static_cast<std::size_t>(end - position_);
    const std::size_t n = size < left ? size : left;
    std::memcpy(buffer, data() + position_, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

bool MemFile::write(const void* buffer, std::size_t size) {
    if (size == 0) return true;
    const auto pos = static_cast<std::size_t>(position_);
    if (attached_) {
        if (!attached_writable_ || pos > attached_size_ || size > attached_size_ - pos) return false;
        std::memcpy(attached_writable_ + pos, buffer, size);
    } else {
        if (pos > kMaxOwnedSize || size > kMaxOwnedSize - pos) return false;
        // Writing past the end fills the gap with zeros, as a seek past the end promises.
        if (pos + size > owned_.size()) {
            try {
                owned_.resize(pos + size);
            } catch (const std::exception&) {
                return false;  // a seek far past the end cannot be filled
            }
        }
        std::memcpy(owned_.data() + pos, buffer, size);
    }
    position_ += static_cast<std::int64_t>(size);
    return true;
}

bool MemFile::truncate(std::int64_t length) {
    if (length < 0 || static_cast<std::uint64_t>(length) > size()) return false;
    if (attached_)
        attached_size_ = static_cast<std::size_t>(length);
    else
        owned_.resize(static_cast<std::size_t>(length));
    return true;
}

bool MemFile::seek(std::int64_t offset, Seek from) {
    std::int64_t base = 0;
    if (from == Seek::current) base = position_;
    if (from == Seek::end) base = length();
    if (offset < -base) return false;
    if (offset > std::numeric_limits<std::int64_t>::max() - base) return false;
    position_ = base + offset;
    return true;
}

void MemFile::DropCopiedPages(std::size_t offset, std::size_t size) const {
    if (cache_ == nullptr || attached_ == nullptr || offset > attached_size_ ||
        size > attached_size_ - offset)
        return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto p = static_cast<uintptr_t>(page);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(attached_) + offset;
    const uintptr_t first = (begin + p - 1) / p * p;  // whole pages only: the bytes around stay
    const uintptr_t end = (begin + size) / p * p;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace platform
