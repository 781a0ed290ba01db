/*
 * Maps integer ids to factories and builds objects from them on request. The map is shared by all
 * callers and comes into being, with the GUI classes already in it, on the first call to any of
 * the three functions. Each of them then takes the mutex before it looks at the map.
 */
#include "params/PersistanceRegistry.h"

#include <map>
#include <mutex>

#include "params/PatchParameter.h"
#include "params/PatchParameter_host.h"

namespace {

struct registry_state {
    std::mutex mutex;
    std::map<int32_t, std::unique_ptr<PersistanceRegister_base>> map;
};

using factory_map = std::map<int32_t, std::unique_ptr<PersistanceRegister_base>>;

// The GUI classes, entered before anything else can register.
factory_map gui_classes() {
    factory_map m;
    m.emplace(0, std::make_unique<PersistanceRegister<PatchParameterEnum>>());
    m.emplace(1, std::make_unique<PersistanceRegister<PatchParameterText>>());
    m.emplace(4, std::make_unique<PersistanceRegister<PatchParameterBool>>());
    m.emplace(6, std::make_unique<PersistanceRegister<PatchParameterFloat>>());
    m.emplace(8, std::make_unique<PersistanceRegister<PatchParameterInt>>());
    m.emplace(10, std::make_unique<PersistanceRegister<PatchParameterBlob>>());
    // These three ids must agree with GetProjectPersistId in the host classes, since projects
    // store the parameters under them.
    m.emplace(25, std::make_unique<PersistanceRegister<PatchParameter_host_Program>>());
    m.emplace(26, std::make_unique<PersistanceRegister<PatchParameter_host_ProgramName>>());
    m.emplace(27, std::make_unique<PersistanceRegister<PatchParameter_host_ProgramNamesList>>());
    return m;
}

// Function-local: made on first use. A static object rather than a leaked pointer, so that
// unloading the plug-in gives its memory back.
registry_state& state() {
    // The language makes this initialisation run once even if threads race to it. The members are
    // built in place because a mutex cannot be moved.
    static registry_state s{.mutex = {}, .map = gui_classes()};
    return s;
}

}  // namespace

bool PersistanceRegistry::Register(int32_t id, std::unique_ptr<PersistanceRegister_base> factory) {
    registry_state& s = state();
    std::lock_guard lock(s.mutex);
    // An id already taken keeps its first factory: registering 25 again returns false and the new
    // factory is discarded.
    return s.map.emplace(id, std::move(factory)).second;
}

std::unique_ptr<UniqueSnowflake> PersistanceRegistry::Create(int32_t id) {
    registry_state& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.map.find(id);
    if (it == s.map.end()) return nullptr;
    // The lock is still held while the object is built, so its constructor must not call back into
    // the registry. The caller owns the result.
    return std::unique_ptr<UniqueSnowflake>(it->second->Create());
}

bool PersistanceRegistry::IsRegistered(int32_t id) {
    registry_state& s = state();
    std::lock_guard lock(s.mutex);
    return s.map.count(id) != 0;
}
