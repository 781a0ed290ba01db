#pragma once
// The name of a recorder's take when it reaches the "File Name" pin only after the graph
// opened (a Text Entry or a program's text value feeding the pin sends it in the first
// block): the audio thread hands the name over, and a thread of its own opens the take, so
// that the audio thread never touches a file. What the opening says is kept for the audio
// thread to post (or for the close, when nothing was posted before).
//
// Start and Stop where the module opens and closes (GUI thread, audio stopped); Offer,
// Opened, Failed and PostMessages on the audio thread: they never lock, allocate or wait
// (Offer wakes the thread, a system call, once a run). The open job and Say run on the
// opening thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modules/signal/background_worker.h"

class deferred_take_name {
public:
    // Longest name handed over whole: a longer one is handed over cut one character past it,
    // for the opening to refuse with a word (RecordingNameProblem).
    static constexpr std::size_t kMaxName = 1024;

    deferred_take_name() = default;
    ~deferred_take_name() { Stop(); }
    deferred_take_name(const deferred_take_name&) = delete;
    deferred_take_name& operator=(const deferred_take_name&) = delete;

    // [gui] Waits for a name: `open` runs on the opening thread once one is offered and
    // answers whether the take opened.
    void Start(std::function<bool(const std::u16string& name)> open);
    // [gui] Ends the wait: a name offered and not yet taken is opened first. Nothing when not
    // started.
    void Stop();
    // [gui] Stops and forgets the last run (a run that knew its name at the open).
    void Clear();
    bool Waiting() const { return state_.load(std::memory_order_acquire) == kWaiting; }
    // Whether this run waited for a name and none came.
    bool NoNameCame() const { return started_ && state_.load(std::memory_order_acquire) == kWaiting; }

    // [audio] Hands `name` over while waiting (not empty; one past kMaxName characters at
    // most); true when taken.
    bool Offer(const std::u16string& name);
    // Whether no name is being opened now (none offered, or its take opened or failed).
    bool Settled() const {
        const int state = state_.load(std::memory_order_acquire);
        return state != kWaiting && state != kOffered;
    }
    bool Opened() const { return state_.load(std::memory_order_acquire) == kOpened; }
    bool Failed() const { return state_.load(std::memory_order_acquire) == kFailed; }

    // [opening thread] Keeps a message (the module's name in front) for PostMessages.
    void Say(std::u16string text) { messages_.push_back(std::move(text)); }
    // [audio, or gui at the close] Once the take opened or failed, hands each kept message to
    // `post` (once).
    template <class Post>
    void PostMessages(Post post) {
        if (posted_ || !(Opened() || Failed())) return;
        posted_ = true;
        for (const std::u16string& m : messages_) post(m);
    }

private:
    enum : int { kIdle, kWaiting, kOffered, kOpened, kFailed };
    void Open();

    std::function<bool(const std::u16string&)> open_;
    std::atomic<int> state_{kIdle};
    bool started_ = false;
    bool posted_ = false;
    char16_t name_[kMaxName + 1] = {};
    std::size_t name_size_ = 0;
    std::vector<std::u16string> messages_;
    background_worker worker_;
};
