#pragma once
// The gates "AND Gate", "NAND Gate", "OR Gate", "NOR Gate" and "XOR Gate". The base reads any
// number of audio inputs (one per line joined to the auto-duplicating "Input" pin) as logic
// levels, evaluates the member's truth function at every sample where a level changes, and
// writes 0.5 (5 V) for true, 0.0 for false, every sample. Each output change is announced
// static at its sample; with no input streaming the gate sleeps once its output has stayed
// unchanged for a sub-block.
//
// Audio thread except construction, ListInterface, SetupAudioBuffers and Open (GUI thread).

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_logic_gate : public ug_base {
public:
    enum pin : int32_t { PN_OUT = 0, PN_FIRST_IN = 1 };

    ug_logic_gate();

    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void SetupAudioBuffers() override;
    // 1 when the gate's function of the input levels is true.
    virtual uint8_t TruthValue() const = 0;

    void Process(int32_t start, int32_t count);
    void UpdateOutputAtOpen();
    void UpdateOutput(int64_t time);

protected:
    int32_t input_count = 0;
    std::vector<uint8_t> input_levels;  // 0 low, 1 high
    int32_t CountHigh() const;

private:
    int32_t highest_input_state = 0;
    std::vector<int32_t> input_states;
    std::vector<const float*> cursors;
    float output_value = -99.0f;  // no level yet: the first evaluation always writes
    float* output = nullptr;
};

class ug_logic_AND : public ug_logic_gate {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    uint8_t TruthValue() const override;
};

class ug_logic_NAND : public ug_logic_gate {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    uint8_t TruthValue() const override;
};

class ug_logic_OR : public ug_logic_gate {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    uint8_t TruthValue() const override;
};

class ug_logic_NOR : public ug_logic_gate {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    uint8_t TruthValue() const override;
};

class ug_logic_XOR : public ug_logic_gate {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    uint8_t TruthValue() const override;
};
