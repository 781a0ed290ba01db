#pragma once
// "IO Mod": holds the hidden value sources of a container's unconnected inputs. Its output
// plugs are made during the build, one per input that received a value text. When it opens
// it sends every value once (a UI notification at its clock) and then sleeps.

#include "engine/ug_base.h"

class ug_io_mod : public ug_base {
public:
    ug_io_mod();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
};
