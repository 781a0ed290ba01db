#pragma once
// Test hook: counts heap allocations made by the calling thread while counting is on:
// operator new in every form and, outside sanitizer builds, the C malloc family as well.
// The global operator new/delete of every test executable are replaced (test support only;
// the runtime library never replaces them).

#include <cstddef>
#include <cstdint>

namespace tl_test {

class AllocationCounter {
public:
    // Starts counting on the calling thread (resets the count).
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations made by this thread since construction.
    int64_t Count() const;
    // The largest single request among them, in bytes.
    std::size_t Largest() const;
};

// Turns counting on or off for the calling thread; the count is per thread.
void SetAllocationCounting(bool on);
int64_t AllocationCount();

}  // namespace tl_test
