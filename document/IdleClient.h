#pragma once
// An object that the application's idle pump calls on the GUI thread.

class IdleClient {
public:
    virtual ~IdleClient() = default;
    // Answers true to stay registered; the application drops a client that answers false.
    virtual bool OnIdle() = 0;

    // The application connects its idle list here at start-up; until it does, registering
    // does nothing. `add` may be called from any thread (the application posts to itself when
    // it is not on the GUI thread).
    using hook_fn = void (*)(IdleClient* client);
    static void SetHooks(hook_fn add, hook_fn remove);
    static void Add(IdleClient* client);
    static void Remove(IdleClient* client);
};
