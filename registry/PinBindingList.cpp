/*
 * Learns one class's pin layout from its objects and serves it without a lock once two objects
 * have agreed. Offer turns each bound member into a distance through OffsetOf and moves state_
 * forward under lock_; Trusted reads pins_ only in the final agreeing state. Neither end state is
 * ever left again.
 */
#include "registry/PinBindingList.h"

#include <cstdint>

bool PinBindingList::OffsetOf(const void* object, const void* member, std::ptrdiff_t& offset) {
    if (member == nullptr) {
        offset = kNoMember;
        return true;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(object);
    const auto at = reinterpret_cast<std::uintptr_t>(member);
    // The first test must come before the subtraction, which is unsigned and would wrap for a
    // member below the object. A distance of 1048575 passes, 1048576 does not.
    if (at < start || at - start >= static_cast<std::uintptr_t>(kLargestOffset)) return false;
    offset = static_cast<std::ptrdiff_t>(at - start);
    return true;
}

const std::vector<PinBindingList::pin>* PinBindingList::Trusted(const std::type_info& cls) const {
    if (state_.load(std::memory_order_acquire) != state::trusted) return nullptr;
    // Written before the state became trusted and never again.
    return *class_ == cls ? &pins_ : nullptr;
}

void PinBindingList::Offer(const std::type_info& cls, const void* object,
                           const std::vector<InterfaceObject*>& listed) {
    std::lock_guard<std::mutex> hold(lock_);
    const state now = state_.load(std::memory_order_relaxed);
    if (now == state::trusted || now == state::per_object) return;

    std::vector<pin> offered;
    offered.reserve(listed.size());
    for (const InterfaceObject* d : listed) {
        pin p;
        if (d == nullptr || !OffsetOf(object, d->GetBoundMember(), p.offset)) {
            state_.store(state::per_object, std::memory_order_release);
            pins_.clear();
            return;
        }
        p.description = *d;
        // The kept copy outlives the offering object, so it must not point into it.
        p.description.SetBoundMember(nullptr);
        p.description.SetExternalStorage(nullptr);
        offered.push_back(std::move(p));
    }

    if (now == state::empty) {
        class_ = &cls;
        pins_ = std::move(offered);
        state_.store(state::seen_once, std::memory_order_release);
        return;
    }
    bool same = *class_ == cls && offered.size() == pins_.size();
    for (std::size_t i = 0; same && i < offered.size(); ++i) {
        const pin& a = pins_[i];
        const pin& b = offered[i];
        same = a.offset == b.offset && a.description.DescribesSameAs(b.description);
    }
    if (!same) pins_.clear();
    // The release store publishes class_ and pins_ to the acquire load in Trusted, so it comes
    // last.
    state_.store(same ? state::trusted : state::per_object, std::memory_order_release);
}
