#pragma once
// One block of memory that is filled once and kept: the engine's event pool, the chunks of the
// object arenas, a plug-in's resources and the project bytes a load reads. A large block is
// asked for in huge pages where the system offers them: filling it then touches a handful of
// pages instead of hundreds, each first touch of a page being a fault (a slow one on some
// virtual machines). The contents are not initialised.

#include <cstddef>

#include "platform/AddressSanitizer.h"

namespace platform {

class LargeBlock {
public:
    // Blocks from this size on are aligned and advised for huge pages.
    static constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
    static constexpr std::size_t kHugeFrom = std::size_t{1} << 20;
    // Blocks from this size on (the huge-page ones) are mapped from the system, in whole
    // pages of this size; smaller ones come from the C heap, which may hand back pages
    // already touched.
    static constexpr std::size_t kMappedFrom = kHugeFrom;
    static constexpr std::size_t kMappedPageBytes = 4096;
    // Huge pages of freed mapped blocks kept for later one-page blocks (none under the address
    // sanitizer, so a block used after it is freed still faults).
#if defined(TL_ADDRESS_SANITIZER)
    static constexpr std::size_t kKeptHugePages = 0;
#else
    static constexpr std::size_t kKeptHugePages = 4;
#endif

    // How a mapped block is backed. Huge pages suit a block that is filled at once; a pool
    // whose pages are touched only as its entries are first used takes small pages, so that
    // what it never uses costs no memory.
    enum class Pages { kHugeWhereLarge, kSmall };

    LargeBlock() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit LargeBlock(std::size_t bytes, Pages pages = Pages::kHugeWhereLarge);
    ~LargeBlock();
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // True when the block was mapped from the system (see kMappedFrom).
    bool IsMapped() const { return mapped_bytes_ != 0; }

private:
    void Release() noexcept;

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_bytes_ = 0;  // 0: from the C heap
    bool huge_ = false;             // mapped in whole huge pages, each of which may be kept
};

}  // namespace platform
