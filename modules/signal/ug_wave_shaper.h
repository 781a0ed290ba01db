#pragma once
// "WaveShaper" and "WaveShaper2": each input sample is mapped through a transfer curve held
// in a shared 514-entry table covering -5 V .. +5 V (inputs outside are clamped).
//
// The curve arrives as the text of the "shape" pin, which the module's panel document owns:
// WaveShaper reads eleven "(x,y)" points in volts and joins them by straight segments,
// WaveShaper2 evaluates a formula of x (Evaluator). Every change of the text rebuilds the
// whole table. All voice clones of one module share one table. WaveShaper's table
// ("ug_wave_shaper Curve %x", named after the module's document object) is cheap to build:
// each clone that receives the text rebuilds it with the same values on the audio thread.
// WaveShaper2's tables are built off the audio thread by one formula_table_builder per
// module, shared by its clones: a clone given a new formula plays the table before until
// the new one is done (a few milliseconds), then takes it up (a static output is sent again).
//
// Table layout: entry i is the output (1.0 = 10 V) for the input (i/512 - 0.5) * 10 V.
// Entries 0..512 come from the curve; entry 513 repeats entry 512 so that the interpolation at
// the top end reads a defined value. Entries a curve leaves unwritten are 0.
//
// Threads: construction, ListInterface and Open on the GUI thread (graph build); the rest on
// the audio thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modules/control/ug_control.h"
#include "modules/signal/formula_table_builder.h"

class ULookup;

class ug_wave_shaper : public ug_control {
public:
    enum pin : int32_t { PN_IN = 0, PN_OUT = 1, PN_IGNORE_PROGRAM_CHANGE = 2, PN_SHAPE = 3 };

    static constexpr const char16_t* kShapePin = u"shape";
    static constexpr int32_t kTableSize = 514;
    static constexpr int32_t kCurvePoints = 11;
    static constexpr const char16_t* kDefaultPoints =
        u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,"
        u"5.0)";

    // A point in editor units: X = (x + 5) * 10 and Y = (5 - y) * 10, both 0..100, Y downwards.
    struct curve_point {
        float x = 0.0f;
        float y = 0.0f;
    };

    ug_wave_shaper();
    ~ug_wave_shaper() override;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    // Fills entries 0..513 of `table` from the curve text.
    virtual void BuildCurveTable(float* table) const;

    // The first eleven "(x,y)" pairs of a text, in editor units; points the text does not
    // give stay at (0, 0). Pairs beyond the eleventh are ignored.
    static std::array<curve_point, kCurvePoints> ParseCurvePoints(std::u16string_view text);
    // The table of a point curve (entries 0..513).
    static void BuildTableFromPoints(const std::array<curve_point, kCurvePoints>& points, float* table);

    void ProcessShape(int32_t start, int32_t count);
    void ProcessShapeStatic(int32_t start, int32_t count);
    void ProcessAwaitingCurve(int32_t start, int32_t count);

    // The table in use (the current one of a curve built off the audio thread).
    const float* CurveValues() const { return builder_ != nullptr ? builder_->Current() : curve_values; }
    // Whether a curve asked for is still being built off the audio thread.
    bool CurvePending() const { return awaiting_curve_; }
    const formula_table_builder* Builder() const { return builder_.get(); }

protected:
    // The table builder of a type whose curve is built off the audio thread, or null.
    virtual formula_table_builder::build_fn OffThreadBuild() const { return nullptr; }
    // Chooses the routine for the input's state after a new curve, sending a static output
    // again.
    void UseNewCurve(int64_t time);

    void FetchCurveTable();
    void ListPins(std::vector<InterfaceObject*>& d, const char16_t* default_shape);

    ULookup* curve_table = nullptr;
    float* curve_values = nullptr;
    float* input = nullptr;
    float* output = nullptr;
    std::u16string curve_text;  // bound to "shape"
    std::shared_ptr<formula_table_builder> builder_;  // the clone master's, shared
    uint32_t wanted_generation_ = 0;
    bool awaiting_curve_ = false;
};

class ug_wave_shaper2 : public ug_wave_shaper {
public:
    static constexpr const char16_t* kDefaultFormula = u"5 * sin(x/PI)";

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void BuildCurveTable(float* table) const override;

    // The table of a formula of x in volts (entries 0..513); an invalid formula gives 0s, and
    // so does a point where the formula is not finite. Entries are held within +-1e30, so
    // that the interpolation between neighbours stays finite.
    static void BuildTableFromFormula(std::u16string_view formula, float* table);

protected:
    formula_table_builder::build_fn OffThreadBuild() const override { return &BuildTableFromFormula; }
};
