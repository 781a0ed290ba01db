#pragma once
// An object that the application's idle pump calls on the GUI side.

class IdleClient {
public:
    virtual ~IdleClient() = default;
    // Answers true to stay registered; the application drops a client that answers false.
    virtual bool OnIdle() = 0;
    // True for a client whose idle runs a hosted plug-in's code (its editor's idle, its
    // effIdle): it is pumped only from the host's own calls to the editor (effEditIdle,
    // effIdle), on the thread the host drives editors from, never from the idle timer's
    // thread, and it is not called at once when it registers.
    virtual bool IdlesOnHostThread() const { return false; }

    // The application connects its idle list here at start-up; until it does, registering
    // does nothing. `add` may be called from any thread (the application posts to itself when
    // it is not on the GUI thread).
    using hook_fn = void (*)(IdleClient* client);
    static void SetHooks(hook_fn add, hook_fn remove);
    static void Add(IdleClient* client);
    static void Remove(IdleClient* client);
};
