/*
 * Passes one take name between threads through state_, which moves from waiting to offered and
 * then to opened or failed. Offer fills name_ before its release store, and Open reads it after an
 * acquire load, so the buffer needs no lock.
 */
#include "modules/signal/deferred_take_name.h"

#include <algorithm>

void deferred_take_name::Start(std::function<bool(const std::u16string& name)> open) {
    Stop();
    open_ = std::move(open);
    messages_.clear();
    posted_ = false;
    name_size_ = 0;
    started_ = true;
    state_.store(kWaiting, std::memory_order_release);
    worker_.Start([this] { Open(); });
}

void deferred_take_name::Stop() {
    // The worker's last run opens a name offered just before the close.
    worker_.Stop();
    if (state_.load(std::memory_order_acquire) == kOffered) Open();
}

void deferred_take_name::Clear() {
    Stop();
    state_.store(kIdle, std::memory_order_release);
    started_ = false;
    posted_ = false;
    messages_.clear();
}

bool deferred_take_name::Offer(const std::u16string& name) {
    if (state_.load(std::memory_order_acquire) != kWaiting || name.empty()) return false;
    // A name of 2000 characters is kept as 1025, still over the limit, so the opening can tell it
    // was too long.
    name_size_ = std::min(name.size(), kMaxName + 1);
    for (std::size_t i = 0; i < name_size_; ++i) name_[i] = name[i];
    state_.store(kOffered, std::memory_order_release);
    worker_.Wake();
    return true;
}

void deferred_take_name::Open() {
    // The worker also runs its job at start and at stop, so runs without an offered name must do
    // nothing.
    if (state_.load(std::memory_order_acquire) != kOffered) return;
    const std::u16string name(name_, name_size_);
    const bool opened = open_ && open_(name);
    state_.store(opened ? kOpened : kFailed, std::memory_order_release);
}
