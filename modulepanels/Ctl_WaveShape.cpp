/*
 * Edits and draws a transfer curve that is stored as text, either as a row of points or as a
 * formula. The text is the master copy: the points are only a parsed picture of it, and every
 * change goes through SetShapeText, which stores the text, reads the points back and repaints. A
 * drag runs from a hit test on mouse down, through moves that each rewrite the whole text, to a
 * release that only ends the drag. The formula variant shares the grid and the storage, but draws
 * by evaluating the text once per pixel column and is edited in a text field.
 */
#include "modulepanels/Ctl_WaveShape.h"

#include <algorithm>
#include <cmath>

#include "document/IPlug.h"
#include "engine/UPlug.h"
#include "modulepanels/tty_font_scope.h"
#include "modules/signal/Evaluator.h"
#include "panel/CGroup.h"
#include "panel/CMyTextLabel2.h"
#include "panel/CVisualOb.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "params/parameter_field_bytes.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/Canvas.h"

TL_IMPLEMENT_SERIAL(Ctl_WaveShape, CUG, 1, false)
TL_IMPLEMENT_SERIAL(Ctl_WaveShape2, Ctl_WaveShape, 1, false)

// The points stay at (0, 0) until the text is read when the object joins the document.
Ctl_WaveShape::Ctl_WaveShape(Module_Info* type)
    : CUG(type), self_drawing_panel(static_cast<CDocOb*>(this), this, true) {}

// Reading and writing must test the same version and keep the same order, or everything after the
// rectangle in the archive shifts. An older file has no rectangle, and panel_rect_ then keeps what
// it holds.
void Ctl_WaveShape::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    if (ar.IsStoring()) {
        // The curve is the "shape" parameter's value (the plug's while there is none), kept
        // by the container's patch record and the module record's plugs.
        if (ar.GetFileVersion() >= kPanelRectVersion) ar.WriteRect(panel_rect_.Rect());
        return;
    }
    if (ar.GetFileVersion() >= kPanelRectVersion) {
        DocRect r;
        ar.ReadRect(r);
        panel_rect_.Rect() = r;
    }
}

void Ctl_WaveShape::GetViewRect(DocRect& out, int32_t kind) {
    panel_rect_.Get(*this, out, kind);
}

void Ctl_WaveShape::SetViewRect(int32_t kind, const DocRect& rect) {
    panel_rect_.Set(*this, kind, rect);
}

// During a drag the notice is skipped, because each mouse move already rereads the points and
// repaints through SetShapeText.
void Ctl_WaveShape::PlugValueChanged(IPlug* plug) {
    CUG::PlugValueChanged(plug);
    // A curve changed elsewhere (a program change, the formula's text field) is drawn again.
    if (plug != nullptr && plug == ShapePlug() && dragged_ < 0) {
        ReadPoints();
        Repaint();
    }
}

void Ctl_WaveShape::AttachToDocument(bool loading) {
    CUG::AttachToDocument(loading);
    // The curve stored for the current program may change behind the panel's back (a state
    // chunk the host loads, a program change, a patch-memory module): the points, and the
    // formula's text field, follow it, so that the next drag starts from the curve that plays.
    shape_watch_.Watch(GetPatchManager(), [this](int32_t handle) {
        PatchParameter_base* shape = ShapeParameter();
        // The handle test drops changes of other parameters. writing_ is set while SetShapeText
        // stores the text itself; that method rereads and repaints once when it is done.
        if (writing_ || shape == nullptr || shape->GetHandle() != handle) return;
        ReadPoints();
        Repaint();
    });
    ReadPoints();
    Repaint();
}

IPlug* Ctl_WaveShape::ShapePlug() const {
    return FindPlugByName(ug_wave_shaper::kShapePin);
}

// Null when the plug is missing, is no parameter, or there is no patch manager; callers then fall
// back on the plug. The const_casts are there because the lookups take a non-const object.
PatchParameter_base* Ctl_WaveShape::ShapeParameter() const {
    IPlug* plug = ShapePlug();
    CPatchManager* manager = plug != nullptr ? const_cast<Ctl_WaveShape*>(this)->GetPatchManager() : nullptr;
    if (manager == nullptr || !plug->IsParameter()) return nullptr;
    return manager->FindParameter(const_cast<Ctl_WaveShape*>(this), plug->GetParameterId());
}

// Without a plug the answer is an empty text, which ReadPoints takes as no points given, so the
// points stay as they are.
std::u16string Ctl_WaveShape::GetShapeText() const {
    // The curve is stored per program in the module's patch parameter; the plug's own value
    // stands in while the module has none (outside a container).
    if (PatchParameter_base* parameter = ShapeParameter()) return parameter->GetValueText();
    IPlug* plug = ShapePlug();
    return plug != nullptr ? plug->GetValueText() : std::u16string();
}

