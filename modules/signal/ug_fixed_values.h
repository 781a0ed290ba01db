#pragma once
// "Fixed Values": a growing set of renamable outputs that keep preset voltages. Its plugs are
// made from the document's outputs (the listed pin is only their pattern), each holding its
// value in its own plug. It never runs: at Open it announces every output and sleeps; a
// preset changed on the panel reaches connected modules through the engine's changed-output
// path (SetValueFromText, SendChangedOutputs).

#include <vector>

#include "engine/ug_base.h"

class ug_fixed_values : public ug_base {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
};
