#pragma once
// Ctl_WaveShape and Ctl_WaveShape2: the document objects of "WaveShaper" and "WaveShaper2".
// Each owns the module's "shape" text and hands it to the audio side, where every change
// rebuilds the shared curve table. The "shape" plug is an output here and an input of the
// audio side; its value is a patch parameter of the module, stored per program, whose audio
// twin feeds the module (the plug's own value stands in while there is no parameter).
//
// Ctl_WaveShape: the text is eleven "(x,y)" points in volts, written "(%3.1f,%3.1f)" each with
// nothing between them; the object keeps the points in editor units (x = (v_in + 5) * 10,
// y = (5 - v_out) * 10, both 0..100, y downwards) and moves them as the panel's drawing area
// drags them (the area is W x H pixels; a drag moves a point by half the mouse movement in
// editor units, keeps the end points at x = 0 and x = 100, and keeps every point one unit
// from its neighbours). Ctl_WaveShape2: the text is a formula of x (volts in, volts out),
// drawn as a curve above a text field where it is edited.
//
// Project record: before file version 95271 the module record only; from then on the
// module record and the panel rectangle.
//
// Threads: GUI thread only.

#include <array>
#include <cstdint>
#include <string>

#include "document/CUG.h"
#include "document/module_panel_rect.h"
#include "document/values/variable.h"
#include "modulepanels/module_parameter_watch.h"
#include "modulepanels/self_drawing_panel.h"
#include "modules/signal/ug_wave_shaper.h"

class PatchParameter_base;

class Ctl_WaveShape : public CUG, public self_drawing_panel {
    TL_DECLARE_SERIAL(Ctl_WaveShape)

public:
    static constexpr int32_t kPanelRectVersion = 95271;
    static constexpr int32_t kPoints = ug_wave_shaper::kCurvePoints;
    using point = ug_wave_shaper::curve_point;

    Ctl_WaveShape() : self_drawing_panel(static_cast<CDocOb*>(this), this, true) {}
    explicit Ctl_WaveShape(Module_Info* type);
    static CDocOb* Factory(Module_Info* type) { return new Ctl_WaveShape(type); }

    // ---- CDocOb / CUG ----
    void Serialize(CArchive& ar) override;
    void AttachToDocument(bool loading) override;

    // The "shape" text; empty when the module has no "shape" plug.
    std::u16string GetShapeText() const;
    // Stores the text in the "shape" plug, reads the points again and hands the text to the
    // audio side when the graph exists (through the audio thread's queue while it runs).
    void SetShapeText(const std::u16string& text);

    const std::array<point, kPoints>& Points() const { return points_; }
    int32_t DraggedPoint() const { return dragged_; }
    // The text of eleven points in editor units.
    static std::u16string FormatPoints(const std::array<point, kPoints>& points);

    // The drawing area's mouse, in pixels of an area of width x height. Down answers whether
    // a point was hit (it is then dragged); Move moves the dragged point and rewrites the
    // text; Up ends the drag.
    bool MouseDown(int32_t x, int32_t y, int32_t width, int32_t height);
    void MouseMove(int32_t x, int32_t y, int32_t width, int32_t height);
    void MouseUp();

    // Times the drawing area was asked to repaint since this object was made.
    int32_t RepaintCount() const { return repaints_; }

    void GetViewRect(DocRect& out, int32_t kind) override;
    void SetViewRect(int32_t kind, const DocRect& rect) override;
    void PlugValueChanged(IPlug* plug) override;

    // ---- Panel ----
    // The grid both shapers draw first (`scale` 1.0, or 0.95 for the formula's panel).
    static void PaintGrid(platform::gfx::Canvas& dc, CVisualOb* area, int32_t width, int32_t height,
                          float scale);
    virtual void Paint(platform::gfx::Canvas& dc, CVisualOb* area, int32_t width, int32_t height);
    void OnDrawAreaLButtonDown(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaMouseMove(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) override;

protected:
    // Whether the text holds points (false: a formula, which the mouse does not edit).
    virtual bool ShapeIsPoints() const { return true; }
    void ReadPoints();
    void Repaint() {
        ++repaints_;
        ShapeShown();
        Notify(doc_notify::program_changed, 0);
    }
    // The panel shows the current "shape" text (the formula's text field follows it).
    virtual void ShapeShown() {}

private:
    IPlug* ShapePlug() const;
    PatchParameter_base* ShapeParameter() const;

    module_parameter_watch shape_watch_;
    bool writing_ = false;  // the panel is storing its own text
    std::array<point, kPoints> points_{};
    int32_t dragged_ = -1;
    int32_t mouse_x_ = 0;
    int32_t mouse_y_ = 0;
    int32_t repaints_ = 0;
    module_panel_rect panel_rect_;
};

class Ctl_WaveShape2 : public Ctl_WaveShape {
    TL_DECLARE_SERIAL(Ctl_WaveShape2)

public:
    Ctl_WaveShape2() = default;
    explicit Ctl_WaveShape2(Module_Info* type) : Ctl_WaveShape(type) {}
    static CDocOb* Factory(Module_Info* type) { return new Ctl_WaveShape2(type); }

    bool ShowTitleOnPanel() override { return true; }
    void Paint(platform::gfx::Canvas& dc, CVisualOb* area, int32_t width, int32_t height) override;
    // The curve's area above a text field that shows and edits the formula.
    CVisualOb* CreatePanelWidgets(CVisualOb* parent) override;
    void OnVariableChanged(generic_variable* variable) override;
    // The formula as the text field shows it.
    const std::u16string& FormulaText() const { return formula_.ValueRef(); }
    // The curve's output in volts for an input in volts (0 where the formula gives none).
    float CurveAt(double volts_in) const;

protected:
    bool ShapeIsPoints() const override { return false; }
    void ShapeShown() override { formula_.SetValueFromOwner(GetShapeText()); }

private:
    variable_addin<std::u16string, MetaData_filename> formula_{this};
};
