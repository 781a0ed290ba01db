/*
 * Gives objects unique non-negative handles and maps those handles back to the objects.
 * Registration keeps an object's current handle if it can and otherwise draws from the generator
 * until the map accepts one; unregistering drops the entry and marks the object. Both drawing
 * methods step the same recurrence and skip handles found in the map, but only NewHandle advances
 * the shared state_.
 */
#include "engine/HandleRegistry.h"

#include <ctime>

uint32_t HandleRegistry::reduce_seed(uint32_t seed) {
    // Seeds 0 and 0x7FFFFFFF both leave remainder 0 and so start from 1.
    const uint32_t reduced = seed % 0x7FFFFFFFu;
    return reduced == 0 ? 1 : reduced;  // 0 is the generator's fixed point
}

HandleRegistry::HandleRegistry()
    : state_(reduce_seed(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))))) {}

HandleRegistry::HandleRegistry(uint32_t seed) : state_(reduce_seed(seed)) {}

int32_t HandleRegistry::NewHandle() {
    int32_t candidate = 0;
    do {
        // The product needs 64 bits. The modulus is prime, so a state in 1..0x7FFFFFFE never
        // becomes 0; state 1 gives 48271.
        state_ = static_cast<uint32_t>((uint64_t{state_} * 48271u) % 0x7FFFFFFFu);
        candidate = static_cast<int32_t>(state_ & 0x7FFFFFFFu);
    } while (map_.Find(candidate) != nullptr);
    return candidate;
}

int32_t HandleRegistry::HandleFromSeed(uint32_t seed) const {
    uint32_t state = reduce_seed(seed);
    int32_t candidate = 0;
    do {
        state = static_cast<uint32_t>((uint64_t{state} * 48271u) % 0x7FFFFFFFu);
        candidate = static_cast<int32_t>(state & 0x7FFFFFFFu);
    } while (map_.Find(candidate) != nullptr);
    return candidate;
}

void HandleRegistry::Register(UniqueSnowflake* object) {
    if (!object) return;
    // A negative handle is never a key: Find must keep answering null for -1 and -2.
    if (object->GetHandle() < 0) object->SetHandle(NewHandle());
    for (;;) {
        // Registering the same object twice ends here, since the entry held is its own.
        const auto [held, inserted] = map_.Insert(object->GetHandle(), object);
        if (inserted || *held == object) return;
        object->SetHandle(NewHandle());
    }
}

void HandleRegistry::RegisterWithNewHandle(UniqueSnowflake* object) {
    if (!object) return;
    object->SetHandle(NewHandle());
    Register(object);
}

void HandleRegistry::Unregister(UniqueSnowflake* object) {
    if (!object || object->GetHandle() < 0) return;
    // Only the object's own entry goes: an object whose handle another object holds must
    // not take that object's entry with it.
    UniqueSnowflake** held = map_.Find(object->GetHandle());
    // Erase before the handle is overwritten below, because the handle is the key.
    if (held != nullptr && *held == object) map_.Erase(object->GetHandle());
    object->SetHandle(UniqueSnowflake::kRemovedHandle);
}

void HandleRegistry::EraseHandle(int32_t handle) {
    map_.Erase(handle);
}

UniqueSnowflake* HandleRegistry::Find(int32_t handle) const {
    if (handle < 0) return nullptr;
    UniqueSnowflake* const* held = map_.Find(handle);
    return held == nullptr ? nullptr : *held;
}

bool HandleRegistry::IsHandleTakenByOther(const UniqueSnowflake* object) const {
    if (!object) return false;
    UniqueSnowflake* const* held = map_.Find(object->GetHandle());
    return held != nullptr && *held != object;
}
