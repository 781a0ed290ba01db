#pragma once
// A reference count for objects with several holders (skin images). The holder that brings
// the count to 0 deletes the object. Skin images are shared by every plug-in instance in the
// process, whose editors may run on different threads: the count is atomic.

#include <atomic>

class ReferenceCounted {
public:
    virtual ~ReferenceCounted() = default;

    void AddRef() { reference_count_.fetch_add(1, std::memory_order_relaxed); }
    // Answers the count left; the object is gone when it answers 0.
    int Release();
    int ReferenceCount() const { return reference_count_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> reference_count_{0};
};
