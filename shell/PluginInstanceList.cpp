#include "shell/PluginInstanceList.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "hosting/HostedVstPlugin.h"
#include "shell/TlVst.h"

namespace {

struct instance_list {
    std::mutex mutex;  // guards instances and the thread state; held while pumping
    std::condition_variable wake;
    std::vector<TlVst*> instances;
    // A thread of pthreads rather than std::thread: std::thread frees its start record on the
    // new thread, and a thread's first free sets up a malloc arena of its own (a 64 MB
    // reservation mapped and trimmed). Until its first pump this thread neither allocates nor
    // frees, so a plug-in loaded, run briefly and closed again pays for no arena.
    pthread_t timer{};
    bool timer_running = false;
    bool stop = false;
    // Each timer thread runs for one generation: a stop ends it even when another thread
    // starts the next timer (and clears the stop flag) before the stopped one wakes up.
    uint64_t generation = 0;
    bool enabled = true;
    bool killed = false;

    // Runs when the plug-in is unloaded (or at exit). The last instance to leave has normally
    // stopped the timer already; a host that never closed its instances gets it stopped here.
    ~instance_list() {
        if (!timer_running) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        if (pthread_equal(timer, pthread_self()) == 0)
            pthread_join(timer, nullptr);
        else
            pthread_detach(timer);
    }
};

// A static object, not a leaked pointer: a host loads and unloads the plug-in many times,
// and each unload must give its memory back.
instance_list& list() {
    static instance_list l;
    return l;
}

void pump_locked(instance_list& l) {
    for (TlVst* vst : l.instances) {
        std::unique_lock<std::recursive_mutex> gui(vst->GuiLock(), std::try_to_lock);
        if (!gui.owns_lock()) continue;
        try {
            vst->App().IdlePump();
            vst->TakeHostValues();
        } catch (...) {
            // A failing idle client must not end the timer thread (or the host with it).
        }
    }
}

void* timer_loop(void* argument) {
    const auto generation = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(argument));
    // A thread takes the name of the one that made it (a host's editor thread): ours says
    // what it is in a debugger's list.
    pthread_setname_np(pthread_self(), "tl-idle-timer");
    // Hosted plug-ins' editors are never idled or measured from this thread.
    HostedVstPlugin::MarkIdleTimerThread(true);
    instance_list& l = list();
    {
        std::unique_lock<std::mutex> lock(l.mutex);
        while (!l.stop && l.generation == generation) {
            l.wake.wait_for(lock, std::chrono::milliseconds(PluginInstanceList::kTimerMs));
            if (l.stop || l.generation != generation) break;
            pump_locked(l);
        }
    }
    HostedVstPlugin::MarkIdleTimerThread(false);
    return nullptr;
}

// With the list's mutex held.
void start_locked(instance_list& l) {
    if (l.timer_running || !l.enabled || l.killed || l.instances.empty()) return;
    l.stop = false;
    // The generation travels in the argument itself: nothing is allocated for the thread.
    // Without a thread (the system refuses one) instances are still pumped by PumpAll.
    const uint64_t generation = ++l.generation;
    l.timer_running = pthread_create(&l.timer, nullptr, timer_loop,
                                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(generation))) == 0;
}

// Takes the lock itself: the thread needs it to see the stop flag.
void stop_timer(instance_list& l) {
    pthread_t t{};
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (!l.timer_running) return;
        l.stop = true;
        ++l.generation;
        t = l.timer;
        l.timer_running = false;
    }
    l.wake.notify_all();
    if (pthread_equal(t, pthread_self()) == 0)
        pthread_join(t, nullptr);
    else
        pthread_detach(t);
}

}  // namespace

void PluginInstanceList::Add(TlVst* instance) {
    instance_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.instances.push_back(instance);
    start_locked(l);
}

void PluginInstanceList::Remove(TlVst* instance) {
    instance_list& l = list();
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        auto it = std::find(l.instances.begin(), l.instances.end(), instance);
        if (it != l.instances.end()) l.instances.erase(it);
        empty = l.instances.empty();
    }
    if (empty) stop_timer(l);
}

std::vector<TlVst*> PluginInstanceList::Instances() {
    instance_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.instances;
}

void PluginInstanceList::SetTimerEnabled(bool on) {
    instance_list& l = list();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        l.enabled = on;
        if (on) {
            start_locked(l);
            return;
        }
    }
    stop_timer(l);
}

bool PluginInstanceList::TimerEnabled() {
    instance_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.enabled;
}

void PluginInstanceList::KillTimer() {
    instance_list& l = list();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        l.killed = true;
    }
    stop_timer(l);
}

void PluginInstanceList::SetTimer() {
    instance_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.killed = false;
    start_locked(l);
}

void PluginInstanceList::PumpAll() {
    instance_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    pump_locked(l);
}

bool PluginInstanceList::TimerRunning() {
    instance_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.timer_running;
}
