#pragma once
// ControlClient_automation2: the table of one module's patch parameters, a grid (CTableGroup)
// of ordinary panel objects, one row per parameter after a row of headings, in full form
// (path, label, knob, value, range, controller, the two flags) or reduced form (label, knob,
// value, controller). Rows are sorted by path (UTF-16 code units, case-sensitive; equal paths
// keep the host's order); host parameters (FT_IS_HOST_PARAMETER) get no row.
//
// Every cell is a GUI object of the panel ("TextEntry3", "ListEntry3", the "Image2" knob on the
// skin's "knob_sm", "TL Popup Menu", the browse button) bound through the table's own
// GuiPatchAutomator to one field of its parameter, through an invisible converter where the
// cell shows a number or a flag as text or as a list (columns 10 to 15 of its row). Values
// flow both ways: a change the host reports updates the cell, an edit in the cell sets the
// field. The cells are focusable in the order they were made (TAB walks them); headings are
// not. The table draws a white background and a line between rows.
//
// A parameter of a hosted VST plug-in always gets a knob; its value cell takes typed numbers
// (the normalised value) in the reduced table too, and its label is the plug-in's own (not
// editable). GUI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panel/CGroup.h"

class GuiPatchAutomator;

class ControlClient_automation2 : public CTableGroup {
public:
    // Column slots: 0 to 9 are shown by the column mask, 10 to 15 hold the row's converters.
    static constexpr int kColumns = 16;
    static constexpr int kWidths[kColumns] = {180, 12, 160, 40, 80, 80, 80, 100, 80, 60, 0, 0, 0, 0, 0, 0};
    static constexpr int kMasks[kColumns] = {1, 3, 3, 3, 3, 1, 1, 3, 1, 1, 3, 3, 3, 3, 3, 3};
    static constexpr const char16_t* kHeadings[10] = {u"Path", u"",   u"Label",      u"",          u"Value",
                                                      u"Lo",   u"Hi", u"Controller", u"Ignore PC", u"Private"};
    static constexpr int kPathColumn = 0;
    static constexpr int kLabelColumn = 2;
    static constexpr int kKnobColumn = 3;
    static constexpr int kValueColumn = 4;
    static constexpr int kLoColumn = 5;
    static constexpr int kHiColumn = 6;
    static constexpr int kControllerColumn = 7;
    static constexpr int kIgnoreProgramChangeColumn = 8;
    static constexpr int kPrivateColumn = 9;
    // The skin image of the knobs, and the font style of the cells (black on white, the
    // skin's edit fields) and of the headings.
    static constexpr const char16_t* kKnobImage = u"knob_sm";
    static constexpr const char16_t* kCellStyle = u"control_edit";
    static constexpr const char16_t* kHeadingStyle = u"properties_heading";

    // The table of the parameters `handles` names on the automator's host, which must outlive
    // the table. The table owns the automator.
    ControlClient_automation2(GuiPatchAutomator* automator, const std::vector<int32_t>& handles, bool reduced);
    ~ControlClient_automation2() override;

    struct row {
        int32_t handle = -1;
        // The cell of each column slot, null where the row has none.
        std::array<CVisualOb*, kColumns> cells{};
    };
    const std::vector<row>& Rows() const { return rows_; }
    // The cell of a parameter row (0 the first parameter) and column slot, or null.
    CVisualOb* Cell(int row_index, int column) const;
    // The heading cell of a shown column, or null.
    CVisualOb* Heading(int column) const;
    bool ColumnShown(int column) const { return column >= 0 && column < kColumns && (kMasks[column] & selector_) != 0; }
    bool Reduced() const { return selector_ == 2; }

    bool WantsMouse() override { return true; }
    void Draw(platform::gfx::Canvas& dc) override;

private:
    void Build(const std::vector<int32_t>& handles);
    void AddRow(int32_t handle, int row_number);
    // Adds a cell to the grid at (row, column) as an owned child; focusable cells get the
    // next tab order.
    void Place(CVisualOb* cell, int row_number, int column, bool focusable);

    std::unique_ptr<GuiPatchAutomator> automator_;
    int selector_;
    int next_tab_ = 0;
    std::vector<row> rows_;
    std::array<CVisualOb*, kColumns> headings_{};
};
