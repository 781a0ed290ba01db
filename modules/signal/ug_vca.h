#pragma once
// "VCA": multiplies "Signal" by a gain that "Volume" sets through a response curve:
// Exponential (the default), Linear, Decibel or Decibel (old). Up to 10 V a streaming Volume
// reads the curve from a 514-entry table (entry i at x = i/512, x = 1.0 at 10 V, the last
// entry a guard for interpolation); above 10 V, and whenever Volume is static, the gain comes
// from the curve's formula. "db Curve" and DecibelCurveGain are also the volume law of "Pan".
//
// The tables depend on nothing but their formulas, so they are built once per process on
// first use (at Open, GUI thread) and only read afterwards.
//
// Audio thread except construction, ListInterface and Open.

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_vca : public ug_base {
public:
    enum pin : int32_t { PN_SIGNAL = 0, PN_VOLUME = 1, PN_OUT = 2, PN_CURVE = 3 };
    enum curve : int16_t { CURVE_DB_OLD = 0, CURVE_EXP = 1, CURVE_LINEAR = 2, CURVE_DB = 3 };
    static constexpr int kTableSize = 514;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    bool HasPolyphonicInput() override;

    void ProcessCurve(int32_t start, int32_t count);
    void ProcessLinear(int32_t start, int32_t count);
    void ProcessStaticVolume(int32_t start, int32_t count);
    void ProcessStatic(int32_t start, int32_t count);

    // "UVCA Trunc Exp Curve", "db Curve" and "db Curve - old".
    static const float* ExpCurveTable();
    static const float* DbCurveTable();
    static const float* DbCurveOldTable();

    // Curve formulas at x (1.0 = 10 V).
    static float ExponentialGain(float x);
    static float DecibelCurveGain(float x);
    static float DecibelOldGain(float x);
    // Adds and removes 1e-18 in extended precision: gains far below it become exactly 0.
    static float FlushTiny(float gain);

    // The gain for a static Volume x under the current curve.
    float StaticGain(float x) const;
    float Gain() const { return gain; }

private:
    // The curve in use: a value outside the list counts as Exponential, the default.
    int16_t EffectiveCurve() const;
    void SelectCurveTable();
    float FormulaGain(float x) const;
    // FormulaGain for x > 0, with the quiet end's linear fade; 0 where it is not finite.
    float BoundedGain(float x) const;

    float gain = 0.0f;
    int16_t response_curve = CURVE_EXP;
    const float* curve_values = nullptr;
    float* signal = nullptr;
    float* volume = nullptr;
    float* output = nullptr;
};
