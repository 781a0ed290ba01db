/*
 * Edits an envelope as a list of breakpoints drawn in a panel, stores it as text for the current
 * program, and hands the voices a segment table made from it. Text is the stored form:
 * NotifyValueChanged reads it and RebuildFromText parses it into points_ and sustain_index_.
 * Mouse, key and menu edits change points_ directly, and WriteText then turns them back into text,
 * which is parsed again. During a drag only the segment table is sent, and the text follows at
 * mouse up. span_ is the time that fits in the area's width and offset_ the time the view is
 * shifted by; painting, hit testing and dragging must use the same mapping.
 */
#include "modulepanels/Ctl_Env_Edit.h"

#include <algorithm>
#include <cmath>

#include "document/CContainer.h"
#include "document/module_panel_rect.h"
#include "engine/ug_base.h"
#include "modulepanels/tty_font_scope.h"
#include "modules/signal/ug_envelope_ms.h"
#include "panel/CPaintObject.h"
#include "panel/CVisualOb.h"
#include "panel/IContextMenuBuilder.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"
#include "params/parameter_field_bytes.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/Canvas.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"

TL_IMPLEMENT_SERIAL(Ctl_Env_Edit, CControl, 1, false)

namespace {

// Number of text slots in shapes_, which hold the shapes while there is no shape parameter.
// ProgramText clamps its index to this range.
constexpr int32_t kPrograms = 128;

// The test comes after the narrowing, so a double too large for a float also reads as 0, as do
// infinities and NaN. This keeps parsed points finite for the drawing and rate arithmetic.
float FiniteOrZero(double v) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

// Makes no points: they appear when Serialize loads or AttachToDocument runs, both of which parse
// a shape.
Ctl_Env_Edit::Ctl_Env_Edit()
    : self_drawing_panel(static_cast<CDocOb*>(this), this, true), shapes_(kPrograms) {
    SetDatatype(kDatatypeText);
}

// Unlike the default constructor, this one ends by reading a shape, so a newly created panel has
// points before it is attached.
Ctl_Env_Edit::Ctl_Env_Edit(Module_Info* type)
    : CControl(type), self_drawing_panel(static_cast<CDocOb*>(this), this, true), shapes_(kPrograms) {
    SetDatatype(kDatatypeText);
    NotifyValueChanged(false);
}

// Storing ends after the rectangle. Loading goes on to parse the current program's slot, filled
// with the default shape if empty, so points_ is usable before AttachToDocument reads the
// parameter.
void Ctl_Env_Edit::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    // The shapes are the "shape" parameter's values, which the container's patch record
    // keeps; the record itself holds the panel rectangle only.
    SerializePanelViewRect(ar, *this, 111000);
    if (ar.IsStoring()) return;
    std::u16string& text = ProgramText();
    if (text.empty()) text = kDefaultShape;
    RebuildFromText(text);
}

// The fallback store, one string per program, used while ShapeParameter returns null. The program
// number is clamped, so -1 gives slot 0 and 200 gives slot 127. The result is a reference into
// shapes_, and callers write through it.
std::u16string& Ctl_Env_Edit::ProgramText() {
    const int32_t program = GetCurrentPatch();
    return shapes_[static_cast<std::size_t>(std::clamp(program, 0, kPrograms - 1))];
}

// Looked up on each call and not kept, so the answer follows the patch manager. It can be null,
// and callers must test it: that is what chooses between the parameter and ProgramText.
PatchParameter_base* Ctl_Env_Edit::ShapeParameter() {
    CPatchManager* manager = GetPatchManager();
    return manager != nullptr ? manager->FindParameter(this, kShapeParameterId) : nullptr;
}

// Joins the panel to its two sources of change, the parent container's program and the shape
// parameter, then reads the current shape once, since neither watch reports what was set before it
// began.
void Ctl_Env_Edit::AttachToDocument(bool loading) {
    CControl::AttachToDocument(loading);
    program_watch_.owner = this;
    if (CContainer* parent = GetParentAsContainer()) {
        // Looks for the parent among the notifiers already watched, so that attaching a second
        // time does not register program_watch_ twice and rebuild the shape twice per program
        // change.
        bool watching = false;
        for (Notifier* n : program_watch_.GetNotifiers()) watching = watching || n == parent;
        if (!watching) static_cast<CDocOb*>(parent)->AddClient(&program_watch_);
    }
    // The shape stored for the current program may change behind the panel's back (a state
    // chunk the host loads, a patch-memory module, the host's automation): the points and the
    // voices' table follow it, so that neither plays nor draws, nor a later drag writes back,
    // an old shape.
    shape_watch_.Watch(GetPatchManager(), [this](int32_t handle) {
        // Changes of other parameters are ignored by handle. While writing_ is set the change is
        // this panel's own, and SetValueFromText refreshes the points itself after the write.
        PatchParameter_base* shape = ShapeParameter();
        if (!writing_ && shape != nullptr && shape->GetHandle() == handle) NotifyValueChanged(false);
    });
    NotifyValueChanged(false);
}

