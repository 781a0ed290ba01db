#pragma once
// Ctl_Env_Edit: the document object of "Multistage Env". It keeps the envelope's shape as a
// text per program, turns it into breakpoints (time in seconds, level -1..1) and hands the
// module's voices a segment table built from them (a level, a rate per second and a type per
// breakpoint) through its env_table_holder.
//
// Shape text: one "(time,level)" pair per breakpoint in time order, the sustain point's pair
// preceded by "S", nothing between pairs; "(0.1,1.0)S(0.4,0.8)(1.0,0.0)" is the default. A
// program whose text is empty takes the default shape.
//
// Each program's text is stored in the module's text patch parameter "shape" (parameter id
// kShapeParameterId), which the project keeps per program; without a patch manager (outside
// a container) the object keeps the texts itself. A program change of the container reads
// the new program's text.
//
// The project record is the self-drawing control record: the module record, then (from file
// version 111000) the panel rectangle.
//
// Panel: an owner-drawn area (W x H pixels) shows the shape with time t at
// x = (offset + t) * W / span and level v at y = H/2 - v * H/2, over a level grid labelled in
// volts at its right edge and a time axis on the 0 V line, labelled in seconds below it. A
// point is dragged with the left button (the last point stays at level 0, no point passes its
// neighbours' times), empty space pans the view, the two buttons at the top right zoom while
// held, the context menu of a point deletes, inserts or marks the sustain point, and TAB and
// the arrow keys select and nudge points. The text is written back when a drag ends.
//
// Threads: GUI thread only; the voices read the published tables on the audio thread (see
// env_table_holder).

#include <cstdint>
#include <string>
#include <vector>

#include "document/CControl.h"
#include "modulepanels/module_parameter_watch.h"
#include "modulepanels/self_drawing_panel.h"
#include "modules/signal/env_table_holder.h"

class PatchParameter_base;

struct env_breakpoint {
    float time = 0.0f;   // seconds from the envelope's start
    float level = 0.0f;  // 1.0 = 10 V
};

