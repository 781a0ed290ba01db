#pragma once
// The persistence registry: numeric persistence id -> factory of a patch parameter class,
// on either side (GUI parameters 0..10 and 25..27, audio parameters 20..24 and 28). Projects
// and state chunks name parameter classes by these ids.
//
// The GUI classes are entered when the map is first used (no static constructors: a static
// library would drop them); the audio side registers its classes with Register before any
// load. Registration happens before host threads call the plug-in; lookups are read-only
// afterwards, and the map is guarded anyway because several instances may start at once.

#include <cstdint>
#include <memory>

#include "engine/UniqueSnowflake.h"

class PersistanceRegister_base {
public:
    virtual ~PersistanceRegister_base() = default;
    // A new default-constructed object, owned by the caller.
    virtual UniqueSnowflake* Create() const = 0;
};

template <class T>
class PersistanceRegister : public PersistanceRegister_base {
public:
    UniqueSnowflake* Create() const override { return new T; }
};

class PersistanceRegistry {
public:
    // Inserts the factory (the registry owns it); false when the id was taken, and then the
    // new factory is dropped.
    static bool Register(int32_t id, std::unique_ptr<PersistanceRegister_base> factory);
    template <class T>
    static bool Register(int32_t id) {
        return Register(id, std::make_unique<PersistanceRegister<T>>());
    }
    // A new object of the registered class, or null when the id is not registered.
    static std::unique_ptr<UniqueSnowflake> Create(int32_t id);
    static bool IsRegistered(int32_t id);
};
