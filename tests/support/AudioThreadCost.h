#pragma once
// Adds up what a piece of audio-thread work costs: allocations, and calls that lock, wait or
// touch a file (counted on the calling thread; see BlockingCallCounter.h).

#include <cstdint>
#include <string>

#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"

namespace tl_test {

struct AudioThreadCost {
    int64_t allocations = 0;
    int64_t blocking = 0;
    std::string last_blocking;  // the last blocking call seen, for the failure's text

    template <class Work>
    void Measure(Work&& work) {
        SetBlockingCallCounting(true);
        const int64_t blocking_before = BlockingCallCount();
        {
            AllocationCounter counter;
            work();
            allocations += counter.Count();
        }
        SetBlockingCallCounting(false);
        if (BlockingCallCount() != blocking_before) last_blocking = LastBlockingCall();
        blocking += BlockingCallCount() - blocking_before;
    }
};

}  // namespace tl_test
