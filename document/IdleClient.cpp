/*
 * Passes idle clients on to the hooks SetHooks last stored, keeping no list itself.
 */
#include "document/IdleClient.h"

#include <atomic>

namespace {
std::atomic<IdleClient::hook_fn> g_add{nullptr};
std::atomic<IdleClient::hook_fn> g_remove{nullptr};
}  // namespace

void IdleClient::SetHooks(hook_fn add, hook_fn remove) {
    g_add.store(add);
    g_remove.store(remove);
}

void IdleClient::Add(IdleClient* client) {
    // Loaded once, so the pointer tested is the one called.
    if (hook_fn f = g_add.load()) f(client);
}

void IdleClient::Remove(IdleClient* client) {
    if (hook_fn f = g_remove.load()) f(client);
}
