#pragma once
// "Monostable": each rising edge of "Signal in" starts a pulse of 0.5 (5 V) on "Signal Out"
// whose length "Pulse Length" sets at the edge (10 V = one second, at least one sample).
// Edges during a pulse are ignored. Starts and ends of pulses are announced static at their
// samples; every pulse also queues its end, so a sleeping module wakes to end it.
//
// Audio thread except construction, ListInterface and Open (GUI thread).

#include <vector>

#include "engine/UPlug.h"
#include "engine/ug_base.h"

class ug_monostable : public ug_base {
public:
    enum pin : int32_t { PN_IN = 0, PN_LENGTH = 1, PN_OUT = 2 };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void Process(int32_t start, int32_t count);
    void AnnounceOutput();
    void CheckTrigger();
    void EndPulse();

private:
    float* input = nullptr;
    float* length = nullptr;
    float* output = nullptr;
    int64_t end_time = -1;  // -1: no pulse runs
    bool input_level = false;
    float output_level = 0.0f;
    int32_t input_state = ST_STOP;
};
