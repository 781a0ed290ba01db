#pragma once
// PinBindingList: the pins of a module type as its engine objects list them, kept once for the
// type so that later objects of the type need not list their pins again. Each pin's bound member
// is kept as its distance from the start of the object that listed it.
//
// A list is trusted only after a second object of the same class listed exactly the same pins
// with the same distances; a class whose list differs between objects (another pin, another
// text, a member outside the object) is marked as listing per object and is never recorded
// again. Until a list is trusted, every object lists its own pins.
//
// Threads: any GUI thread (several plug-in instances may build their graphs at once); the
// recording takes a lock, the read of a trusted list does not. Never the audio thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "registry/InterfaceObject.h"

class PinBindingList {
public:
    // The distance kept for a pin without a bound member.
    static constexpr std::ptrdiff_t kNoMember = -1;
    // Bound members farther than this from the object's start are taken for storage outside
    // it: the class then lists per object.
    static constexpr std::ptrdiff_t kLargestOffset = std::ptrdiff_t{1} << 20;

    struct pin {
        InterfaceObject description;  // bound member and external storage cleared
        std::ptrdiff_t offset = kNoMember;
    };

    PinBindingList() = default;
    PinBindingList(const PinBindingList&) = delete;
    PinBindingList& operator=(const PinBindingList&) = delete;

    // The trusted list for objects of class `cls` starting at any address, or null (not yet
    // trusted, another class, or a class that lists per object).
    const std::vector<pin>* Trusted(const std::type_info& cls) const;

    // Offers the pins an object of class `cls` at `object` has just listed (the descriptions
    // stay the caller's). The first offer is kept; the second trusts it when it matches and
    // marks the class as listing per object otherwise.
    void Offer(const std::type_info& cls, const void* object, const std::vector<InterfaceObject*>& listed);

    // True once the pins were found to differ between objects.
    bool ListsPerObject() const { return state_.load(std::memory_order_acquire) == state::per_object; }

    // The bound member of pin `p` in the object starting at `object`, or null.
    static void* MemberOf(const pin& p, void* object) {
        return p.offset == kNoMember ? nullptr : static_cast<unsigned char*>(object) + p.offset;
    }

private:
    enum class state : uint8_t { empty, seen_once, trusted, per_object };

    // The distance of `member` from `object`, or false when it lies outside the object's reach.
    static bool OffsetOf(const void* object, const void* member, std::ptrdiff_t& offset);

    mutable std::mutex lock_;
    std::atomic<state> state_{state::empty};
    const std::type_info* class_ = nullptr;
    std::vector<pin> pins_;
};
