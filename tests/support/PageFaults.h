#pragma once
// Page faults seen by the calling thread: a test that memory the audio thread writes was
// touched beforehand counts the faults of the writes it makes.

#include <sys/resource.h>

namespace tl_test {

// False under ThreadSanitizer: every write of the program also writes the sanitizer's shadow
// memory, whose fresh pages fault on the writing thread, so the faults say nothing of ours.
constexpr bool WriteFaultsAreOurs() {
#if defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

// Minor page faults of the calling thread so far.
inline long ThreadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

}  // namespace tl_test