// A program change in the parent selects another text, so the points are read again from the new
// program's shape.
void Ctl_Env_Edit::program_watch::OnNotify(Notifier*, int32_t code, int32_t) {
    if (code == doc_notify::program_changed && owner != nullptr) owner->NotifyValueChanged(false);
}

// The first argument is ignored: the text goes to the current program. Whichever store takes it,
// the closing NotifyValueChanged reads it back, so points_ reflects what was stored and not what
// was passed in.
void Ctl_Env_Edit::SetValueFromText(int32_t, const std::u16string& text) {
    if (PatchParameter_base* parameter = ShapeParameter()) {
        // The current program's text, kept by the project.
        const std::vector<uint8_t> bytes = parameter_field_bytes::bytes_of(text);
        // Holds off the shape_watch_ callback during SetField. Without it a report of this write
        // would rebuild the points here and again at the end of the method.
        writing_ = true;
        parameter->SetField(FT_VALUE, bytes.data(), static_cast<int32_t>(bytes.size()), 0, -1);
        writing_ = false;
    } else {
        ProgramText() = text;
    }
    NotifyValueChanged(false);
}

// Reads the same store that SetValueFromText writes, the parameter if there is one and the
// program's slot otherwise. The index argument is ignored.
void Ctl_Env_Edit::GetValueText(std::u16string& out, int32_t) {
    if (PatchParameter_base* parameter = ShapeParameter()) {
        out = parameter->GetValueText();
        return;
    }
    out = ProgramText();
}

// Reloads the points from the stored text and tells listeners. The points are rebuilt before
// either notification goes out, so a listener that redraws at once sees the new shape.
void Ctl_Env_Edit::NotifyValueChanged(bool flag) {
    std::u16string text;
    GetValueText(text, -1);
    // An empty program takes the default shape, and keeps it.
    if (text.empty()) {
        text = kDefaultShape;
        // With a parameter present the default shape is used for the points but is not written to
        // the parameter here.
        if (ShapeParameter() == nullptr) ProgramText() = text;
    }
    RebuildFromText(text);
    CControl::NotifyValueChanged(flag);
    CDocOb::Notify(doc_notify::program_changed, 0);
}

// Replaces the points and the sustain index together, as the index is meaningful only for the list
// it was parsed with. Empty text leaves both as they are.
void Ctl_Env_Edit::RebuildFromText(const std::u16string& text) {
    if (text.empty()) return;
    // The point at the selected index stays selected (the first when none was).
    const int32_t noted = selected_ < 0 ? 0 : selected_;
    points_ = ParseShape(text, &sustain_index_);
    // Selection is kept by index, not by position in time. With point 4 selected, a new shape of
    // three points leaves nothing selected (-1), and the next rebuild then selects point 0.
    selected_ = noted < static_cast<int32_t>(points_.size()) ? noted : -1;
    // A changed shape reaches a running module at once.
    if (GetDspObject() != nullptr) SendSegmentTable();
}

// Reads pairs of time and level until the text ends, a pair has no ")", or kMaxBreakpoints is
// reached; points read so far are kept. "(1,0.5)S(2,0)" gives the points (1, 0.5) and (2, 0) with
// sustain index 1. Without a mark the index is -1.
std::vector<env_breakpoint> Ctl_Env_Edit::ParseShape(std::u16string_view text, int32_t* sustain_index) {
    std::vector<env_breakpoint> points;
    int32_t sustain = -1;
    while (!text.empty() && points.size() < kMaxBreakpoints) {
        // "S" in front of a pair marks that point as the sustain point.
        const bool sustain_mark = text.front() == u'S';
        const std::size_t close = text.find(u')');
        if (close == std::u16string_view::npos || close == 0) break;
        // The pair is what lies between "(" and ")"; a missing "(" or "," leaves an empty
        // number, which reads as 0.
        const std::size_t open = text.find(u'(');
        // A "(" found beyond the ")" belongs to the next pair. In "1,2)(3,4)" the first ")" is at
        // 3 and the "(" at 4, so the first pair starts at 0 and reads "1,2".
        const std::size_t from = open != std::u16string_view::npos && open < close ? open + 1 : 0;
        const std::u16string_view pair = text.substr(from, close - from);
        const std::size_t comma = pair.find(u',');
        const std::u16string_view time = comma != std::u16string_view::npos ? pair.substr(0, comma) : pair;
        const std::u16string_view level =
            comma != std::u16string_view::npos ? pair.substr(comma + 1) : std::u16string_view();
        points.push_back(
            {FiniteOrZero(platform::parse_double(time)), FiniteOrZero(platform::parse_double(level))});
        text.remove_prefix(close + 1);
        // Set after the push, so the index is that of the point just added. If several points are
        // marked, the last one wins.
        if (sustain_mark) sustain = static_cast<int32_t>(points.size()) - 1;
    }
    if (sustain_index != nullptr) *sustain_index = sustain;
    return points;
}

