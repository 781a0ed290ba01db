#pragma once
// ControlClient_automation2: the table of one module's patch parameters, one row per parameter
// (after a row of headings), in full form (path, label, knob, value, range, controller, the
// two flags) or reduced form (label, knob, value, controller). Rows are sorted by path
// (UTF-16 code units, case-sensitive; equal paths keep the host's order); host parameters
// (FT_IS_HOST_PARAMETER) get no row. Cells show the parameter's fields as text and follow every
// change the host reports; the knob column shows the skin's small knob, dragged up or down
// (200 pixels for the whole range, as the panel's knobs) to set FT_NORMALIZED. A click on a
// label or value cell opens an edit box (TableCellEdit) over it; the typed text is written to
// the parameter's field. A bool or enumerated value and the Ignore PC and Private flags open a
// drop-down list (TableCellList) instead, whose choice is written at once. A parameter of a
// hosted VST plug-in always gets a knob; others only when they are not polyphonic and their
// value is neither text nor a blob.
//
// The table draws its own cells in the skin's fonts (headings on the skin's heading band); a
// clicked cell becomes the current one, which TAB, the arrows and RETURN act on. It shows in a
// plain visual until the panel's scrolling window holds it. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/values/IGuiHost.h"
#include "panel/CPaintObject.h"

class ControlClient_automation2 : public CPaintObject, public IPluginGui {
public:
    static constexpr int kColumns = 10;
    static constexpr int kWidths[kColumns] = {180, 12, 160, 40, 80, 80, 80, 100, 80, 60};
    static constexpr int kMasks[kColumns] = {1, 3, 3, 3, 3, 1, 1, 3, 1, 1};
    static constexpr const char16_t* kHeadings[kColumns] = {u"Path", u"",   u"Label", u"",          u"Value",
                                                            u"Lo",   u"Hi", u"Controller", u"Ignore PC", u"Private"};
    static constexpr int kRowHeight = 20;
    static constexpr int kKnobColumn = 3;
    // The skin image of the knob column, and the knob's drag rate (normalised value per pixel
    // up), as the panel's own knobs have it.
    static constexpr const char16_t* kKnobImage = u"knob_sm";
    static constexpr float kDragPerPixel = 0.005f;
    static constexpr float kFineDragPerPixel = 0.001f;

    // The table of the parameters `handles` names on `host` (the host must outlive the
    // table); `always_knob`: every row gets a knob (a hosted plug-in's parameters).
    ControlClient_automation2(IGuiHost* host, std::vector<int32_t> handles, bool reduced, bool always_knob);
    ~ControlClient_automation2() override;

    struct row {
        int32_t handle;
        bool knob;
        // The text of each column (empty where the column shows nothing).
        std::u16string cells[kColumns];
        float normalized;
    };
    const std::vector<row>& Rows() const { return rows_; }
    bool ColumnShown(int column) const { return (kMasks[column] & (reduced_ ? 2 : 1)) != 0; }
    // The column under an x (shown columns only), or -1.
    int ColumnAt(int x) const;
    int ColumnLeft(int column) const;

    SIZE CalcLayout(int max_width, int max_height) override;
    bool WantsMouse() override { return true; }
    void Draw(platform::gfx::Canvas& dc) override;
    void DoLButtonDown(std::uint32_t flags, int x, int y) override;
    void DoMouseMove(std::uint32_t flags, int x, int y) override;
    void DoLButtonUp(std::uint32_t flags, int x, int y) override;
    // The keyboard: TAB and Shift+TAB walk the cells that take input (knobs, edit and list
    // cells) row by row; the arrows step the current knob by a hundredth; RETURN or SPACE
    // opens the current cell's edit box or list. A click makes the clicked cell current.
    bool UsesKey(std::uint32_t key) override;
    void DoKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    std::vector<std::pair<int, int>> TabOrder() const;
    void SetCurrentCell(int row_index, int column);
    int CurrentRow() const { return current_row_; }
    int CurrentColumn() const { return current_column_; }
    // Whether the cell of a row (0 the first parameter) and column opens an edit box when
    // clicked: the label (not for a hosted plug-in, which names its parameters itself); a
    // float or int value; a text value in the full table and for a hosted plug-in's
    // parameters (typed as the normalised number).
    bool CellEditable(int row_index, int column) const;
    // Opens the edit box over a cell (in the panel's view); false when it is not editable or
    // there is no view. The typed text is written to the cell's field when the box closes.
    bool EditCell(int row_index, int column);

    // Whether the cell of a row and column is a drop-down list: the value of a bool ("false,
    // true") or of an enumerated int (its FT_ENUM_LIST), neither polyphonic, and the Ignore PC
    // and Private flags ("false,true"); `list` and `value` get its items and its value.
    bool CellList(int row_index, int column, std::u16string* list, int32_t* value) const;
    // Opens the drop-down list (TableCellList) over a list cell (in the panel's view); false
    // when the cell is no list cell or there is no view. A choice is written to the cell's
    // field at once.
    bool OpenList(int row_index, int column);

    // The controller cell's menu (the parameter's FT_MENU_ITEMS, "Edit...=1,Clear" for a hosted
    // plug-in's parameter): a choice is written to FT_MENU_SELECTION.
    void AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) override;
    void OnContextMenuCommand(int id, int x, int y) override;

    int32_t OnParameterChanged(int32_t handle, int32_t field, int32_t voice, const void* block,
                               int32_t size) override;

private:
    void Build(const std::vector<int32_t>& handles);
    void ReadRow(row& r);

    void CommitCell(int32_t handle, int column, const std::u16string& text);
    void CommitChoice(int32_t handle, int column, int32_t value);
    // Adds an in-place editor over a cell to the panel's view; false when there is no view.
    bool PlaceOverCell(CVisualOb* editor, int row_index, int column);
    void SetNormalized(int row_index, float value);

    IGuiHost* host_;
    // Cleared when the table goes: an edit box that outlives it then writes nothing.
    std::shared_ptr<ControlClient_automation2*> alive_;
    bool reduced_;
    bool always_knob_;
    std::vector<row> rows_;
    int drag_row_ = -1;
    int menu_row_ = -1;
    int drag_y_ = 0;
    float drag_start_ = 0.0f;
    int current_row_ = -1;
    int current_column_ = -1;
};
