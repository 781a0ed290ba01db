#pragma once
// The process's plug-in instances and the 25 ms idle timer that pumps them. Linux has no
// thread timer without a window, so a timer thread of our own runs each instance's idle pump
// while it holds that instance's GUI lock (try-lock: an instance busy in a host call is
// pumped on the next tick). The thread runs while at least one instance is listed and is
// joined when the last one leaves, so an unloaded plug-in leaves no thread behind. The pump
// never runs a hosted plug-in's editor (see CTessaLoomAppBase::PumpHostThreadClients): those
// are idled from the host's own effEditIdle and effIdle.
//
// Add and Remove run on the host's GUI thread (construction and destruction).

#include <vector>

class TlVst;

class PluginInstanceList {
public:
    static constexpr int kTimerMs = 25;

    static void Add(TlVst* instance);
    // Removes the first equal pointer; once this returns the timer no longer touches it.
    static void Remove(TlVst* instance);
    static std::vector<TlVst*> Instances();
    // Tests switch the timer thread off and pump by hand (PumpAll).
    static void SetTimerEnabled(bool on);
    static bool TimerEnabled();
    // The editor moves the timer to the thread that opens it. Our timer is a thread of its
    // own, so these only stop and restart it.
    static void KillTimer();
    static void SetTimer();
    // One tick: every listed instance's idle pump, in list order.
    static void PumpAll();
    static bool TimerRunning();
};