// Turns absolute points into one record per point: the level to reach and the speed of getting
// there, measured from the point before, or from time 0 and level 0 for the first. Points (1, 0.5)
// and (3, 0) give rates 0.5 / 1 = 0.5 and 0.5 / 2 = 0.25. The rate has no sign; the direction
// follows from the levels.
std::vector<env_segment> Ctl_Env_Edit::BuildSegments(const std::vector<env_breakpoint>& points,
                                                     int32_t sustain_index) {
    std::vector<env_segment> records;
    records.reserve(points.size());
    float previous_time = 0.0f;
    float previous_level = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const env_breakpoint& p = points[i];
        // Two points at the same time would divide by zero. The floor gives a steep but finite
        // rate instead: a level step of 1 becomes about 10000.
        const float dt = std::max(std::fabs(p.time - previous_time), 0.0001f);
        env_segment s;
        s.level = p.level;
        s.rate = std::fabs(p.level - previous_level) / dt;
        // The end test comes first, so a sustain mark on the last point has no effect in the
        // table: its record is kEnd.
        if (i + 1 == points.size())
            s.type = env_segment_table::kEnd;
        else if (static_cast<int32_t>(i) == sustain_index)
            s.type = env_segment_table::kSustain;
        records.push_back(s);
        previous_time = p.time;
        previous_level = p.level;
    }
    return records;
}

// Publishes a complete new table from the current points. It does not touch the stored text, which
// is why a drag can call it on each mouse move.
void Ctl_Env_Edit::SendSegmentTable() {
    ++tables_sent_;
    holder_.Publish(BuildSegments(points_, sustain_index_));
    // Only after the table is complete and published.
    PostToDspClones(ug_envelope_ms::kTableChanged, 0);
}

// RebuildFromText skips sending while there is no DSP object, so the current table is sent here.
// The envelope gets its holder first, so that it has somewhere to read the table from when the
// message arrives.
ug_base* Ctl_Env_Edit::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    if (auto* envelope = dynamic_cast<ug_envelope_ms*>(dsp)) {
        envelope->SetTableHolder(&holder_);
        SendSegmentTable();
    }
    return dsp;
}

// ---- Panel ----

void Ctl_Env_Edit::Repaint() {
    // Notifies without reading the text again. During a drag the stored text is still the old
    // shape, and NotifyValueChanged would put the old points back.
    CDocOb::Notify(doc_notify::program_changed, 0);
}

// The inverse of ParseShape, for example "(1.000000,0.500000)S(2.000000,0.000000)".
// SetValueFromText parses the result again, so points_ ends up rounded to six decimals, as stored,
// and a running module gets a new table.
void Ctl_Env_Edit::WriteText() {
    std::u16string text;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        if (static_cast<int32_t>(i) == sustain_index_) text += u'S';
        text += platform::uformat("(%f,%f)", static_cast<double>(points_[i].time),
                                  static_cast<double>(points_[i].level));
    }
    SetValueFromText(GetCurrentPatch(), text);
}

