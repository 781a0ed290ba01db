#pragma once
// "Sample and Hold": on each rising edge of "Hold" (from 0 V or below to above 0 V; no
// hysteresis) the "Audio" sample of that instant is taken and output until the next edge; a
// NaN or infinite sample is taken as 0.
// "Output" takes the stream state of "Hold".
//
// Audio thread except construction, ListInterface and Open (GUI thread).

#include <vector>

#include "engine/ug_base.h"

class ug_sample_hold : public ug_base {
public:
    enum pin : int32_t { PN_AUDIO = 0, PN_HOLD = 1, PN_OUT = 2 };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void Process(int32_t start, int32_t count);
    void ProcessStatic(int32_t start, int32_t count);

private:
    float* audio = nullptr;
    float* hold = nullptr;
    float* output = nullptr;
    bool armed = true;  // Hold was not above 0 at the last sample: an edge is awaited
    float held = 0.0f;
};
