#pragma once
// CGroup: a grid of children. Each child sits in a cell (row, column); rows take the height of
// their tallest child and columns the width of their widest (or, in table mode, widths set from
// outside), with a gap after every row (4) and column (2). A child flagged VF_STRETCH_ROW or
// VF_STRETCH_COLUMN marks a row or column that absorbs spare or missing space. Children are
// centred vertically in their row, and horizontally with VF_CENTRE_IN_COLUMN.
// CGroupStack stacks its children in one column in the order added; CTableGroup is a grid in
// table mode. Tab-stop container: the focus goes to its first (or, with Shift, last) tab stop.

#include <list>
#include <vector>

#include "panel/CPaintObject.h"

class CGroup : public CPaintObject {
public:
    CGroup();
    ~CGroup() override;

    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    void SetFocus() override;
    void SetRect(const RECT& rect) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void OnChildRectChanged(CVisualOb* child) override;
    void Draw(platform::gfx::Canvas& dc) override;
    // A child that leaves the group leaves its grid cell too.
    void RemoveChild(CVisualOb* child) override;

    void SetGaps(int column_gap, int row_gap) {
        column_gap_ = column_gap;
        row_gap_ = row_gap;
    }
    void AddGridChild(CVisualOb* child, int row, int column);
    void SetColumnWidth(int index, int width);
    void SetGridLines(bool rows, bool columns) {
        row_lines_ = rows;
        column_lines_ = columns;
    }
    int HighestRow() const { return highest_row_; }
    const std::vector<int>& RowHeights() const { return row_heights_; }
    const std::vector<int>& ColumnWidths() const { return column_widths_; }

    // Shared by the tab-stop containers: the focus goes to the child with the lowest tab order
    // (the highest with Shift down), or to `self` when no child is a tab stop.
    static void FocusFirstTabStop(CPaintObject* self);

protected:
    struct group_item {
        CVisualOb* child;
        int row;
        int column;
    };

    // Row heights and (unless in table mode) column widths from the items; `measure` measures
    // each child with the maxima, otherwise its cached size is taken. Answers the stretch row
    // and column (-1 for none).
    void compute_cells(bool measure, int max_width, int max_height, int& stretch_row, int& stretch_column);

    bool table_mode_ = false;
    std::list<CVisualOb*> children_;
    int highest_row_ = -1;
    int row_gap_ = 4;
    int column_gap_ = 2;
    bool row_lines_ = false;
    bool column_lines_ = false;
    std::vector<group_item> items_;
    std::vector<int> column_widths_;
    std::vector<int> row_heights_;
    bool arranging_ = false;
};

class CGroupStack : public CGroup {
public:
    // Each child goes into a new row below the others.
    void AddChild(CVisualOb* child) override;
};

class CTableGroup : public CGroup {
public:
    CTableGroup() { table_mode_ = true; }
};