// Returns the first point whose 7 by 7 pixel box holds the position, or -1; where boxes overlap,
// the lower index wins. With width 200, height 100, span 10 and offset 0, a point at time 5, level
// 0.5 is hit for x from 97 to 103 and y from 22 to 28.
int32_t Ctl_Env_Edit::HitTest(int32_t x, int32_t y, int32_t width, int32_t height) const {
    if (width <= 0 || height <= 0) return -1;
    const float w = static_cast<float>(width);
    const float half = static_cast<float>(height) / 2.0f;
    // The mouse position is moved back by the view's offset once, so the loop can compare it with
    // unshifted point positions.
    const float shifted = static_cast<float>(x) - offset_ * w / span_;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const int32_t left = static_cast<int32_t>(w * points_[i].time / span_ - 3.0f);
        const int32_t top = static_cast<int32_t>(half - points_[i].level * half - 3.0f);
        if (shifted >= static_cast<float>(left) && shifted < static_cast<float>(left + 7) && y >= top &&
            y < top + 7)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Moves the selected point by a time and a level difference. dl counts downwards like mouse y, so
// 0.25 takes level 0.5 to 0.25. The time stays between the neighbours' times, or 0 and 999 at the
// ends, so a move cannot change the order of the points.
void Ctl_Env_Edit::MoveSelected(float dt, float dl) {
    if (selected_ < 0 || selected_ >= static_cast<int32_t>(points_.size())) return;
    const auto i = static_cast<std::size_t>(selected_);
    env_breakpoint& p = points_[i];
    // The last point always returns to 0.
    p.level = i + 1 == points_.size() ? 0.0f : std::clamp(p.level - dl, -1.0f, 1.0f);
    const float next = i + 1 < points_.size() ? points_[i + 1].time : 999.0f;
    const float previous = i > 0 ? points_[i - 1].time : 0.0f;
    float t = p.time + dt;
    if (!std::isfinite(t)) t = p.time;
    p.time = std::max(std::min(t, next), previous);
}

// Starts one of three gestures: a point drag, a zoom, or panning when neither is hit. Points are
// tested first, so a point lying under a zoom button is still grabbed.
void Ctl_Env_Edit::MouseDown(int32_t x, int32_t y, int32_t width, int32_t height) {
    action_ = kNone;
    last_x_ = x;
    last_y_ = y;
    dragging_ = false;
    area_width_ = width;
    const int32_t hit = HitTest(x, y, width, height);
    if (hit >= 0) {
        dragging_ = true;
        if (hit != selected_) {
            selected_ = hit;
            Repaint();
        }
        // The time covered by 5 pixels, used by OnIdle as its step while the point is held at an
        // edge. With span 10 and width 200 it is 0.25.
        move_step_ = span_ * 5.0f / static_cast<float>(std::max(width, 1));
        return;
    }
    if (y <= 11 && x > width - 24) {
        // With width 200, x from 189 zooms out and x from 177 to 188 zooms in. The first step
        // happens here; OnIdle repeats it until MouseUp clears action_.
        if (x > width - 12) {
            span_ *= 1.1f;
            action_ = kZoomOut;
        } else {
            span_ /= 1.1f;
            action_ = kZoomIn;
        }
        Repaint();
        RegisterForIdle();
    }
}

// Moves count only while the area has captured the mouse, so hovering neither drags nor pans.
void Ctl_Env_Edit::MouseMove(int32_t x, int32_t y, int32_t width, int32_t height, bool captured) {
    if (!captured || width <= 0 || height <= 0) return;
    area_width_ = width;
    const float w = static_cast<float>(width);
    if (dragging_) {
        // Edge scrolling starts on crossing into the margin, which is why last_x_ is tested too.
        // With width 200 that is x below 10 on the left or above 190 on the right. Moves inside
        // the margin leave action_ alone; returning to 11 to 190 stops it.
        if (x < 10 && last_x_ > 9) {
            action_ = kMoveLeft;
            RegisterForIdle();
        } else if (x > width - 10 && last_x_ < width - 9) {
            action_ = kMoveRight;
            RegisterForIdle();
        } else if (x > 10 && x < width - 9) {
            action_ = kNone;
        }
        if (selected_ >= 0 && selected_ < static_cast<int32_t>(points_.size())) {
            // Time is absolute and level relative: the point's time goes to the one under the
            // mouse, while its level changes by the distance moved since the last event. Half the
            // height is one unit of level, so 10 pixels in a height of 100 are 0.2.
            const float dt = (span_ * static_cast<float>(x) / w - offset_) -
                             points_[static_cast<std::size_t>(selected_)].time;
            const float dl = static_cast<float>(y - last_y_) / (static_cast<float>(height) / 2.0f);
            MoveSelected(dt, dl);
        }
        Repaint();
        last_x_ = x;
        last_y_ = y;
        // Lets running voices follow the drag; the text is written once, in MouseUp.
        SendSegmentTable();
        return;
    }
    // Panning: the time axis never moves further right than 10 pixels' worth.
    offset_ -= span_ * static_cast<float>(last_x_ - x) / w;
    // With span 10 and width 200 the limit is 0.5. There is no limit the other way, so the view
    // can be panned to later times freely.
    offset_ = std::min(offset_, span_ * 10.0f / w);
    Repaint();
    last_x_ = x;
    last_y_ = y;
}

// Ends the gesture. A zoom or a pan changes only the view and returns early; a press on a point
// writes the text even if the mouse did not move.
void Ctl_Env_Edit::MouseUp() {
    UnregisterFromIdle();
    action_ = kNone;
    if (!dragging_) return;
    dragging_ = false;
    Repaint();
    WriteText();
}

// Repeats the current zoom or edge scroll while the mouse is held still. It returns false once
// action_ is kNone, as when a drag has left the edge margin.
bool Ctl_Env_Edit::OnIdle() {
    if (action_ == kNone) return false;
    float moved = 0.0f;
    switch (action_) {
        case kZoomOut:
            span_ *= 1.1f;
            // For a zoom, moved only signals that a repaint is due; for an edge scroll it is the
            // real change in time.
            moved = 1.0f;
            break;
        case kZoomIn:
            span_ /= 1.1f;
            moved = 1.0f;
            break;
        case kMoveLeft:
        case kMoveRight:
            if (selected_ >= 0 && selected_ < static_cast<int32_t>(points_.size())) {
                const auto i = static_cast<std::size_t>(selected_);
                env_breakpoint& p = points_[i];
                const float before = p.time;
                if (action_ == kMoveLeft) {
                    const float previous = i > 0 ? points_[i - 1].time : 0.0f;
                    p.time = std::max(p.time - move_step_, previous);
                } else {
                    const float next = i + 1 < points_.size() ? points_[i + 1].time : 999.0f;
                    p.time = std::min(p.time + move_step_, next);
                }
                // Measured after the clamp, so the view stops when the point meets its neighbour.
                // Otherwise, from time 5 with a step of 0.25 to the left, moved is -0.25 and
                // offset_ grows by 0.25; offset plus time, and so the place on screen, is
                // unchanged.
                moved = p.time - before;
                // The view scrolls with the point, which stays at the edge.
                offset_ -= moved;
            }
            break;
        default:
            break;
    }
    if (moved != 0.0f) Repaint();
    return true;
}

// Works on the selected point and does nothing when there is none. Auto-repeat is ignored, so one
// press makes one step and writes the text once.
void Ctl_Env_Edit::KeyDown(uint32_t key, uint32_t previous_state, bool shift_or_ctrl, int32_t width,
                           int32_t height) {
    using namespace platform::window;
    if ((previous_state & KF_REPEAT) != 0) return;
    const auto count = static_cast<int32_t>(points_.size());
    if (selected_ < 0 || selected_ >= count || width <= 0 || height <= 0) return;
    switch (key) {
        case VK_TAB: {
            // Stops at the first and last points and does not wrap round. Only the selection
            // changes, so nothing is written.
            const int32_t next = selected_ + (shift_or_ctrl ? -1 : 1);
            if (next < 0 || next >= count) return;
            selected_ = next;
            Repaint();
            return;
        }
        case VK_LEFT:
            // One pixel's worth of time, so the step gets finer as the view is zoomed in: with
            // span 10 and width 200 it is 0.05.
            MoveSelected(-span_ / static_cast<float>(width), 0.0f);
            break;
        case VK_RIGHT:
            MoveSelected(span_ / static_cast<float>(width), 0.0f);
            break;
        case VK_UP:
            // One pixel of height. It is negative because MoveSelected subtracts it: with height
            // 100 the level rises by 0.02.
            MoveSelected(0.0f, -1.0f / (static_cast<float>(height) / 2.0f));
            break;
        case VK_DOWN:
            MoveSelected(0.0f, 1.0f / (static_cast<float>(height) / 2.0f));
            break;
        default:
            return;
    }
    // A nudge is an edit like a drag: the program keeps it, and storing the text hands the
    // voices the new table.
    WriteText();
    Repaint();
}

// Also selects the point under the mouse, since OnMenuCommand acts on selected_ and not on a
// position. Away from a point the list is empty and the selection stays.
std::vector<Ctl_Env_Edit::menu_entry> Ctl_Env_Edit::MenuEntries(int32_t x, int32_t y, int32_t width,
                                                                int32_t height) {
    std::vector<menu_entry> entries;
    const int32_t hit = HitTest(x, y, width, height);
    if (hit < 0) return entries;
    selected_ = hit;
    if (hit + 1 < static_cast<int32_t>(points_.size()))
        entries.push_back({kDeleteSegment, u"Del Segment", false});
    entries.push_back({kInsertSegment, u"Ins Segment", false});
    entries.push_back({kSustainSegment, u"Sustain Seg", hit == sustain_index_});
    return entries;
}

// Changes the point list or the sustain mark at the selected point. A command that cannot apply
// returns before anything is sent or stored.
void Ctl_Env_Edit::OnMenuCommand(int32_t x, int32_t command_id) {
    const auto count = static_cast<int32_t>(points_.size());
    const bool has_selection = selected_ >= 0 && selected_ < count;
    switch (command_id) {
        case kDeleteSegment:
            // The last point is never deleted (its menu has no such entry).
            if (!has_selection || selected_ + 1 >= count) return;
            points_.erase(points_.begin() + selected_);
            // Keeps the mark on the same point as the indices close up: with sustain at 3,
            // deleting point 1 makes it 2. Deleting the marked point removes the mark.
            if (sustain_index_ == selected_)
                sustain_index_ = -1;
            else if (sustain_index_ > selected_)
                --sustain_index_;
            // The point that took its place is selected.
            break;
        case kInsertSegment: {
            if (!has_selection) return;
            if (count >= static_cast<int32_t>(kMaxBreakpoints)) return;
            const env_breakpoint& p = points_[static_cast<std::size_t>(selected_)];
            // The new point goes halfway between the selected one and the one before it. With (1,
            // 0.5) followed by the selected (3, 0), it is (2, 0.25).
            const env_breakpoint previous =
                selected_ > 0 ? points_[static_cast<std::size_t>(selected_ - 1)] : env_breakpoint{};
            // The midpoint is worked out before insert moves the elements. After the call the
            // reference p must not be used, as the vector may have reallocated.
            points_.insert(points_.begin() + selected_, env_breakpoint{(p.time + previous.time) / 2.0f,
                                                                       (p.level + previous.level) / 2.0f});
            // The selected point itself moves up by one, so equality counts too. Raising selected_
            // as well keeps the same point selected.
            if (sustain_index_ >= selected_) ++sustain_index_;
            ++selected_;
            break;
        }
        case kSustainSegment:
            if (!has_selection) return;
            // Choosing the entry on the point that is already marked clears the mark.
            sustain_index_ = sustain_index_ == selected_ ? -1 : selected_;
            break;
        default:
            CUG::OnMenuCommand(x, command_id);
            return;
    }
    SendSegmentTable();
    // Reparses the points, so the indices above must be right by now: the sustain mark travels in
    // the text, and the selection is kept by index.
    WriteText();
    Repaint();
}

// Draws from back to front: background, level grid, time ticks, envelope, then the zoom buttons,
// which must stay visible over the shape. The pen in use on entry is put back at the end.
void Ctl_Env_Edit::Paint(platform::gfx::Canvas& dc, CVisualOb* area, int32_t W, int32_t H) {
    using namespace platform::gfx;
    if (W <= 0 || H <= 0) return;
    // The area's background: the "tty" font's, as on the analyser.
    {
        tty_font_scope background(area, dc);
        if ((background.Info().flags & SkinFontInfo::kTransparent) == 0)
            dc.FillSolidRect(RECT{0, 0, W, H},
                             background.Info().background >= 0
                                 ? static_cast<platform::gfx::COLORREF>(background.Info().background)
                                 : platform::gfx::RGB(0, 0, 0));
    }
    const int32_t half = H / 2;
    const Pen old_pen = dc.SelectPen(Pen{PS_SOLID, 1, RGB(0, 100, 0)});
    {
        tty_font_scope font(area, dc);
        // The level grid: dim lines, the 0 V line (the time axis) brighter.
        const Pen dim{PS_SOLID, 1, RGB(0, 60, 0)};
        const Pen axis{PS_SOLID, 1, RGB(0, 100, 0)};
        for (const level_label& l : LevelGrid(H, font.CharHeight())) {
            dc.SelectPen(l.volts == 0 ? axis : dim);
            dc.MoveTo(0, l.line_y);
            dc.LineTo(W, l.line_y);
            if (l.text_top < 0) continue;
            // Right-aligned at the right edge, where a shape, which starts at the left and
            // ends on the 0 V line, rarely runs; beside the zoom buttons when level with them.
            const std::u16string label = platform::uformat("%2.1f", static_cast<double>(l.volts));
            const int32_t right = l.text_top < kZoomButtonsBottom + 1 ? W - kZoomButtonsWidth - 4 : W - 3;
            dc.TextOut(right - dc.GetTextExtent(label).cx, l.text_top, label);
        }
        dc.SelectPen(axis);
        // Pixels per unit of time. Above 400 the ticks go from 0.1 to 0.01 apart and the labels
        // get a second decimal to tell them apart.
        const float p = static_cast<float>(W) / span_;
        const bool fine = p > 400.0f;
        const float step = fine ? 0.01f : 0.1f;
        const char* format = fine ? "%2.2f" : "%2.1f";
        const bool time_labels = half + kTimeLabelGap + font.CharHeight() <= H;
        // Picks how many ticks lie between labels, a multiple of 5 that puts them roughly 50
        // pixels apart. With width 200 and span 10, ticks are 2 pixels apart: 50 / 2 = 25, (25 +
        // 3) / 5 = 5, so every 25th tick is labelled. When ticks are already wide apart m is 0 and
        // each one gets a label.
        int32_t m = (static_cast<int32_t>(50.0f / (p * step)) + 3) / 5;
        const int32_t interval = m < 1 ? 1 : 5 * m;
        for (int32_t k = 0; k < 100000; ++k) {
            const float xf = p * (offset_ + static_cast<float>(k) * step);
            // Ticks run from time 0 to the right edge. Written as a negated "less than", the test
            // also ends the loop if xf is not a number.
            if (!(xf < static_cast<float>(W))) break;
            const auto x = static_cast<int32_t>(xf);
            const int32_t h = k % 10 == 0 ? 4 : 2;
            dc.MoveTo(x, half + h);
            dc.LineTo(x, half - h);
            if (k % interval != 0 || x < 0 || !time_labels) continue;
            // Centred under its tick; the first one at the left edge starts at its tick. A
            // label that would not fit whole is left out.
            const std::u16string label =
                platform::uformat(format, static_cast<double>(static_cast<float>(k) * step));
            const SIZE extent = dc.GetTextExtent(label);
            int32_t left = x - extent.cx / 2;
            if (left < 1) left = x + 1;
            if (left + extent.cx < W) dc.TextOut(left, half + kTimeLabelGap, label);
        }
    }
    // The envelope.
    const Pen green{PS_SOLID, 1, RGB(0, 255, 0)};
    const Pen white{PS_SOLID, 1, RGB(255, 255, 255)};
    const float w = static_cast<float>(W);
    const float hh = static_cast<float>(H) / 2.0f;
    dc.SelectPen(green);
    // The line starts at time 0 on the 0 V line, the same starting point BuildSegments uses for
    // the first segment.
    dc.MoveTo(static_cast<int32_t>(offset_ * w / span_), half);
    for (std::size_t i = 0; i < points_.size(); ++i) {
        // The same mapping as in HitTest, written with the offset added to the time: offset -1 and
        // time 5 with span 10 and width 200 give x = 80.
        const auto x = static_cast<int32_t>((offset_ + points_[i].time) * w / span_);
        const auto y = static_cast<int32_t>(hh - points_[i].level * hh);
        dc.LineTo(x, y);
    }
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const auto x = static_cast<int32_t>((offset_ + points_[i].time) * w / span_);
        const auto y = static_cast<int32_t>(hh - points_[i].level * hh);
        dc.SelectPen(static_cast<int32_t>(i) == selected_ ? white : green);
        // Five corners, the last repeating the first to close the box. It reaches 3 pixels each
        // way, matching the area HitTest accepts.
        const POINT box[] = {{x - 3, y - 3}, {x + 3, y - 3}, {x + 3, y + 3}, {x - 3, y + 3}, {x - 3, y - 3}};
        dc.Polyline(box);
        if (static_cast<int32_t>(i) == sustain_index_) {
            // A small "S" drawn with lines, above the point (below it near the top).
            const int32_t top = y < 7 ? y + 8 - 3 : y - 8 - 3;
            const POINT s[] = {{x + 3, top},     {x - 3, top},     {x - 3, top + 3},
                               {x + 3, top + 3}, {x + 3, top + 6}, {x - 3, top + 6}};
            dc.Polyline(s);
        }
        dc.SelectPen(green);
    }
    // The zoom buttons: zoom in on the left half, zoom out on the right.
    const int32_t bx = W - kZoomButtonsWidth - 1;
    const RECT buttons[] = {{bx, 1, bx + 12, kZoomButtonsBottom}, {bx + 12, 1, bx + 24, kZoomButtonsBottom}};
    for (const RECT& r : buttons) {
        dc.FillSolidRect(r, RGB(60, 60, 60));
        dc.FrameRect(r, platform::gfx::Brush::Solid(RGB(140, 140, 140)));
    }
    // The signs on the buttons: a plus centred at bx + 6 and a minus centred at bx + 18.
    dc.SelectPen(Pen{PS_SOLID, 1, RGB(220, 220, 220)});
    dc.MoveTo(bx + 3, 11);
    dc.LineTo(bx + 9, 11);
    dc.MoveTo(bx + 6, 8);
    dc.LineTo(bx + 6, 14);
    dc.MoveTo(bx + 15, 11);
    dc.LineTo(bx + 21, 11);
    dc.SelectPen(old_pen);
}

