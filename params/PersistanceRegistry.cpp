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

void add(registry_state& state, int32_t id, std::unique_ptr<PersistanceRegister_base> factory) {
    state.map.emplace(id, std::move(factory));
}

// Function-local: made on first use, with the GUI classes already entered.
registry_state& state() {
    static registry_state* s = [] {
        auto* r = new registry_state;
        add(*r, 0, std::make_unique<PersistanceRegister<PatchParameterEnum>>());
        add(*r, 1, std::make_unique<PersistanceRegister<PatchParameterText>>());
        add(*r, 4, std::make_unique<PersistanceRegister<PatchParameterBool>>());
        add(*r, 6, std::make_unique<PersistanceRegister<PatchParameterFloat>>());
        add(*r, 8, std::make_unique<PersistanceRegister<PatchParameterInt>>());
        add(*r, 10, std::make_unique<PersistanceRegister<PatchParameterBlob>>());
        add(*r, 25, std::make_unique<PersistanceRegister<PatchParameter_host_Program>>());
        add(*r, 26, std::make_unique<PersistanceRegister<PatchParameter_host_ProgramName>>());
        add(*r, 27, std::make_unique<PersistanceRegister<PatchParameter_host_ProgramNamesList>>());
        return r;
    }();
    return *s;
}

}  // namespace

bool PersistanceRegistry::Register(int32_t id, std::unique_ptr<PersistanceRegister_base> factory) {
    registry_state& s = state();
    std::lock_guard lock(s.mutex);
    return s.map.emplace(id, std::move(factory)).second;
}

std::unique_ptr<UniqueSnowflake> PersistanceRegistry::Create(int32_t id) {
    registry_state& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.map.find(id);
    if (it == s.map.end()) return nullptr;
    return std::unique_ptr<UniqueSnowflake>(it->second->Create());
}

bool PersistanceRegistry::IsRegistered(int32_t id) {
    registry_state& s = state();
    std::lock_guard lock(s.mutex);
    return s.map.count(id) != 0;
}
