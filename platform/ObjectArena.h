#pragma once
// Memory for the many small objects a load or a build makes at once and keeps together: the
// modules, plugs and sample blocks of a graph build, which the audio thread walks on every
// pass, and the objects of a project document as it is read.
//
// Allocated one by one from the general heap, they end up spread over megabytes among other
// allocations, each costing the allocator's bookkeeping, and in a large graph every module run
// then misses the cache and the address translation buffer. While an arena is current on a
// thread, these objects are carved one after the other from a few large chunks instead (the
// large ones in huge pages where the system offers them), so a pass over the graph walks a
// small, dense stretch of memory in about the order it was built.
//
// A thread has one current arena per use (a graph build, a document load), so the document
// objects a build makes along the way never land between its modules.
//
// An allocation can be given back at any time and from any thread; a chunk is freed when the
// arena has moved on from it and the last object carved from it is gone, so objects may
// outlive the arena (and the build) that made them. Freed space is not reused: a build makes
// its objects once. With no arena current (any thread outside a build), allocations come from
// the heap and are given back through the same call.
//
// Under AddressSanitizer, space not handed out and every object given back are poisoned, and
// each allocation is followed by a poisoned gap, so overruns and uses after release are still
// reported.

#include <cstddef>

class ObjectArena {
public:
    enum class Use { graph, document };

    // The largest chunk: one huge page.
    static constexpr std::size_t kLargestChunk = std::size_t{2} << 20;
    // The first chunk (a small graph takes no more); each next one is twice as large, up to
    // kLargestChunk.
    static constexpr std::size_t kFirstChunk = std::size_t{64} << 10;

    // Becomes this thread's current arena for `use`, until destroyed (then the one current
    // before it is again).
    explicit ObjectArena(Use use = Use::graph);
    ~ObjectArena();
    ObjectArena(const ObjectArena&) = delete;
    ObjectArena& operator=(const ObjectArena&) = delete;

    // `bytes` aligned to `alignment` (a power of two, at most 4096), from this thread's current
    // arena for `use`, or from the heap without one. Allocate throws std::bad_alloc;
    // TryAllocate returns null.
    static void* Allocate(std::size_t bytes, std::size_t alignment, Use use = Use::graph);
    static void* TryAllocate(std::size_t bytes, std::size_t alignment, Use use = Use::graph) noexcept;
    // Gives back what Allocate or TryAllocate returned (null is ignored).
    static void Free(void* p) noexcept;

    static ObjectArena* Current(Use use = Use::graph);

    // While one lives, this thread takes `use` objects from the heap even inside an arena's
    // scope: for objects read during a load that outlive it in process-wide lists.
    class HeapScope {
    public:
        explicit HeapScope(Use use);
        ~HeapScope();
        HeapScope(const HeapScope&) = delete;
        HeapScope& operator=(const HeapScope&) = delete;

    private:
        Use use_;
        ObjectArena* saved_;
    };
    // Chunks made by this arena so far.
    std::size_t ChunkCount() const { return chunks_made_; }
    // Chunks of every arena not yet freed, in the whole process.
    static std::size_t LiveChunks();
    // True when `p` (from Allocate) was carved from an arena's chunk.
    static bool FromArena(const void* p);

private:
    struct chunk;
    void* Carve(std::size_t bytes, std::size_t alignment) noexcept;
    void Release();

    Use use_;
    chunk* open_ = nullptr;
    std::size_t next_chunk_bytes_ = kFirstChunk;
    std::size_t chunks_made_ = 0;
    ObjectArena* previous_ = nullptr;
};