// Works out the five level lines and where their labels go, without drawing; a text top of -1
// means no label. A point level of 1 lies on the 10 V line.
std::vector<Ctl_Env_Edit::level_label> Ctl_Env_Edit::LevelGrid(int32_t H, int32_t char_height) {
    std::vector<level_label> grid;
    if (H <= 0) return grid;
    const int32_t half = H / 2;
    // Room between two lines a quarter of the area apart for two labels, or for a label and
    // the time labels under the 0 V line.
    const bool halves = H / 4 >= 2 * char_height + kTimeLabelGap + 1;
    const bool ends = H / 2 >= 2 * char_height + kTimeLabelGap + 1;
    for (int32_t v : {10, 5, 0, -5, -10}) {
        // With H = 100 the lines are at 0, 25, 50, 75 and 100; the clamp brings the last to 99,
        // inside the area.
        const int32_t line_y = std::clamp(half - v * H / 20, 0, H - 1);
        const bool labelled = v == 0 ? half >= char_height : (v % 10 == 0 ? ends : halves);
        int32_t top = -1;
        // Labels sit above their line, except the top one, which has no room there and goes below.
        if (labelled) top = v == 10 ? line_y + 2 : std::max(0, line_y - char_height);
        grid.push_back(level_label{v, line_y, top});
    }
    return grid;
}

