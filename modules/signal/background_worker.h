#pragma once
// A thread that runs one job each time it is woken, and, when started with a poll period, on
// that period as well: the disk side of the wave players and recorders, so that the audio
// thread never reads or writes a file.
//
// Start and Stop run where the module opens and closes (GUI thread, audio stopped). Wake may
// be called from any thread: it bumps an atomic counter and wakes the thread through the
// kernel (a futex); it neither locks nor waits, but it is a system call. A producer on the
// audio thread therefore leaves the common case to the poll period and calls Wake only when
// it needs the job soon (a ring past a mark). Wakes that arrive while the job runs make it
// run once more, so no request is missed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class background_worker {
public:
    background_worker() = default;
    ~background_worker() { Stop(); }
    background_worker(const background_worker&) = delete;
    background_worker& operator=(const background_worker&) = delete;

    // Starts the thread; `job` runs on it after every wake, once more at Stop, and every
    // `poll_ms` milliseconds without a wake when `poll_ms` is above 0.
    void Start(std::function<void()> job, int poll_ms = 0);
    // Runs the job a last time, then ends and joins the thread. Nothing when not started.
    void Stop();
    void Wake();
    bool Running() const { return thread_.joinable(); }
    // Wake calls so far (each one a system call).
    uint32_t Wakes() const { return wakes_.load(std::memory_order_relaxed); }

private:
    void Loop();
    // Sleeps until the wake counter moves from `seen` or the poll period has passed.
    void WaitForWake(uint32_t seen);

    std::function<void()> job_;
    int poll_ms_ = 0;
    std::atomic<uint32_t> wakes_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