// Stores the text in the plug first, then in the parameter or, without one, straight in the audio
// side's plug. Without a plug nothing is stored or redrawn.
void Ctl_WaveShape::SetShapeText(const std::u16string& text) {
    IPlug* plug = ShapePlug();
    if (plug == nullptr) return;
    plug->SetValue(text);
    if (PatchParameter_base* parameter = ShapeParameter()) {
        // The parameter stores the text for the current program and sends it to the audio
        // side, where the module rebuilds its curve.
        const std::vector<uint8_t> bytes = parameter_field_bytes::bytes_of(text);
        writing_ = true;
        parameter->SetField(FT_VALUE, bytes.data(), static_cast<int32_t>(bytes.size()), 0, -1);
        writing_ = false;
    } else if (GetDspObject() != nullptr) {
        // The plug is an output here and an input of the audio side, so the ordinary
        // forwarding of changed values (inputs only) does not carry it.
        if (UPlug* dsp = plug->GetDspPlug()) dsp->SetValueFromText(text);
    }
    ReadPoints();
    Repaint();
}

void Ctl_WaveShape::ReadPoints() {
    // A formula is not a list of points, and its own brackets would be miscounted below.
    if (!ShapeIsPoints()) return;
    // Points the text does not give keep their values.
    const std::u16string text = GetShapeText();
    const auto parsed = ug_wave_shaper::ParseCurvePoints(text);
    std::u16string_view rest = text;
    int32_t given = 0;
    // Each closing bracket counts as one given point, up to kPoints. With "(-5.0,-5.0)(0.0,2.0)"
    // the count is 2, so only points 0 and 1 are replaced. A bracket with nothing before it ends
    // the count.
    while (!rest.empty() && given < kPoints) {
        const std::size_t close = rest.find(u')');
        if (close == std::u16string_view::npos || close == 0) break;
        rest.remove_prefix(close + 1);
        ++given;
    }
    for (int32_t i = 0; i < given; ++i)
        points_[static_cast<std::size_t>(i)] = parsed[static_cast<std::size_t>(i)];
}

// Points run from 0 to 100 across and down the area, the text from -5 to 5 with up as positive, so
// y is turned over. The point (25, 80) becomes "(-2.5,-3.0)". One decimal in the text is one unit
// of a point, so finer positions are rounded away.
std::u16string Ctl_WaveShape::FormatPoints(const std::array<point, kPoints>& points) {
    std::u16string text;
    for (const point& p : points)
        text += platform::uformat("(%3.1f,%3.1f)", p.x / 10.0 - 5.0, 5.0 - p.y / 10.0);
    return text;
}

bool Ctl_WaveShape::MouseDown(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!ShapeIsPoints()) return false;
    // Searched from the last point down, so where two boxes overlap the higher index is taken. The
    // box is half open: in an area 200 wide, a point at x = 50 is centred on pixel 100 and answers
    // to pixels 97 to 102.
    for (int32_t i = kPoints - 1; i >= 0; --i) {
        const point& p = points_[static_cast<std::size_t>(i)];
        const int32_t cx = static_cast<int32_t>(p.x * static_cast<float>(width) * 0.01f);
        const int32_t cy = static_cast<int32_t>(p.y * static_cast<float>(height) * 0.01f);
        if (x >= cx - 3 && x < cx + 3 && y >= cy - 3 && y < cy + 3) {
            dragged_ = i;
            // MouseMove works with differences from the previous position, so the start must be
            // noted here.
            mouse_x_ = x;
            mouse_y_ = y;
            return true;
        }
    }
    return false;
}

void Ctl_WaveShape::MouseMove(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Moves without a drag are ignored, and an empty area would make the divisions below divide by
    // zero.
    if (dragged_ < 0 || width <= 0 || height <= 0) return;
    const auto i = static_cast<std::size_t>(dragged_);
    float lower = 0.0f;
    float upper = 100.0f;
    // A point stays at least one unit from its neighbours, which keeps the curve in rising x
    // order: between neighbours at 20 and 40 it can move from 21 to 39.
    if (i > 0) lower = points_[i - 1].x + 1.0f;
    if (i + 1 < points_.size()) upper = points_[i + 1].x - 1.0f;
    // The end points move only up and down. The first has both limits at 0, the last both at 100,
    // so these two lines must come after the neighbour limits.
    if (i == 0) upper = 0.0f;
    if (i + 1 == points_.size()) lower = 100.0f;
    point& p = points_[i];
    p.x += static_cast<float>(x - mouse_x_) / (static_cast<float>(width) * 0.02f);
    p.y += static_cast<float>(y - mouse_y_) / (static_cast<float>(height) * 0.02f);
    // Neighbours less than two units apart give a lower limit above the upper one, which
    // std::clamp does not allow. With separate tests the upper limit is applied last and wins.
    if (p.x < lower) p.x = lower;
    if (p.x > upper) p.x = upper;
    p.y = std::clamp(p.y, 0.0f, 100.0f);
    mouse_x_ = x;
    mouse_y_ = y;
    SetShapeText(FormatPoints(points_));
}