// ---- hasOwnerDrawn hooks ----

namespace {
SIZE area_size(CVisualOb* area) {
    return self_drawing_panel::AreaSize(area);
}
// Combines the window's key state with the area's own ShiftDown. For an area that is not a Window,
// or has no screen, only ShiftDown counts.
bool shift_or_ctrl_down(CVisualOb* area) {
    using namespace platform::window;
    auto* window = dynamic_cast<Window*>(area);
    const std::uint32_t state =
        window != nullptr && window->GetScreen() != nullptr ? window->GetScreen()->KeyState() : 0;
    return (state & (MK_SHIFT | MK_CONTROL)) != 0 || area->ShiftDown();
}
}  // namespace

void Ctl_Env_Edit::OnDrawAreaLButtonDown(CVisualOb* area, std::uint32_t, int x, int y) {
    const SIZE s = area_size(area);
    // TAB and the arrow keys act on the points from now on: the area takes the keyboard, and
    // keeps it through the press's own focus request (which an area that cannot take the
    // focus hands on to the panel's view).
    area->SetFlag(VF_FOCUSABLE, true);
    area->SetFocus();
    // MouseMove ignores moves without capture, so neither dragging nor panning would work without
    // this.
    area->SetCapture();
    MouseDown(x, y, s.cx, s.cy);
}

