#include "engine/HostParameterRing.h"

HostParameterRing::HostParameterRing() : slots_(new std::atomic<host_parameter_entry*>[kSize]()) {}

bool HostParameterRing::Push(host_parameter_entry* entry) {
    if (entry == nullptr) return false;
    int32_t i = write_.load(std::memory_order_acquire);
    for (;;) {
        if (slots_[i].load(std::memory_order_acquire) != nullptr) {
            // Either another writer filled this slot after we read the index (look again), or
            // the slot at the write index is still unread: the ring is full.
            const int32_t now = write_.load(std::memory_order_acquire);
            if (now == i) return false;
            i = now;
            continue;
        }
        if (write_.compare_exchange_weak(i, (i + 1) % kSize, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
    slots_[i].store(entry, std::memory_order_release);
    return true;
}

bool HostParameterRing::HasWaiting() const {
    return slots_[read_.load(std::memory_order_acquire)].load(std::memory_order_acquire) != nullptr;
}

void HostParameterRing::Drain(TlAudioMaster* master) {
    int32_t r = read_.load(std::memory_order_relaxed);
    while (host_parameter_entry* e = slots_[r].load(std::memory_order_acquire)) {
        slots_[r].store(nullptr, std::memory_order_release);
        r = (r + 1) % kSize;
        read_.store(r, std::memory_order_release);
        e->ApplyOnAudioThread(master);
    }
}
