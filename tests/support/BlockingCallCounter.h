#pragma once
// Test hook: counts, on the calling thread while counting is on, the calls that make a thread
// wait or touch files: mutex and read-write locks (a try-lock too), condition and semaphore
// waits, joins, sleeps, and opening, reading or writing files (a write to a pipe or a socket
// too). The functions are replaced in the test program, so a plug-in loaded with dlopen is
// counted as well. Outside sanitizer builds only: a sanitizer's runtime owns these functions.

#include <cstdint>

namespace tl_test {

// False in sanitizer builds, where nothing is counted.
bool CountsBlockingCalls();

// Turns counting on or off for the calling thread; the count is per thread.
void SetBlockingCallCounting(bool on);
int64_t BlockingCallCount();
// The name of the function last counted on this thread ("" before any).
const char* LastBlockingCall();

}  // namespace tl_test
