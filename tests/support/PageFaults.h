#pragma once
// Page faults seen by the calling thread: a test that memory the audio thread writes was
// touched beforehand counts the faults of the writes it makes.

#include <sys/resource.h>

namespace tl_test {

// Minor page faults of the calling thread so far.
inline long ThreadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

}  // namespace tl_test
