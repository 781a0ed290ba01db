#pragma once
// "Divide": Va / Vb volts (the quotient of sample values scaled by 0.1). Division by 0 gives the IEEE
// infinity or NaN; downstream modules see it as it is (stored projects rely on that).

#include "modules/signal/ug_math_base.h"

class ug_math_div : public ug_math_base {
public:
    ug_math_div();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ProcessBoth(int32_t start, int32_t count) override { BothLoop(start, count); }
    void ProcessFirstStreaming(int32_t start, int32_t count) override { FirstLoop(start, count); }
    void ProcessSecondStreaming(int32_t start, int32_t count) override { SecondLoop(start, count); }

    // The loops themselves, each compiled for the three instruction sets (in the .cpp file, so
    // that other files see one plain function): the run loop calls the chosen version
    // directly, with no further call between it and the samples.
    void BothLoop(int32_t start, int32_t count);
    void FirstLoop(int32_t start, int32_t count);
    void SecondLoop(int32_t start, int32_t count);

private:
    // Taken from the static values when they change, so no stretch divides to get them.
    float first_factor = 0.0f;     // 0.1f / static2: "Input 1" streams
    float second_dividend = 0.0f;  // static1 * 0.1f: "Input 2" streams
};
