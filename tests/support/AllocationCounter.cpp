#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local int64_t t_count = 0;

void* counted_alloc(std::size_t size, std::size_t align) {
    if (t_counting) ++t_count;
    if (size == 0) size = 1;
    void* p;
    if (align > alignof(std::max_align_t)) {
        p = std::aligned_alloc(align, (size + align - 1) / align * align);
    } else {
        p = std::malloc(size);
    }
    return p;
}

}  // namespace

namespace tl_test {

void SetAllocationCounting(bool on) {
    t_counting = on;
}
int64_t AllocationCount() {
    return t_count;
}

AllocationCounter::AllocationCounter() {
    t_count = 0;
    t_counting = true;
}
AllocationCounter::~AllocationCounter() {
    t_counting = false;
}
int64_t AllocationCounter::Count() const {
    return t_count;
}

}  // namespace tl_test

void* operator new(std::size_t size) {
    void* p = counted_alloc(size, 0);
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
