#pragma once
// "Pan": places "Input" between "Left Out" (Pan -5 V) and "Right Out" (+5 V) and scales both
// by "Volume" on the decibel law of "VCA" (10 V = unity, 38.9 dB less per 10 V below, a
// quarter sine to silence below 1 V). Fade laws: 0 Equal Intensity (linear gains), 1 Equal
// Power (quarter sine), 2 Sqr Root; the two power laws read the shared law tables of "X-Mix".
//
// While pan and volume are static the gains are computed once per change. Both outputs always
// change state together.
//
// Audio thread except construction, ListInterface and Open.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ULookup;

class ug_pan : public ug_base {
public:
    enum pin : int32_t { PN_INPUT = 0, PN_PAN = 1, PN_LEFT = 2, PN_RIGHT = 3, PN_VOLUME = 4, PN_LAW = 5 };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    bool HasPolyphonicInput() override;

    void ProcessStaticGains(int32_t start, int32_t count);
    void ProcessStatic(int32_t start, int32_t count);
    void ProcessTableLaw(int32_t start, int32_t count);
    void ProcessLinearLaw(int32_t start, int32_t count);

    // The volume law at v (1.0 = 10 V).
    static float VolumeGain(float v);
    // Left weight for a pan value p: 1 at -5 V and below, 0 at +5 V and above.
    static float LeftWeight(float p);

    void UpdatePanGains(float p);
    float LeftGain() const { return left_gain; }
    float RightGain() const { return right_gain; }

private:
    void SelectFadeLawTable();

    int16_t fade_law = 1;
    const float* law_table = nullptr;
    ULookup* sine_table = nullptr;  // the instance's shared law tables, taken at Open
    ULookup* sqrt_table = nullptr;
    float left_gain = 0.0f;
    float right_gain = 0.0f;
    float* input = nullptr;
    float* pan = nullptr;
    float* left_out = nullptr;
    float* right_out = nullptr;
    float* volume = nullptr;
};
