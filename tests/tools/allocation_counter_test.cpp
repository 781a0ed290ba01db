// The allocation counter that the no-allocation checks rely on: every allocation form is
// counted on the counting thread only. Outside sanitizer builds that includes the C malloc
// family, which code in a dlopened plug-in reaches without going through operator new.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/AddressSanitizer.h"
#include "support/AllocationCounter.h"

namespace {

#if defined(TL_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
constexpr bool kCountsMallocFamily = false;
#else
constexpr bool kCountsMallocFamily = true;
#endif

// Each form allocates once and frees what it made; volatile sinks keep the calls.
void* volatile g_sink = nullptr;

// Stores the pointer where the compiler must assume it is read, so the allocation is not
// elided, then frees it.
void keep(int* p) {
    g_sink = p;
    delete p;
}

struct allocation_form {
    const char* name;
    bool malloc_family;
    std::function<void()> run;
};

TEST(AllocationCounter, CountsEveryAllocationFormOnTheCountingThread) {
    const std::vector<allocation_form> forms = {
        {"new", false, [] { keep(new int(3)); }},
        {"new[]", false,
         [] {
             char* p = new char[40];
             g_sink = p;
             delete[] p;
         }},
        {"aligned new", false,
         [] {
             struct alignas(64) wide {
                 char c[64];
             };
             wide* p = new wide();
             g_sink = p;
             delete p;
         }},
        {"nothrow new", false, [] { keep(new (std::nothrow) int(4)); }},
        {"aligned nothrow new", false, [] {
             struct alignas(64) wide { char c[64]; };
             wide* p = new (std::nothrow) wide();
             g_sink = p;
             delete p;
         }},
        {"malloc", true,
         [] {
             g_sink = std::malloc(24);
             std::free(g_sink);
         }},
        {"calloc", true,
         [] {
             g_sink = std::calloc(3, 8);
             std::free(g_sink);
         }},
        {"realloc", true,
         [] {
             void* p = std::realloc(nullptr, 16);
             g_sink = p;
             std::free(p);
         }},
        {"aligned_alloc", true,
         [] {
             g_sink = std::aligned_alloc(64, 128);
             std::free(g_sink);
         }},
        {"posix_memalign", true,
         [] {
             void* p = nullptr;
             ASSERT_EQ(posix_memalign(&p, 32, 100), 0);
             g_sink = p;
             std::free(p);
         }},
        {"memalign", true,
         [] {
             g_sink = memalign(16, 48);
             std::free(g_sink);
         }},
        {"strdup", true,
         [] {
             g_sink = strdup("a text");
             std::free(g_sink);
         }},
    };
    for (const auto& form : forms) {
        if (form.malloc_family && !kCountsMallocFamily) continue;
        tl_test::AllocationCounter counter;
        form.run();
        EXPECT_GE(counter.Count(), 1) << form.name;
    }
}

TEST(AllocationCounter, OtherThreadsAndPausedCountingAreNotCounted) {
    tl_test::AllocationCounter counter;
    std::thread other([] {
        auto p = std::make_unique<std::vector<int>>(100);
        g_sink = std::malloc(10);
        std::free(g_sink);
    });
    other.join();
    const int64_t after_thread = counter.Count();  // the thread's own creation may allocate here
    tl_test::SetAllocationCounting(false);
    keep(new int(1));
    tl_test::SetAllocationCounting(true);
    EXPECT_EQ(counter.Count(), after_thread);
    const auto no_allocation = [] {
        int local[16];
        std::memset(local, 0, sizeof local);
        return local[3];
    };
    EXPECT_EQ(no_allocation(), 0);
    EXPECT_EQ(counter.Count(), after_thread);
}

}  // namespace
