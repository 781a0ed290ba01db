/*
 * Counts the heap allocations a thread makes while its counting is switched on, by replacing
 * operator new and, outside sanitizer builds, the C allocation functions. Each replacement reports
 * to count_one, which updates thread-local totals, and then takes its memory from an entry point
 * that does not count, so one request is counted once. An AllocationCounter zeroes the totals and
 * counts for as long as it lives, while SetAllocationCounting only flips the switch. Releases are
 * not counted, and every operator delete ends in free.
 */
#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Under a sanitizer the runtime owns the malloc family (its interceptors must see every
// allocation), so only operator new is counted there; elsewhere the C allocation functions are
// replaced as well, so that code calling malloc, calloc, realloc or the aligned forms directly,
// including a plug-in loaded with dlopen, is counted too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TL_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// The feature test sits in a nested #if because a compiler without __has_feature could not parse
// it in the same condition as defined().
#define TL_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace {

// Per thread, so allocations on other threads do not disturb a measurement. Constant initialisers
// mean the first access runs no constructor, which matters inside malloc.
thread_local bool t_counting = false;
thread_local int64_t t_count = 0;
thread_local std::size_t t_largest = 0;

// Runs inside malloc itself, so it must not allocate, or it would call itself again. It counts
// requests before their outcome is known, so failed ones are included.
inline void count_one(std::size_t size) {
    if (t_counting) {
        ++t_count;
        if (size > t_largest) t_largest = size;
    }
}

}  // namespace

#if !defined(TL_SANITIZED_ALLOCATOR)

// glibc's own entry points behind the public names.
extern "C" {
// The replacements below must call these names, since calling malloc from within malloc would
// recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t align, std::size_t size);

void* malloc(std::size_t size) {
    count_one(size);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    // One call is one allocation of the total size: 10 items of 8 bytes are recorded as 80.
    count_one(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    // Records the full new size, not the growth, and counts even if the block stays where it is:
    // going from 100 to 150 bytes records 150.
    count_one(size);
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t align, std::size_t size) {
    count_one(size);
    return __libc_memalign(align, size);
}
void* memalign(std::size_t align, std::size_t size) {
    count_one(size);
    return __libc_memalign(align, size);
}
int posix_memalign(void** out, std::size_t align, std::size_t size) {
    count_one(size);
    // Errors are returned and *out is left alone. The mask test accepts only powers of two: 32 &
    // 31 is 0, but 24 & 23 is 16 and is refused. Zero already fails the size comparison.
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return 22;  // EINVAL
    void* p = __libc_memalign(align, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

namespace {
// Bypasses the malloc above, which would count an operator new a second time.
void* raw_alloc(std::size_t size) {
    return __libc_malloc(size);
}
void* raw_aligned(std::size_t align, std::size_t size) {
    return __libc_memalign(align, size);
}
}  // namespace

#else

namespace {
void* raw_alloc(std::size_t size) {
    return std::malloc(size);
}
void* raw_aligned(std::size_t align, std::size_t size) {
    // aligned_alloc may demand a size that is a multiple of the alignment, so it is rounded up:
    // 100 bytes at alignment 64 become 128.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}
}  // namespace

#endif

namespace {

// operator new counts once here and takes its memory from the uncounted entry points.
void* counted_alloc(std::size_t size, std::size_t align) {
    // Counted before the size is adjusted, so an empty request is recorded with size 0.
    count_one(size);
    // operator new must return a non-null pointer even for zero bytes, whereas malloc(0) may
    // return null.
    if (size == 0) size = 1;
    // The plain forms pass alignment 0 and so take the ordinary path; only alignments beyond what
    // malloc already guarantees need the aligned one.
    return align > alignof(std::max_align_t) ? raw_aligned(align, size) : raw_alloc(size);
}

}  // namespace

namespace tl_test {

// Leaves the totals as they are, so counting can pause and resume within one measurement.
void SetAllocationCounting(bool on) {
    t_counting = on;
}
int64_t AllocationCount() {
    return t_count;
}

// The totals belong to the thread, not to this object, so counters must not nest: an inner one
// would zero the outer's count and end its counting on leaving scope.
AllocationCounter::AllocationCounter() {
    t_count = 0;
    t_largest = 0;
    t_counting = true;
}
AllocationCounter::~AllocationCounter() {
    t_counting = false;
}
int64_t AllocationCounter::Count() const {
    return t_count;
}

std::size_t AllocationCounter::Largest() const {
    return t_largest;
}

}  // namespace tl_test

void* operator new(std::size_t size) {
    void* p = counted_alloc(size, 0);
    // The throwing forms may not return null, so failure becomes an exception here, while the
    // nothrow forms hand the null on.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) {
    void* p = counted_alloc(size, 0);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
    void* p = counted_alloc(size, static_cast<std::size_t>(a));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t a) {
    void* p = counted_alloc(size, static_cast<std::size_t>(a));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted_alloc(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted_alloc(size, static_cast<std::size_t>(a));
}
// The nothrow deletes are called when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
// free accepts null as well as memory from both the plain and the aligned path, so the sized and
// aligned forms can ignore their extra arguments.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
