#pragma once
// Maps handles to the objects of one document (GUI thread only; the audio side keeps its
// own map). New handles come from the minimal-standard Lehmer generator (multiplier 48271,
// modulus 2^31 - 1) seeded from the calendar time, redrawn until unused, so handles stored
// in a project keep their values and fresh ones rarely collide with them.

#include <cstdint>
#include <limits>
#include <utility>

#include "engine/UniqueSnowflake.h"
#include "platform/flat_hash_map.h"

class HandleRegistry {
public:
    // Seeded from the current calendar time in seconds.
    HandleRegistry();
    // Seeded explicitly (tests, reproducible runs); the seed is reduced as the time is.
    explicit HandleRegistry(uint32_t seed);
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    // A handle in 1 .. 0x7FFFFFFE that is not registered; advances the generator.
    int32_t NewHandle();
    // A handle in 1 .. 0x7FFFFFFE that is not registered, drawn by the same generator from a
    // seed of the caller's (the generator's own state is not touched). An object made anew at
    // every load of a project, whose handle stored state refers to, takes its handle from a
    // seed made of the project's own data: the same project gives it the same handle in
    // every process, whatever the time.
    int32_t HandleFromSeed(uint32_t seed) const;
    // Enters the object under its current handle; when another object holds that handle
    // (or the object has none), the object is given new handles until one is free.
    void Register(UniqueSnowflake* object);
    void RegisterWithNewHandle(UniqueSnowflake* object);
    // Removes the object's entry and marks it removed (-2); objects without a handle are
    // left alone.
    void Unregister(UniqueSnowflake* object);
    void EraseHandle(int32_t handle);
    // The object of a handle, or null (always null for negative handles).
    UniqueSnowflake* Find(int32_t handle) const;
    // For handles the caller knows are registered; still answers null for any other.
    UniqueSnowflake* LookupUnchecked(int32_t handle) const { return Find(handle); }
    // True when the object's handle is registered for a different object.
    bool IsHandleTakenByOther(const UniqueSnowflake* object) const;

    // Makes room for `more` entries beyond those held, so that entering a loaded project's
    // objects one by one never regrows the map.
    void Reserve(std::size_t more) { map_.Reserve(map_.Size() + more); }

    std::size_t size() const { return map_.Size(); }

    // Exchanges the entries and generator states of two registries (a document swapping in
    // the registry of a tree it reloads).
    void Swap(HandleRegistry& other) noexcept {
        std::swap(map_, other.map_);
        std::swap(state_, other.state_);
    }
    uint32_t generator_state() const { return state_; }

private:
    static uint32_t reduce_seed(uint32_t seed);

    // Objects not owned. Handles are never negative, so the lowest int marks free slots.
    flat_hash_map<int32_t, UniqueSnowflake*> map_{std::numeric_limits<int32_t>::min()};
    uint32_t state_;
};
