#include "platform/ObjectArena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/AddressSanitizer.h"
#include "platform/LargeBlock.h"

#if defined(TL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define TL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TL_POISON(p, n) ((void)(p), (void)(n))
#define TL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

#if defined(TL_ADDRESS_SANITIZER)
// A poisoned gap after every object carved from a chunk, so an overrun into the next one is
// reported.
constexpr std::size_t kGap = 32;
#else
constexpr std::size_t kGap = 0;
#endif

// Objects at least this large come from the heap: a chunk holds many small objects.
constexpr std::size_t kLargestCarved = ObjectArena::kLargestChunk / 8;

thread_local ObjectArena* t_current[2] = {nullptr, nullptr};

ObjectArena*& CurrentSlot(ObjectArena::Use use) {
    return t_current[use == ObjectArena::Use::graph ? 0 : 1];
}

std::atomic<std::size_t> g_live_chunks{0};

uintptr_t AlignUp(uintptr_t value, std::size_t alignment) {
    return (value + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
}

}  // namespace

// The start of every chunk. `holds` counts the objects carved from it and still live, plus one
// while the arena carves from it; whoever drops it to zero frees the chunk.
struct ObjectArena::chunk {
    std::atomic<std::size_t> holds{1};
    platform::LargeBlock* memory = nullptr;
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;

    void Drop() noexcept {
        if (holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        platform::LargeBlock* m = memory;
        TL_UNPOISON(m->data(), m->size());
        this->~chunk();
        delete m;
        g_live_chunks.fetch_sub(1, std::memory_order_relaxed);
    }
};

namespace {

// The word just before every object handed out: the chunk it was carved from, or for a heap
// object the distance back to the heap block to free, tagged in its lowest bit (chunks start
// on cache lines, and the distance is the object's alignment, at least 8). Under
// AddressSanitizer the object's size follows, so that it can be poisoned again when given
// back. One word rather than two: most document objects are a few dozen bytes, and the
// header shares their alignment padding.
struct header {
    std::uintptr_t word;
#if defined(TL_ADDRESS_SANITIZER)
    std::size_t size;
#endif
};
constexpr std::uintptr_t kHeapTag = 1;

header* HeaderOf(const void* p) {
    return reinterpret_cast<header*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(p)) -
                                     sizeof(header));
}

void* HeapAllocate(std::size_t bytes, std::size_t alignment) noexcept {
    const std::size_t lead = std::max<std::size_t>(alignment, sizeof(header));
    if (bytes > SIZE_MAX - 2 * lead) return nullptr;
    const std::size_t total = AlignUp(bytes + lead, lead);
    auto* block = static_cast<unsigned char*>(std::aligned_alloc(lead, total));
    if (block == nullptr) return nullptr;
    unsigned char* object = block + lead;
    HeaderOf(object)->word = static_cast<std::uintptr_t>(lead) | kHeapTag;
    return object;
}

}  // namespace

ObjectArena::ObjectArena(Use use) : use_(use), previous_(CurrentSlot(use)) {
    CurrentSlot(use) = this;
}

ObjectArena::~ObjectArena() {
    CurrentSlot(use_) = previous_;
    Release();
}

void ObjectArena::Release() {
    if (open_ != nullptr) open_->Drop();
    open_ = nullptr;
}

ObjectArena::HeapScope::HeapScope(Use use) : use_(use), saved_(CurrentSlot(use)) {
    CurrentSlot(use) = nullptr;
}

ObjectArena::HeapScope::~HeapScope() {
    CurrentSlot(use_) = saved_;
}

ObjectArena* ObjectArena::Current(Use use) {
    return CurrentSlot(use);
}

void* ObjectArena::Carve(std::size_t bytes, std::size_t alignment) noexcept {
    const std::size_t lead = std::max<std::size_t>(alignment, sizeof(header));
    if (bytes >= kLargestCarved || lead > 4096) return nullptr;
    auto fits = [&](chunk* c, unsigned char** object) {
        const uintptr_t at = AlignUp(reinterpret_cast<uintptr_t>(c->next) + sizeof(header), lead);
        if (at + bytes + kGap > reinterpret_cast<uintptr_t>(c->end)) return false;
        *object = reinterpret_cast<unsigned char*>(at);
        return true;
    };
    unsigned char* object = nullptr;
    if (open_ == nullptr || !fits(open_, &object)) {
        // An object that even an empty chunk of the next size cannot hold goes to the heap,
        // leaving the open chunk as it is.
        if (AlignUp(sizeof(chunk), 64) + sizeof(header) + lead + bytes + kGap > next_chunk_bytes_) return nullptr;
        platform::LargeBlock* memory = nullptr;
        try {
            memory = new platform::LargeBlock(next_chunk_bytes_);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // Doubling, but straight from below a huge page's half to a whole one: a block of a
        // megabyte or more is placed on huge-page bounds anyway, so a 1 MB chunk would leave
        // half of its page unused.
        next_chunk_bytes_ = next_chunk_bytes_ * 2 >= platform::LargeBlock::kHugeFrom ? kLargestChunk
                                                                                   : next_chunk_bytes_ * 2;
        auto* c = new (memory->data()) chunk();
        c->memory = memory;
        c->next = memory->data() + AlignUp(sizeof(chunk), 64);
        c->end = memory->data() + memory->size();
        TL_POISON(c->next, static_cast<std::size_t>(c->end - c->next));
        Release();
        open_ = c;
        ++chunks_made_;
        g_live_chunks.fetch_add(1, std::memory_order_relaxed);
        if (!fits(open_, &object)) return nullptr;
    }
    header* h = HeaderOf(object);
    TL_UNPOISON(h, sizeof(header) + bytes);
    h->word = reinterpret_cast<std::uintptr_t>(open_);
#if defined(TL_ADDRESS_SANITIZER)
    h->size = bytes;
#endif
    open_->next = object + bytes + kGap;
    open_->holds.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void* ObjectArena::TryAllocate(std::size_t bytes, std::size_t alignment, Use use) noexcept {
    if (bytes == 0) bytes = 1;
    if (ObjectArena* arena = CurrentSlot(use)) {
        if (void* p = arena->Carve(bytes, alignment)) return p;
    }
    return HeapAllocate(bytes, alignment);
}

void* ObjectArena::Allocate(std::size_t bytes, std::size_t alignment, Use use) {
    void* p = TryAllocate(bytes, alignment, use);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void ObjectArena::Free(void* p) noexcept {
    if (p == nullptr) return;
    header* h = HeaderOf(p);
    if ((h->word & kHeapTag) != 0) {
        std::free(static_cast<unsigned char*>(p) - (h->word & ~kHeapTag));
        return;
    }
    auto* c = reinterpret_cast<chunk*>(h->word);
#if defined(TL_ADDRESS_SANITIZER)
    TL_POISON(h, sizeof(header) + h->size);
#endif
    c->Drop();
}

std::size_t ObjectArena::LiveChunks() {
    return g_live_chunks.load(std::memory_order_relaxed);
}

bool ObjectArena::FromArena(const void* p) {
    return (HeaderOf(p)->word & kHeapTag) == 0;
}
