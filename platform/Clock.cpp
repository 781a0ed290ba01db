#include "platform/Clock.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::uint64_t current_thread_id() {
    // The thread's pthread handle, read from the thread's own control block: no system call,
    // and no thread-local data of this library, whose first use on a host's new audio thread
    // would allocate it (a dlopened library's thread-local block is made on first use).
    return static_cast<std::uint64_t>(pthread_self());
}

void sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec request{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    timespec left{};
    // Restart after a signal with what is left, so the whole wait happens.
    while (nanosleep(&request, &left) != 0 && errno == EINTR) request = left;
}

void yield_thread() {
    sched_yield();
}

}  // namespace platform
