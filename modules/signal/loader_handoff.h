#pragma once
// What passes between the audio thread and a loader thread that reads files for it (the wave
// players' WAV files, the MIDI player's songs): the name of the file asked for, numbered by a
// request serial, and the answers (`Result`: a `serial` and a `next` link) on two lock-free
// stacks, results to the audio thread and retired answers back to the loader, which frees
// them. The audio thread never allocates, frees, locks or waits here.
//
// Audio thread: Request, TakeResult, Retire. Loader thread: NextRequest, Publish, Done,
// FreeRetired. FreeAll and Reserve: where the loader is stopped (GUI thread, audio stopped).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <class Result>
class loader_handoff {
public:
    static constexpr std::size_t kMaxName = 1024;  // characters; longer names are refused

    loader_handoff() = default;
    loader_handoff(const loader_handoff&) = delete;
    loader_handoff& operator=(const loader_handoff&) = delete;
    ~loader_handoff() { FreeAll(); }

    // [audio] Asks for `name`; false (nothing asked) when it is too long. `serial` receives the
    // request's number. The caller wakes the loader.
    bool Request(std::u16string_view name, uint32_t& serial) {
        if (name.size() > kMaxName) return false;
        for (std::size_t i = 0; i < name.size(); ++i) name_[i].store(name[i], std::memory_order_relaxed);
        name_length_.store(static_cast<uint32_t>(name.size()), std::memory_order_relaxed);
        serial = request_serial_.fetch_add(1, std::memory_order_acq_rel) + 1;
        return true;
    }
    // [audio] The answer to request `serial` when it has arrived, else null. Stale answers are
    // retired; `retired` tells whether the loader has some to free.
    Result* TakeResult(uint32_t serial, bool& retired) {
        retired = false;
        if (ready_.load(std::memory_order_relaxed) == nullptr) return nullptr;
        Result* list = ready_.exchange(nullptr, std::memory_order_acq_rel);
        Result* found = nullptr;
        while (list != nullptr) {
            Result* next = list->next;
            if (list->serial == serial && found == nullptr)
                found = list;
            else
                Push(retired_, list);
            list = next;
        }
        if (found != nullptr) found->next = nullptr;
        retired = retired_.load(std::memory_order_relaxed) != nullptr;
        return found;
    }
    // [audio] Hands an answer back for the loader to free; false for null.
    bool Retire(Result* result) {
        if (result == nullptr) return false;
        Push(retired_, result);
        return true;
    }

    // [loader] The newest request not yet taken: its name and serial; false when there is
    // none. The name is copied between two reads of the serial; a request written meanwhile
    // changes the serial and the copy is taken again.
    bool NextRequest(std::u16string& name, uint32_t& serial) {
        for (;;) {
            serial = request_serial_.load(std::memory_order_acquire);
            if (serial == handled_serial_) return false;
            name.assign(std::min<uint32_t>(name_length_.load(std::memory_order_relaxed), kMaxName), u'\0');
            for (std::size_t i = 0; i < name.size(); ++i) name[i] = name_[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (request_serial_.load(std::memory_order_relaxed) != serial) continue;
            handled_serial_ = serial;
            return true;
        }
    }
    // [loader] An answer for the audio thread.
    void Publish(Result* result) { Push(ready_, result); }
    // [loader] Request `serial` is answered.
    void Done(uint32_t serial) { done_serial_.store(serial, std::memory_order_release); }
    void FreeRetired() { FreeStack(retired_); }

    // [gui] A serial for a load made at once on this thread, which no request of the loader's
    // answers; the requests before it count as handled.
    uint32_t Reserve() {
        const uint32_t serial = request_serial_.fetch_add(1, std::memory_order_acq_rel) + 1;
        handled_serial_ = serial;
        return serial;
    }
    // [gui] Before the loader starts: the requests so far count as handled.
    void SkipPending() { handled_serial_ = request_serial_.load(std::memory_order_acquire); }
    // [gui] Frees every answer either stack holds; every request counts as answered.
    void FreeAll() {
        FreeStack(ready_);
        FreeStack(retired_);
        done_serial_.store(request_serial_.load(std::memory_order_acquire), std::memory_order_release);
    }

    // The newest request's serial (a loader may stop work a newer request makes useless).
    uint32_t Newest() const { return request_serial_.load(std::memory_order_acquire); }
    // True when the loader has answered every request so far.
    bool Settled() const {
        return done_serial_.load(std::memory_order_acquire) == request_serial_.load(std::memory_order_acquire);
    }

private:
    static void Push(std::atomic<Result*>& stack, Result* result) {
        Result* head = stack.load(std::memory_order_relaxed);
        do {
            result->next = head;
        } while (!stack.compare_exchange_weak(head, result, std::memory_order_release, std::memory_order_relaxed));
    }
    static void FreeStack(std::atomic<Result*>& stack) {
        Result* list = stack.exchange(nullptr, std::memory_order_acquire);
        while (list != nullptr) {
            Result* next = list->next;
            delete list;
            list = next;
        }
    }

    std::atomic<char16_t> name_[kMaxName] = {};
    std::atomic<uint32_t> name_length_{0};
    std::atomic<uint32_t> request_serial_{0};
    std::atomic<uint32_t> done_serial_{0};
    uint32_t handled_serial_ = 0;  // loader thread
    std::atomic<Result*> ready_{nullptr};
    std::atomic<Result*> retired_{nullptr};
};
