#include "modules/signal/background_worker.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// The counter's own word is the futex: the thread sleeps on it with a timeout, which the
// standard atomic wait does not offer.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

uint32_t* futex_word(std::atomic<uint32_t>& a) {
    return reinterpret_cast<uint32_t*>(&a);
}

}  // namespace

void background_worker::Start(std::function<void()> job, int poll_ms) {
    Stop();
    job_ = std::move(job);
    poll_ms_ = poll_ms;
    stop_.store(false, std::memory_order_relaxed);
    thread_ = std::thread([this] { Loop(); });
}

void background_worker::Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    Wake();
    thread_.join();
}

void background_worker::Wake() {
    wakes_.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, futex_word(wakes_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void background_worker::WaitForWake(uint32_t seen) {
    if (wakes_.load(std::memory_order_acquire) != seen) return;
    timespec period{poll_ms_ / 1000, static_cast<long>(poll_ms_ % 1000) * 1000000L};
    // A spurious return (a signal, the counter moved first) only runs the job once more.
    syscall(SYS_futex, futex_word(wakes_), FUTEX_WAIT_PRIVATE, seen, poll_ms_ > 0 ? &period : nullptr, nullptr, 0);
}

void background_worker::Loop() {
    uint32_t seen = wakes_.load(std::memory_order_acquire);
    for (;;) {
        job_();
        if (stop_.load(std::memory_order_acquire)) {
            job_();  // what was queued just before the stop
            return;
        }
        WaitForWake(seen);
        seen = wakes_.load(std::memory_order_acquire);
    }
}
