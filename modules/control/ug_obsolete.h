#pragma once
// Module types of an earlier generation ("Button", "Switch_obs", "Switch2_obs") that stay
// registered so projects containing them load with their plugs and lines intact. They keep
// the old pin lists, do no processing (their outputs keep the silent blocks the engine gives
// them) and, each time the graph is built, tell the user once per module that it is disabled.
//
// Threads: everything on the GUI thread (registry and graph build); the process routine is
// ProcessNothing.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_obsolete : public ug_base {
public:
    static constexpr const char16_t* kMessage =
        u" This patch contains an obsolete module, it will be disabled";

    void Open() override;

protected:
    // Cells the non-audio pins are bound to; nothing reads them.
    int16_t number = 0;
    bool flag = false;
    alignas(void*) unsigned char midi[sizeof(void*)] = {};
    int32_t unused = 0;
};

class ug_obs_UPushButton : public ug_obsolete {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
};

class ug_obs_USwitch_v1 : public ug_obsolete {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
};

class ug_obs_USwitch2_v1 : public ug_obsolete {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
};
