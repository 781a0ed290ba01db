#include "platform/LargeBlock.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace platform {

namespace {

// `bytes` (a multiple of the page size) at an address aligned to `alignment` (a page multiple),
// straight from the system: more is mapped, and the parts before and after the aligned stretch
// are given back at once.
unsigned char* MapAligned(std::size_t bytes, std::size_t alignment) {
    const std::size_t extra = alignment > LargeBlock::kMappedPageBytes ? alignment : 0;
    if (bytes > SIZE_MAX - extra) throw std::bad_alloc();
    void* p = mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<unsigned char*>(p);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t lead = (alignment - address % alignment) % alignment;
    if (lead > 0) munmap(start, lead);
    if (extra > lead) munmap(start + lead + bytes, extra - lead);
    return start + lead;
}

// Freed huge pages of mapped blocks, kept for the next blocks of one huge page (the object
// arenas' largest chunks): pages a process has touched once cost nothing to touch again, while
// fresh ones are zeroed by the system on first touch. The project bytes a load reads are given
// back before the graph is built, so its arena starts on them, and a graph built again (the host
// suspends and resumes) starts on the pages of the one before. A few pages at most, taken and
// given back without a lock; the rest goes back to the system.
//
// The slots are plain static storage that is never destroyed, so a block freed by another
// static object's destructor, even after the cache has closed, still finds them; once closed
// (the plug-in is unloaded, or the process ends) every freed page goes back at once.
static_assert(LargeBlock::kMappedFrom >= LargeBlock::kHugeFrom,
              "a mapped block is made of whole huge pages, each of which may be kept");

class PageCache {
public:
    static constexpr std::size_t kSlots = LargeBlock::kKeptHugePages > 0 ? LargeBlock::kKeptHugePages : 1;

    static unsigned char* Take() noexcept {
        for (auto& slot : slots_) {
            if (slot.load(std::memory_order_relaxed) == nullptr) continue;
            if (unsigned char* p = slot.exchange(nullptr, std::memory_order_acq_rel)) return p;
        }
        return nullptr;
    }

    // False when the cache is closed or every slot is full.
    static bool Keep(unsigned char* page) noexcept {
        if (closed_.load(std::memory_order_acquire)) return false;
        for (auto& slot : slots_) {
            unsigned char* expected = nullptr;
            if (slot.compare_exchange_strong(expected, page, std::memory_order_acq_rel)) return true;
        }
        return false;
    }

    static void Close() noexcept {
        closed_.store(true, std::memory_order_release);
        while (unsigned char* p = Take()) munmap(p, LargeBlock::kHugePageBytes);
    }

private:
    static constinit inline std::atomic<unsigned char*> slots_[kSlots] = {};
    static constinit inline std::atomic<bool> closed_{false};
};

// Closes the cache when the library's static objects are destroyed.
struct PageCacheCloser {
    ~PageCacheCloser() { PageCache::Close(); }
} page_cache_closer;

}  // namespace

// Blocks from kMappedFrom on are mapped from the system rather than taken from the C heap:
// the heap would merge all its freed small pieces before serving (or after taking back) each
// of them, and would raise its own threshold for mapping large requests on every release, so
// that later large vectors and maps come from the heap too.
LargeBlock::LargeBlock(std::size_t bytes, Pages pages) : size_(bytes) {
    if (bytes == 0) return;
    if (pages == Pages::kSmall && bytes >= kMappedFrom) {
        const std::size_t rounded = (bytes + kMappedPageBytes - 1) / kMappedPageBytes * kMappedPageBytes;
        if (rounded < bytes) throw std::bad_alloc();
        data_ = MapAligned(rounded, kMappedPageBytes);
        mapped_bytes_ = rounded;
        return;
    }
    const std::size_t alignment = bytes >= kHugeFrom ? kHugePageBytes : 64;
    const std::size_t unit = bytes >= kMappedFrom ? std::max(alignment, kMappedPageBytes) : alignment;
    const std::size_t rounded = (bytes + unit - 1) / unit * unit;
    if (rounded < bytes) throw std::bad_alloc();
    if (bytes >= kMappedFrom) {
        if (rounded == kHugePageBytes && kKeptHugePages > 0) {
            if (unsigned char* page = PageCache::Take()) {
                data_ = page;
                mapped_bytes_ = rounded;
                huge_ = true;
                return;
            }
        }
        data_ = MapAligned(rounded, alignment);
        mapped_bytes_ = rounded;
        huge_ = alignment == kHugePageBytes;
    } else {
        data_ = static_cast<unsigned char*>(std::aligned_alloc(alignment, rounded));
        if (data_ == nullptr) throw std::bad_alloc();
    }
    // Only advice: without huge pages the block works the same, page by page.
    if (alignment == kHugePageBytes) madvise(data_, rounded, MADV_HUGEPAGE);
}

LargeBlock::~LargeBlock() {
    Release();
}

void LargeBlock::Release() noexcept {
    if (mapped_bytes_ != 0) {
        // Mapped blocks are whole huge pages on huge-page bounds; each may be kept on its own.
        std::size_t kept = 0;
        if (kKeptHugePages > 0 && huge_) {
            while (kept < mapped_bytes_ && PageCache::Keep(data_ + kept)) kept += kHugePageBytes;
        }
        if (kept < mapped_bytes_) munmap(data_ + kept, mapped_bytes_ - kept);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_bytes_ = 0;
    huge_ = false;
}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_bytes_(std::exchange(other.mapped_bytes_, 0)),
      huge_(std::exchange(other.huge_, false)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_bytes_ = std::exchange(other.mapped_bytes_, 0);
        huge_ = std::exchange(other.huge_, false);
    }
    return *this;
}

}  // namespace platform
