#pragma once
// "X-Mix": cross-fades "Input A" (at "Mix" +5 V) to "Input B" (at -5 V) with a choice of
// fade laws: 0 equal intensity (linear gains), 1 equal power through a quarter sine, 2 equal
// power through a square root.
//
// The law tables are 514-entry curves over 0..1 (entry i at i/512, the last a guard for
// interpolation), shared by name with every module of the plug-in instance that uses them:
// the first module to open fills them (GUI thread); afterwards they are only read.
//
// Audio thread except construction, ListInterface and Open (GUI thread).

#include <vector>

#include "engine/ug_base.h"

class ULookup;

class ug_cross_fade : public ug_base {
public:
    enum pin : int32_t { PN_A = 0, PN_B = 1, PN_MIX = 2, PN_OUT = 3, PN_LAW = 4 };
    static constexpr int kTableSize = 514;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    bool HasPolyphonicInput() override;

    void ProcessFixed(int32_t start, int32_t count);
    void ProcessStatic(int32_t start, int32_t count);
    void ProcessLinearModulated(int32_t start, int32_t count);
    void ProcessLawModulated(int32_t start, int32_t count);

    // Gets "Equal Power Curve" and "Sin Equal Power Curve" from the instance's shared
    // tables, filling each that is not built. Open does this; the pan module will too.
    static void BuildLawTables(ug_base* module, ULookup*& sine, ULookup*& sqrt_table);
    // Interpolated read of a law table at p in 0..1 (negative p reads as 0).
    static float ReadTable(const float* table, float p);

    float GainA() const { return gain_a; }
    float GainB() const { return gain_b; }

private:
    void SelectTable();
    void ComputeGains(float mix);

    int16_t fade_law = 0;
    const float* law_table = nullptr;
    ULookup* sine_table = nullptr;
    ULookup* sqrt_table = nullptr;
    float gain_b = 0.0f;
    float gain_a = 0.0f;
    float* input_a = nullptr;
    float* mix = nullptr;
    float* output = nullptr;
    float* input_b = nullptr;
};
