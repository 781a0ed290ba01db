#pragma once
// Base of the one-input, one-output modules ("Inverter", the denormal pair, "Ceil",
// "Floor", ...). A member supplies only its per-sample work, Process, and its factory; the
// base lists the two pins, follows the input's stream state, and after a static input keeps
// computing for one sub-block before the module sleeps.
//
// Process is reached through the process-routine pointer: one virtual call per stretch,
// never per sample. Audio thread except construction, ListInterface and Open (GUI thread).

#include <vector>

#include "engine/ug_base.h"

class ug_generic_1_1 : public ug_base {
public:
    enum pin : int32_t { PN_IN = 0, PN_OUT = 1 };

    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    // The member's per-sample work over samples [start, start + count).
    virtual void Process(int32_t start, int32_t count) = 0;
    void ProcessStatic(int32_t start, int32_t count);

protected:
    float* input = nullptr;
    float* output = nullptr;
};