void Ctl_Env_Edit::OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t, int, int) {
    // Releases the mouse only if this area holds it; the gesture is ended in either case.
    if (area->GetCapturedVisual() == area) area->ReleaseMouse();
    MouseUp();
}

void Ctl_Env_Edit::OnDrawAreaMouseMove(CVisualOb* area, std::uint32_t, int x, int y) {
    const SIZE s = area_size(area);
    MouseMove(x, y, s.cx, s.cy, area->GetCapturedVisual() == area);
}

// Must list the same keys as the switch in KeyDown.
bool Ctl_Env_Edit::DrawAreaUsesKey(CVisualOb*, std::uint32_t key) {
    using namespace platform::window;
    return key == VK_TAB || key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

void Ctl_Env_Edit::OnDrawAreaKeyDown(CVisualOb* area, std::uint32_t key, std::uint32_t, std::uint32_t flags) {
    const SIZE s = area_size(area);
    KeyDown(key, flags, shift_or_ctrl_down(area), s.cx, s.cy);
}

void Ctl_Env_Edit::PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) {
    const SIZE s = area_size(area);
    Paint(dc, area, s.cx, s.cy);
}

// Building the entries may select the point under the mouse, so the panel is repainted if the
// selection changed, to show which point the menu acts on.
void Ctl_Env_Edit::AddDrawAreaMenuItems(CVisualOb* area, IContextMenuBuilder* builder, int x, int y) {
    const SIZE s = area_size(area);
    const int32_t before = selected_;
    for (const menu_entry& e : MenuEntries(x, y, s.cx, s.cy))
        builder->AddItem(area, e.id, e.text, 100,
                         e.checked ? IContextMenuBuilder::kChecked : IContextMenuBuilder::kPlain);
    if (selected_ != before) Repaint();
}
