#pragma once
// Test glue for modules with auto-duplicating pins: the graph build gives such a pin one plug
// per joined line, which the flat test graph does not do by itself.

#include <cstdint>
#include <vector>

#include "registry/InterfaceObject.h"
#include "engine/ConnectPlugs.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"

// Appends `n` plugs of pin `pin` of `m` (as the build does for `n` joined lines), then lets
// the module size its buffers as the build does once every plug exists.
inline void AddDuplicatePlugs(ug_base* m, int32_t pin, int32_t n) {
    std::vector<InterfaceObject*> list;
    m->ListInterface(list);
    for (int32_t i = 0; i < n; ++i) {
        UPlug* p = MakePlugFromDescription(m, *list[static_cast<size_t>(pin)], pin, false);
        m->AddPlug(p);
        p->AllocateStorage();
    }
    for (InterfaceObject* d : list) delete d;
    m->SetupAudioBuffers();
}
