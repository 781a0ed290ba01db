/*
 * Keeps the current master per thread; each scope saves the one before and restores it, so scopes
 * nest.
 */
#include "engine/BuildMasterScope.h"

namespace {
thread_local TlAudioMaster* t_build_master = nullptr;
}  // namespace

BuildMasterScope::BuildMasterScope(TlAudioMaster* master) : previous_(t_build_master) {
    t_build_master = master;
}

BuildMasterScope::~BuildMasterScope() {
    t_build_master = previous_;
}

TlAudioMaster* BuildMasterScope::Current() {
    return t_build_master;
}
