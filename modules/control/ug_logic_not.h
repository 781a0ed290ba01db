#pragma once
// "NOT Gate": 0.5 (5 V) while "Signal in" is low, 0.0 while it is high, with the logic
// hysteresis. The output is written in runs between crossings; each change is announced
// static at its crossing sample.
//
// Audio thread except construction, ListInterface and Open (GUI thread).

#include "engine/UPlug.h"
#include "modules/signal/ug_generic_1_1.h"

class ug_logic_not : public ug_generic_1_1 {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void Open() override;
    void Process(int32_t start, int32_t count) override;

    void AnnounceOutput();
    void Evaluate();

private:
    bool input_level = false;
    float output_value = 0.5f;
    int32_t input_state = ST_STOP;
};
