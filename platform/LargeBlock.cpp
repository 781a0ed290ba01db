#include "platform/LargeBlock.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace platform {

LargeBlock::LargeBlock(std::size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    const std::size_t alignment = bytes >= kHugeFrom ? kHugePageBytes : 64;
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    if (rounded < bytes) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(std::aligned_alloc(alignment, rounded));
    if (data_ == nullptr) throw std::bad_alloc();
    // Only advice: without huge pages the block works the same, page by page.
    if (alignment == kHugePageBytes) madvise(data_, rounded, MADV_HUGEPAGE);
}

LargeBlock::~LargeBlock() {
    std::free(data_);
}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace platform
