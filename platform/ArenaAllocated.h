#pragma once
// Class-level allocation through ObjectArena. The objects of a class that derives from
// ArenaAllocated<use, alignment> (and of every class derived from it) are carved from the
// thread's current arena for `use` while there is one, and come from the heap otherwise; either
// way they are given back through ObjectArena::Free, from any thread. An empty base: it adds no
// storage to the object.

#include <algorithm>
#include <cstddef>
#include <new>

#include "platform/ObjectArena.h"

template <ObjectArena::Use kUse, std::size_t kAlignment>
class ArenaAllocated {
public:
    // Every object starts on a multiple of this (more when its type asks for more).
    static constexpr std::size_t kObjectAlignment = kAlignment;

    static void* operator new(std::size_t bytes) { return ObjectArena::Allocate(bytes, kAlignment, kUse); }
    static void* operator new(std::size_t bytes, std::align_val_t alignment) {
        return ObjectArena::Allocate(bytes, Wider(alignment), kUse);
    }
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
        return ObjectArena::TryAllocate(bytes, kAlignment, kUse);
    }
    static void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
        return ObjectArena::TryAllocate(bytes, Wider(alignment), kUse);
    }
    static void operator delete(void* p) noexcept { ObjectArena::Free(p); }
    static void operator delete(void* p, std::align_val_t) noexcept { ObjectArena::Free(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { ObjectArena::Free(p); }
    static void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ObjectArena::Free(p); }

protected:
    ArenaAllocated() = default;
    ~ArenaAllocated() = default;

private:
    static std::size_t Wider(std::align_val_t alignment) {
        return std::max(static_cast<std::size_t>(alignment), kAlignment);
    }
};

// The same for the nodes and arrays of a standard container: carved from the thread's current
// arena for `use` while there is one, from the heap otherwise, given back either way.
template <class T, ObjectArena::Use kUse>
class ArenaAllocator {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = ArenaAllocator<U, kUse>;
    };

    ArenaAllocator() = default;
    template <class U>
    ArenaAllocator(const ArenaAllocator<U, kUse>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(ObjectArena::Allocate(n * sizeof(T), std::max(alignof(T), alignof(void*)), kUse));
    }
    void deallocate(T* p, std::size_t) noexcept { ObjectArena::Free(p); }

    template <class U>
    bool operator==(const ArenaAllocator<U, kUse>&) const noexcept {
        return true;
    }
};
