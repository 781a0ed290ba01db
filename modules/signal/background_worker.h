#pragma once
// A thread that runs one job each time it is woken: the disk side of the wave players and
// recorders, so that the audio thread never reads or writes a file.
//
// Start and Stop run where the module opens and closes (GUI thread, audio stopped). Wake may
// be called from any thread, the audio thread included: it bumps an atomic counter and
// wakes the futex; it neither locks nor waits. Wakes that arrive while the job runs make it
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

    // Starts the thread; `job` runs on it after every wake and once more at Stop.
    void Start(std::function<void()> job);
    // Runs the job a last time, then ends and joins the thread. Nothing when not started.
    void Stop();
    void Wake();
    bool Running() const { return thread_.joinable(); }

private:
    void Loop();

    std::function<void()> job_;
    std::atomic<uint32_t> wakes_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
