#pragma once
// "Comparator": the output is "Hi Out Val" where "Input A" > "Input B", else "Lo Out Val"
// (equal inputs and NaN give the low value). The output values are volts, read at every
// call, so a change takes effect from the next stretch.
//
// Audio thread except construction, ListInterface and Open (GUI thread).

#include <vector>

#include "engine/ug_base.h"

class ug_comparator : public ug_base {
public:
    enum pin : int32_t { PN_A = 0, PN_B = 1, PN_OUT = 2, PN_HI = 3, PN_LO = 4 };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void ProcessBothStreaming(int32_t start, int32_t count);
    void ProcessAStreaming(int32_t start, int32_t count);
    void ProcessBStreaming(int32_t start, int32_t count);
    void ProcessStatic(int32_t start, int32_t count);

    // The output values as sample values, rounded to float.
    float HiSample() const;
    float LoSample() const;

private:
    float* input_a = nullptr;
    float* input_b = nullptr;
    float* output = nullptr;
    double hi_out_val = 0.0;  // volts
    double lo_out_val = 0.0;  // volts
};
