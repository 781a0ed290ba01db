#pragma once
// "Ring Modulator" and "Level Adj": (Va * Vb) / 10 volts, the plain product of the sample values.

#include "modules/signal/ug_math_base.h"
#include "platform/VectorClones.h"

class ug_multiplier : public ug_math_base {
public:
    ug_multiplier();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void ProcessBoth(int32_t start, int32_t count) override { BothLoop(start, count); }
    void ProcessFirstStreaming(int32_t start, int32_t count) override { FirstLoop(start, count); }
    void ProcessSecondStreaming(int32_t start, int32_t count) override { SecondLoop(start, count); }

    // The loops themselves, compiled for both instruction sets: the run loop calls the chosen
    // version directly, with no further call between it and the samples.
    TL_VECTOR_CLONES void BothLoop(int32_t start, int32_t count);
    TL_VECTOR_CLONES void FirstLoop(int32_t start, int32_t count);
    TL_VECTOR_CLONES void SecondLoop(int32_t start, int32_t count);
};
