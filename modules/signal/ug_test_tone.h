#pragma once
// "1 KHz Tone": a 1000 Hz sine of 5 V amplitude on "Signal Out"; no inputs, no settings.
// Streams from Open on and never sleeps.
//
// Threads: construction, ListInterface and Open on the graph-building thread; ProcessSine on
// the audio thread.

#include <vector>

#include "engine/ug_base.h"

class ug_test_tone : public ug_base {
public:
    enum pin : int32_t { PN_OUT = 0 };

    ug_test_tone() { SetProcessRoutine(&ug_test_tone::ProcessSine); }
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t, UPlug*, int32_t) override {}

    void ProcessSine(int32_t start, int32_t count);

private:
    float phase = 0.0f;  // radians, 0..2 pi
    float step = 0.0f;   // radians per sample
    float* output = nullptr;
};
