#pragma once
// "Multiply": Va * Vb volts, so the product of the sample values is scaled by 10.

#include "modules/signal/ug_math_base.h"

class ug_math_mult : public ug_math_base {
public:
    ug_math_mult();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void ProcessBoth(int32_t start, int32_t count) override { BothLoop(start, count); }
    void ProcessFirstStreaming(int32_t start, int32_t count) override { FirstLoop(start, count); }
    void ProcessSecondStreaming(int32_t start, int32_t count) override { SecondLoop(start, count); }

    // The loops themselves, each compiled for the three instruction sets (in the .cpp file, so
    // that other files see one plain function): the run loop calls the chosen version
    // directly, with no further call between it and the samples.
    void BothLoop(int32_t start, int32_t count);
    void FirstLoop(int32_t start, int32_t count);
    void SecondLoop(int32_t start, int32_t count);
};