class Ctl_Env_Edit : public CControl, public self_drawing_panel {
    TL_DECLARE_SERIAL(Ctl_Env_Edit)

public:
    static constexpr int32_t kDatatypeText = 1;
    static constexpr const char16_t* kDefaultShape = u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)";
    // Breakpoints kept from one text at most; the rest of a longer text is ignored.
    static constexpr std::size_t kMaxBreakpoints = 4096;
    // The module type's patch parameter that stores the text per program.
    static constexpr int32_t kShapeParameterId = 0;
    static constexpr const char16_t* kShapeParameterName = u"shape";

    Ctl_Env_Edit();
    explicit Ctl_Env_Edit(Module_Info* type);
    static CDocOb* Factory(Module_Info* type) { return new Ctl_Env_Edit(type); }

    // ---- CDocOb / CUG ----
    void Serialize(CArchive& ar) override;
    ug_base* CreateDspObject() override;
    void AttachToDocument(bool loading) override;

    // ---- CControl values: the shape text of the current program ----
    void SetValueFromText(int32_t voice, const std::u16string& text) override;
    void GetValueText(std::u16string& out, int32_t voice) override;
    void NotifyValueChanged(bool flag) override;
    using CControl::GetValueText;
    using CControl::SetValueFromText;

    // Parses a shape text: the breakpoints and the index of the sustain point (-1: none).
    static std::vector<env_breakpoint> ParseShape(std::u16string_view text, int32_t* sustain_index);
    // The segment records of breakpoints (without the closing record the holder adds).
    static std::vector<env_segment> BuildSegments(const std::vector<env_breakpoint>& points,
                                                  int32_t sustain_index);

    const std::vector<env_breakpoint>& Breakpoints() const { return points_; }
    int32_t SustainIndex() const { return sustain_index_; }
    env_table_holder& TableHolder() { return holder_; }

    // Publishes the table of the current breakpoints and tells the module's voices.
    void SendSegmentTable();
    // Times a segment table was sent since this object was made.
    int32_t TablesSent() const { return tables_sent_; }

    // ---- Panel ----
    static constexpr int32_t kDeleteSegment = 35057;
    static constexpr int32_t kInsertSegment = 35058;
    static constexpr int32_t kSustainSegment = 35059;
    enum repeat_action : int32_t { kNone = 0, kZoomOut = 1, kZoomIn = 2, kMoveLeft = 3, kMoveRight = 4 };

    void OnMenuCommand(int32_t x, int32_t command_id) override;
    bool OnIdle() override;

    // The drawing area's events, in the area's pixels (width x height); `captured` says
    // whether the area holds the mouse. The hooks below call these with the area's size.
    void MouseDown(int32_t x, int32_t y, int32_t width, int32_t height);
    void MouseMove(int32_t x, int32_t y, int32_t width, int32_t height, bool captured);
    void MouseUp();
    // `previous_state` is the key's repeat flag (0x4000 when it was already down).
    void KeyDown(uint32_t key, uint32_t previous_state, bool shift_or_ctrl, int32_t width, int32_t height);
    // The entries of a context menu at (x, y): command ids with their texts (checked ones
    // marked), selecting the point hit.
    struct menu_entry {
        int32_t id;
        const char16_t* text;
        bool checked;
    };
    std::vector<menu_entry> MenuEntries(int32_t x, int32_t y, int32_t width, int32_t height);
    // The index of the point whose 7 x 7 box holds (x, y), or -1.
    int32_t HitTest(int32_t x, int32_t y, int32_t width, int32_t height) const;
    // Moves the selected point by dt seconds and dl in level, within its neighbours' times.
    void MoveSelected(float dt, float dl);
    void Paint(platform::gfx::Canvas& dc, CVisualOb* area, int32_t width, int32_t height);

    // The level grid of an area `height` pixels high whose labels are `char_height` pixels
    // high: lines at 10, 5, 0, -5 and -10 V (the outer two on the area's top and bottom rows),
    // each label just above its line, the top one just below it. The time labels hang below
    // the 0 V line (kTimeLabelGap pixels down), so the half-way labels go when the area is too
    // low to keep them clear of their neighbours, all but 0 V on a lower area still, and that
    // one too when it would not fit above its line. Time labels that would not fit whole under
    // the line are left out.
    static constexpr int32_t kTimeLabelGap = 5;
    // The zoom buttons at the top right: 24 pixels wide, from row 1 down to this row (exclusive).
    static constexpr int32_t kZoomButtonsWidth = 24;
    static constexpr int32_t kZoomButtonsBottom = 21;
    struct level_label {
        int32_t volts;
        int32_t line_y;    // the grid line's row
        int32_t text_top;  // the label's top row, or -1 when the line has no label
    };
    static std::vector<level_label> LevelGrid(int32_t height, int32_t char_height);

    int32_t SelectedIndex() const { return selected_; }
    void SetSelectedIndex(int32_t index) { selected_ = index; }
    float Span() const { return span_; }
    float Offset() const { return offset_; }
    int32_t RepeatAction() const { return action_; }
    bool Dragging() const { return dragging_; }

    // ---- hasOwnerDrawn ----
    void OnDrawAreaLButtonDown(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    void OnDrawAreaMouseMove(CVisualOb* area, std::uint32_t flags, int x, int y) override;
    // TAB and the arrow keys act on the points.
    bool DrawAreaUsesKey(CVisualOb* area, std::uint32_t key) override;
    void OnDrawAreaKeyDown(CVisualOb* area, std::uint32_t key, std::uint32_t repeat,
                           std::uint32_t flags) override;
    void PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) override;
    void AddDrawAreaMenuItems(CVisualOb* area, IContextMenuBuilder* builder, int x, int y) override;
    void GetDrawAreaDefaultSize(int& width, int& height) override {
        width = 100;
        height = 50;
    }

private:
    // Follows the container's program changes.
    struct program_watch : Notifiable {
        Ctl_Env_Edit* owner = nullptr;
        void OnNotify(Notifier* notifier, int32_t code, int32_t data) override;
    };
    PatchParameter_base* ShapeParameter();
    void WriteText();
    void Repaint();
    void RebuildFromText(const std::u16string& text);
    std::u16string& ProgramText();
    program_watch program_watch_;
    module_parameter_watch shape_watch_;
    bool writing_ = false;  // the panel is storing its own text

    std::vector<std::u16string> shapes_;  // per program
    std::vector<env_breakpoint> points_;
    int32_t sustain_index_ = -1;
    env_table_holder holder_;
    int32_t tables_sent_ = 0;

    // Panel state.
    int32_t selected_ = -1;
    float span_ = 3.0f;    // seconds across the width
    float offset_ = 0.0f;  // seconds the time axis is shifted right by
    int32_t action_ = kNone;
    bool dragging_ = false;
    int32_t last_x_ = 0;
    int32_t last_y_ = 0;
    float move_step_ = 0.0f;  // seconds: 5 pixels' worth
    int32_t area_width_ = 100;
    CVisualOb* drag_area_ = nullptr;  // the area a held zoom button repaints
};