// The curve was already stored by the last move; the repaint takes away the position readout that
// Paint shows during a drag.
void Ctl_WaveShape::MouseUp() {
    if (dragged_ < 0) return;
    dragged_ = -1;
    Repaint();
}

float Ctl_WaveShape2::CurveAt(double volts_in) const {
    return EvaluateFormulaAt(GetShapeText(), volts_in);
}

// ---- Panel ----

void Ctl_WaveShape::PaintGrid(platform::gfx::Canvas& dc, CVisualOb* area, int32_t W, int32_t H, float s) {
    // The area's background: the "tty" font's, as on the analyser.
    {
        tty_font_scope background(area, dc);
        // A transparent skin font gets no fill, and a negative background colour falls back to
        // black.
        if ((background.Info().flags & SkinFontInfo::kTransparent) == 0)
            dc.FillSolidRect(RECT{0, 0, W, H},
                             background.Info().background >= 0
                                 ? static_cast<platform::gfx::COLORREF>(background.Info().background)
                                 : platform::gfx::RGB(0, 0, 0));
    }
    using namespace platform::gfx;
    const int32_t hw = W / 2;
    const int32_t hh = H / 2;
    // rx and ry are the pixels that stand for 5 on each axis. With W = 200 and s = 0.95, rx is 95,
    // so 5 lands at pixel 195 and leaves a margin; with s = 1 it lands on the edge.
    const float rx = static_cast<float>(W) * s / 2.0f;
    const float ry = static_cast<float>(H) * s / 2.0f;
    const Pen old_pen = dc.SelectPen(Pen{PS_SOLID, 1, RGB(0, 100, 0)});
    dc.MoveTo(0, hh);
    dc.LineTo(W, hh);
    dc.MoveTo(hw, 0);
    dc.LineTo(hw, H);
    // The diagonal is the curve whose output equals its input. It holds for any s, since both axes
    // are scaled alike.
    dc.MoveTo(0, H);
    dc.LineTo(W, 0);
    // i counts halves, so a step of 2 puts a tick at every whole value. Of these only -10, 0 and
    // 10 divide by 5, giving longer ticks at -5, 0 and 5.
    for (int32_t i = -10; i <= 10; i += 2) {
        const int32_t t = i % 5 == 0 ? 4 : 2;
        const auto y = static_cast<int32_t>(static_cast<float>(hh) + static_cast<float>(i) * ry / 10.0f);
        dc.MoveTo(hw - t, y);
        dc.LineTo(hw + t, y);
        const auto x = static_cast<int32_t>(static_cast<float>(hw) + static_cast<float>(i) * rx / 10.0f);
        dc.MoveTo(x, hh + t);
        dc.LineTo(x, hh - t);
    }
    tty_font_scope font(area, dc);
    for (int32_t v : {-5, -3, 1, 3, 5}) {
        const auto y = static_cast<int32_t>(static_cast<float>(hh - font.CharHeight() / 2) -
                                            static_cast<float>(v) * ry / 5.0f);
        // The labels at the ends of the axis stay whole inside the area.
        const int32_t shown_y = std::max(0, std::min(y, H - font.CharHeight()));
        dc.TextOut(hw + 4, shown_y, platform::uformat("%2.0f", static_cast<double>(v)));
    }
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    for (int32_t v : {-4, -2, 0, 2, 4}) {
        const auto x = static_cast<int32_t>(static_cast<float>(hw) + static_cast<float>(v) * rx / 5.0f);
        dc.TextOut(x, hh + 4, platform::uformat("%2.0f", static_cast<double>(v)));
    }
    dc.SelectPen(old_pen);
}

void Ctl_WaveShape::Paint(platform::gfx::Canvas& dc, CVisualOb* area, int32_t W, int32_t H) {
    using namespace platform::gfx;
    if (W <= 0 || H <= 0) return;
    PaintGrid(dc, area, W, H, 1.0f);
    const Pen old_pen = dc.SelectPen(Pen{PS_SOLID, 1, RGB(0, 255, 0)});
    POINT line[kPoints];
    for (int32_t i = 0; i < kPoints; ++i) {
        const point& p = points_[static_cast<std::size_t>(kPoints - 1 - i)];
        line[i] = POINT{static_cast<int32_t>(p.x * static_cast<float>(W) * 0.01f),
                        static_cast<int32_t>(p.y * static_cast<float>(H) * 0.01f)};
    }
    dc.Polyline(line);
    for (const POINT& c : line) {
        // The fifth corner repeats the first to close the box. The 3 pixel reach is the one
        // MouseDown tests, so change both together.
        const POINT box[] = {{c.x - 3, c.y - 3},
                             {c.x + 3, c.y - 3},
                             {c.x + 3, c.y + 3},
                             {c.x - 3, c.y + 3},
                             {c.x - 3, c.y - 3}};
        dc.Polyline(box);
    }
    // The dragged point's position in the text's units: x = 62 and y = 30 show as 1.2 and 2.0.
    if (dragged_ >= 0) {
        const point& p = points_[static_cast<std::size_t>(dragged_)];
        tty_font_scope font(area, dc);
        dc.TextOut(
            0, 0,
            platform::uformat("%3.1f,%3.1f", std::trunc(p.x) / 10.0 - 5.0, 5.0 - std::trunc(p.y) / 10.0));
    }
    dc.SelectPen(old_pen);
}

