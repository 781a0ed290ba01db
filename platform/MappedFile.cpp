/*
 * Maps a byte range of a file read-only and owns that mapping until destruction. Because mmap
 * takes only page-aligned offsets, an object keeps two views: the caller's range, and the wider
 * mapping that munmap needs. Moves hand over both and empty the source, so each mapping is
 * released once. DropPages gives back resident pages while the mapping stays valid.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform {

std::optional<MappedFile> MappedFile::map(const std::string& path, uint64_t offset, std::size_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    const long page = sysconf(_SC_PAGESIZE);
    // The offset is checked first, so the subtraction for the length cannot wrap below zero.
    if (fstat(fd, &st) != 0 || page <= 0 || st.st_size < 0 || offset > static_cast<uint64_t>(st.st_size) ||
        length > static_cast<uint64_t>(st.st_size) - offset) {
        ::close(fd);
        return std::nullopt;
    }
    // With 4096-byte pages, offset 10000 and length 100 give start 8192, lead 1808 and 1908 bytes
    // mapped.
    const uint64_t start = offset - offset % static_cast<uint64_t>(page);
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    const std::size_t bytes = lead + length;
    // mmap refuses a length of zero, so an empty range on a page boundary answers nothing.
    void* p = bytes == 0 ? MAP_FAILED : mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    ::close(fd);  // the mapping keeps the file
    if (p == MAP_FAILED) return std::nullopt;
    MappedFile out;
    out.mapping_ = p;
    out.mapping_bytes_ = bytes;
    out.data_ = static_cast<const uint8_t*>(p) + lead;
    out.size_ = length;
    return out;
}

void MappedFile::DropPages(const uint8_t* from, std::size_t size) const {
    if (mapping_ == nullptr || size == 0 || from < data_ || size > size_ ||
        from - data_ > static_cast<std::ptrdiff_t>(size_ - size))
        return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto base = reinterpret_cast<uintptr_t>(mapping_);
    // Rounding down stays inside the mapping, which itself starts on a page boundary; neighbouring
    // bytes dropped with the page are simply read again.
    const uintptr_t first =
        reinterpret_cast<uintptr_t>(from) / static_cast<uintptr_t>(page) * static_cast<uintptr_t>(page);
    const uintptr_t end = std::min(reinterpret_cast<uintptr_t>(from) + size, base + mapping_bytes_);
    // A read-only private file mapping: dropped pages come back from the file unchanged.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

MappedFile::~MappedFile() {
    Release();
}

// Clearing the fields makes a second call harmless.
void MappedFile::Release() noexcept {
    if (mapping_ != nullptr) munmap(mapping_, mapping_bytes_);
    mapping_ = nullptr;
    mapping_bytes_ = 0;
    data_ = nullptr;
    size_ = 0;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_bytes_(std::exchange(other.mapping_bytes_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mapping_bytes_ = std::exchange(other.mapping_bytes_, 0);
    }
    return *this;
}

}  // namespace platform
