#pragma once
// "Quantiser": rounds "Signal In" to the nearest multiple of "Step Size" (volts), halves
// rounding upward. A step of at most 1e-9 (0, negative or NaN) counts as 1e-9, so the
// division never meets a zero or negative step.

#include <cmath>
#include <vector>

#include "modules/signal/ug_math_base.h"

class ug_quantiser : public ug_math_base {
public:
    ug_quantiser();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void ProcessBoth(int32_t start, int32_t count) override { BothLoop(start, count); }
    void ProcessFirstStreaming(int32_t start, int32_t count) override { FirstLoop(start, count); }
    void ProcessSecondStreaming(int32_t start, int32_t count) override { SecondLoop(start, count); }

    void BothLoop(int32_t start, int32_t count);
    void FirstLoop(int32_t start, int32_t count);
    void SecondLoop(int32_t start, int32_t count);

    // One quantised sample (x and step in sample values).
    static float Quantise(float x, float step) {
        const float s = step > 1e-9f ? step : 1e-9f;
        const float q = (x + s * 0.5f) / s;
        return std::floor(q) * s;
    }
};