void Ctl_WaveShape2::Paint(platform::gfx::Canvas& dc, CVisualOb* area, int32_t W, int32_t H) {
    using namespace platform::gfx;
    if (W <= 0 || H <= 0) return;
    PaintGrid(dc, area, W, H, 0.95f);
    const Pen old_pen = dc.SelectPen(Pen{PS_SOLID, 1, RGB(0, 255, 0)});
    const std::u16string formula = GetShapeText();
    const float ry = static_cast<float>(H) * 0.95f / 2.0f;
    std::vector<POINT> curve(static_cast<std::size_t>(W));
    for (int32_t i = 0; i < W; ++i) {
        // The 0.95 must match the scale given to PaintGrid, or the curve leaves its axes. With W =
        // 200, column 100 gives 0 and column 195 gives 5; the columns outside that range show the
        // curve a little beyond 5.
        const double v_in = (i - W / 2) * 10.0 / (W * 0.95);
        float v_out = EvaluateFormulaAt(formula, v_in);
        // Converting a value that is not finite, or too large for an int32_t, is undefined. The
        // first is drawn as 0, and the limit of a million keeps the pixel in range: about 19
        // million for H = 200.
        if (!std::isfinite(v_out)) v_out = 0.0f;
        v_out = std::clamp(v_out, -1e6f, 1e6f);
        curve[static_cast<std::size_t>(i)] =
            POINT{i, static_cast<int32_t>(static_cast<float>(H) / 2.0f - v_out * 0.2f * ry + 0.5f)};
    }
    dc.Polyline(curve);
    dc.SelectPen(old_pen);
}

// Stacks the drawing area above a text field attached to formula_, so an edit arrives in
// OnVariableChanged. Only the drawing area is returned.
CVisualOb* Ctl_WaveShape2::CreatePanelWidgets(CVisualOb* parent) {
    parent->SetFlag(VF_KEEP_WIDTH | VF_KEEP_HEIGHT, true);
    auto* group = new CGroupStack;
    group->SetGaps(0, 0);
    group->SetFlag(VF_CENTRE_IN_COLUMN | VF_STRETCH_COLUMN | VF_OWNED | VF_STRETCH_ROW | VF_PARENT_TOOLTIP,
                   true);
    parent->AddOwnedChild(group);
    CVisualOb* area = CreateDrawArea(group);
    auto* field = new CMyTextLabel3;
    field->Text().Attach(&formula_);
    group->AddOwnedChild(field);
    return area;
}

void Ctl_WaveShape2::OnVariableChanged(generic_variable* variable) {
    // An edit in the text field.
    if (variable == &formula_) {
        // Nothing is written when the field already holds the stored text, so setting the field
        // from the curve does not store the curve again.
        if (formula_.GetValue() != GetShapeText()) SetShapeText(formula_.GetValue());
        return;
    }
    Ctl_WaveShape::OnVariableChanged(variable);
}

void Ctl_WaveShape::OnDrawAreaLButtonDown(CVisualOb* area, std::uint32_t, int x, int y) {
    const SIZE s = AreaSize(area);
    // The mouse is captured only when a point was hit, so that a drag goes on when the pointer
    // leaves the area.
    if (MouseDown(x, y, s.cx, s.cy)) area->SetCapture();
}

void Ctl_WaveShape::OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t, int, int) {
    // The capture is released only if this area holds it. MouseUp does nothing without a drag, so
    // it can be called either way.
    if (area->GetCapturedVisual() == area) area->ReleaseMouse();
    MouseUp();
}

void Ctl_WaveShape::OnDrawAreaMouseMove(CVisualOb* area, std::uint32_t, int x, int y) {
    const SIZE s = AreaSize(area);
    MouseMove(x, y, s.cx, s.cy);
}

void Ctl_WaveShape::PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) {
    // The same measure the mouse handlers use, so the boxes are drawn where MouseDown looks for
    // them.
    const SIZE s = AreaSize(area);
    Paint(dc, area, s.cx, s.cy);
}
