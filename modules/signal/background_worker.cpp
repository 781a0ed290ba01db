#include "modules/signal/background_worker.h"

void background_worker::Start(std::function<void()> job) {
    Stop();
    job_ = std::move(job);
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
    wakes_.notify_one();
}

void background_worker::Loop() {
    uint32_t seen = wakes_.load(std::memory_order_acquire);
    for (;;) {
        job_();
        if (stop_.load(std::memory_order_acquire)) {
            job_();  // what was queued just before the stop
            return;
        }
        wakes_.wait(seen, std::memory_order_acquire);
        seen = wakes_.load(std::memory_order_acquire);
    }
}
