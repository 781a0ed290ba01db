/*
 * Lays children out in rows and columns. CalcLayout measures them and squeezes a stretch row or
 * column that exceeds the limits; SetRect then works from the children's cached sizes, hands spare
 * space to the stretch cells and places each child. Both leave their result in the row and column
 * arrays, which Draw uses for the grid lines. A child's size change starts the same measure and
 * place sequence, except while the group is placing children itself.
 */
#include "panel/CGroup.h"

#include <algorithm>
#include <memory>

#include "platform/gfx/GfxTypes.h"

namespace {

// The gap counts after each entry, the last included. Sizes 10 and 20 with gap 4 give 38 for count
// 2, and 14 for count 1, which is where the second row starts.
int sum_with_gap(const std::vector<int>& sizes, int gap, std::size_t count) {
    int total = 0;
    for (std::size_t i = 0; i < count && i < sizes.size(); ++i) total += sizes[i] + gap;
    return total;
}

// Entries skipped over by a higher index start at 0, and an entry never shrinks here.
void grow_to(std::vector<int>& sizes, int index, int value) {
    if (index < 0) return;
    if (static_cast<std::size_t>(index) >= sizes.size()) sizes.resize(static_cast<std::size_t>(index) + 1, 0);
    sizes[static_cast<std::size_t>(index)] = std::max(sizes[static_cast<std::size_t>(index)], value);
}

}  // namespace

CGroup::CGroup() : CPaintObject(nullptr) {
    SetFlag(VF_FOLLOW_CHILD_SIZE | VF_MENU_TO_PARENT, true);
}

CGroup::~CGroup() {
    DeleteOwnedChildren();
}

void CGroup::OnNotify(Notifier* sender, int32_t code, int32_t argument) {
    CPaintObject::OnNotify(sender, code, argument);
    if (code != notify_code::going_away) return;
    // A child visual going away takes its grid item with it.
    auto* gone = dynamic_cast<CVisualOb*>(sender);
    if (gone == nullptr) return;
    // The item holds a bare pointer, so leaving it would make the next layout call a child that is
    // gone.
    items_.erase(
        std::remove_if(items_.begin(), items_.end(), [gone](const group_item& i) { return i.child == gone; }),
        items_.end());
}

// highest_row_ is not lowered, so the emptied row keeps its place with height 0 plus its gap, and
// a stack adds its next child below it.
void CGroup::RemoveChild(CVisualOb* child) {
    CPaintObject::RemoveChild(child);
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [child](const group_item& i) { return i.child == child; }),
                 items_.end());
}

// AddChild is called by its class name because CGroupStack overrides it to call this method; a
// virtual call would recurse without end.
void CGroup::AddGridChild(CVisualOb* child, int row, int column) {
    CVisualOb::AddChild(child);
    // Rows and columns are indices into arrays: negative ones count as 0.
    items_.push_back(group_item{child, std::max(0, row), std::max(0, column)});
    highest_row_ = std::max(highest_row_, std::max(0, row));
}

// Lasts only in table mode: otherwise compute_cells clears the widths at the next layout.
void CGroup::SetColumnWidth(int index, int width) {
    if (index < 0) return;
    if (static_cast<std::size_t>(index) >= column_widths_.size())
        column_widths_.resize(static_cast<std::size_t>(index) + 1, 0);
    column_widths_[static_cast<std::size_t>(index)] = width;
}

// If several items carry a stretch flag, the last one in the list decides. Afterwards row_heights_
// has an entry for each item's row, so callers index it directly; in table mode a column may have
// no width set, so callers check column indices first.
void CGroup::compute_cells(bool measure, int max_width, int max_height, int& stretch_row,
                           int& stretch_column) {
    row_heights_.clear();
    if (!table_mode_) column_widths_.clear();
    stretch_row = -1;
    stretch_column = -1;
    for (const group_item& item : items_) {
        if (item.child->TestFlag(VF_STRETCH_COLUMN) && !table_mode_) stretch_column = item.column;
        if (item.child->TestFlag(VF_STRETCH_ROW)) stretch_row = item.row;
        SIZE s = measure ? item.child->CalcLayout(max_width, max_height) : item.child->GetCachedSize();
        grow_to(row_heights_, item.row, s.cy);
        if (!table_mode_) grow_to(column_widths_, item.column, s.cx);
    }
    // Rows that no item uses still count (height 0, and their gap).
    if (highest_row_ >= 0 && row_heights_.size() < static_cast<std::size_t>(highest_row_) + 1)
        row_heights_.resize(static_cast<std::size_t>(highest_row_) + 1, 0);
}

SIZE CGroup::CalcLayout(int max_width, int max_height) {
    int stretch_row = -1, stretch_column = -1;
    compute_cells(true, max_width, max_height, stretch_row, stretch_column);
    int height = sum_with_gap(row_heights_, row_gap_, row_heights_.size());
    int width = sum_with_gap(column_widths_, column_gap_, column_widths_.size());
    // Only a group that is too tall is squeezed here. With rows of 50 and 200, gaps of 4 and a
    // limit of 200, the height is 258 and the second row may keep 200 + 200 - 258 = 142. Its
    // children are measured again with that limit; if one still needs 180, the row becomes 180 and
    // the group 238.
    if (max_height - height < 0 && stretch_row >= 0) {
        int& row = row_heights_[static_cast<std::size_t>(stretch_row)];
        int e = max_height + row - height;
        for (const group_item& item : items_) {
            if (item.row != stretch_row) continue;
            int w = static_cast<std::size_t>(item.column) < column_widths_.size()
                        ? column_widths_[static_cast<std::size_t>(item.column)]
                        : 0;
            e = std::max(e, item.child->CalcLayout(w, e).cy);
        }
        height += e - row;
        row = e;
    }
    // The same for the width, using the row heights already settled above; they are not measured
    // again afterwards.
    if (max_width - width < 0 && stretch_column >= 0 &&
        static_cast<std::size_t>(stretch_column) < column_widths_.size()) {
        int& column = column_widths_[static_cast<std::size_t>(stretch_column)];
        int f = max_width + column - width;
        for (const group_item& item : items_) {
            if (item.column != stretch_column) continue;
            int h = row_heights_[static_cast<std::size_t>(item.row)];
            f = std::max(f, item.child->CalcLayout(f, h).cx);
        }
        width += f - column;
        column = f;
    }
    cached_width_ = width;
    cached_height_ = height;
    return SIZE{width, height};
}

void CGroup::SetRect(const RECT& rect) {
    // Children are placed in the group's own coordinates, so a plain move leaves them where they
    // are.
    if (rect.Width() == rect_.Width() && rect.Height() == rect_.Height()) {
        CPaintObject::SetRect(rect);
        return;
    }
    int stretch_row = -1, stretch_column = -1;
    compute_cells(false, 0, 0, stretch_row, stretch_column);
    // Spare space can be negative and then shrinks the stretch cell. Columns of 100 and 150 with
    // gap 2 take 254; in a width of 300 the 46 left over go to the stretch column.
    int spare_w = rect.Width() - sum_with_gap(column_widths_, column_gap_, column_widths_.size());
    int spare_h = rect.Height() - sum_with_gap(row_heights_, row_gap_, row_heights_.size());
    if (spare_w != 0 && stretch_column >= 0 &&
        static_cast<std::size_t>(stretch_column) < column_widths_.size())
        column_widths_[static_cast<std::size_t>(stretch_column)] += spare_w;
    if (spare_h != 0 && stretch_row >= 0) row_heights_[static_cast<std::size_t>(stretch_row)] += spare_h;
    // Placing a child can report back to OnChildRectChanged, which would start a new layout in the
    // middle of this one.
    arranging_ = true;
    // Children may go away while they are placed (a size change that deletes): walk a copy.
    const std::vector<group_item> items = items_;
    for (const group_item& item : items) {
        const int column_w = static_cast<std::size_t>(item.column) < column_widths_.size()
                                 ? column_widths_[static_cast<std::size_t>(item.column)]
                                 : 0;
        const int row_h = row_heights_[static_cast<std::size_t>(item.row)];
        // A child that does not stretch keeps its measured size. One 20 high in a row of 30 is
        // moved down by 5.
        SIZE cached = item.child->GetCachedSize();
        int w = cached.cx, h = cached.cy, ox = 0, oy = 0;
        if (item.child->TestFlag(VF_STRETCH_COLUMN))
            w = column_w;
        else if (item.child->TestFlag(VF_CENTRE_IN_COLUMN))
            ox = (column_w - cached.cx) / 2;
        if (item.child->TestFlag(VF_STRETCH_ROW))
            h = row_h;
        else
            oy = (row_h - cached.cy) / 2;
        const int x = sum_with_gap(column_widths_, column_gap_, static_cast<std::size_t>(item.column)) + ox;
        const int y = sum_with_gap(row_heights_, row_gap_, static_cast<std::size_t>(item.row)) + oy;
        item.child->SetRect(RECT{x, y, x + w, y + h});
    }
    arranging_ = false;
    CPaintObject::SetRect(rect);
}

void CGroup::OnChildRectChanged(CVisualOb*) {
    if (!TestFlag(VF_FOLLOW_CHILD_SIZE) || arranging_) return;
    // The limit is large so that the group takes its natural size; the top left corner stays put.
    SIZE s = CalcLayout(20000, 20000);
    SetRect(RECT{rect_.left, rect_.top, rect_.left + s.cx, rect_.top + s.cy});
}

void CGroup::Draw(platform::gfx::Canvas& dc) {
    if (!row_lines_ && !column_lines_) return;
    using namespace platform::gfx;
    Pen old = dc.SelectPen(Pen{PS_SOLID, 1, RGB(200, 200, 200)});
    const int width = rect_.Width(), height = rect_.Height();
    if (row_lines_) {
        // Starting half a gap early puts each line in the middle of the gap after its row: with
        // gap 4 and rows of 20 and 30, at 22 and 56.
        int y = -(row_gap_ / 2);
        for (int h : row_heights_) {
            y += h + row_gap_;
            dc.MoveTo(0, y);
            dc.LineTo(width, y);
        }
    }
    if (column_lines_) {
        int x = -(column_gap_ / 2);
        for (int w : column_widths_) {
            x += w + column_gap_;
            dc.MoveTo(x, 0);
            dc.LineTo(x, height);
        }
    }
    dc.SelectPen(old);
}

// A negative tab order means no tab stop. Among equal orders the first child met wins.
void CGroup::FocusFirstTabStop(CPaintObject* self) {
    CVisualOb* lowest = nullptr;
    CVisualOb* highest = nullptr;
    std::unique_ptr<it_visual_ob> it(self->NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        CVisualOb* c = it->Current();
        if (c->GetTabOrder() < 0) continue;
        if (lowest == nullptr || c->GetTabOrder() < lowest->GetTabOrder()) lowest = c;
        if (highest == nullptr || c->GetTabOrder() > highest->GetTabOrder()) highest = c;
    }
    if (lowest == nullptr) {
        // Called by class name because the virtual SetFocus of a group leads back here.
        self->CPaintObject::SetFocus();
        return;
    }
    (self->ShiftDown() ? highest : lowest)->SetFocus();
}

void CGroup::SetFocus() {
    FocusFirstTabStop(this);
}

void CGroupStack::AddChild(CVisualOb* child) {
    // highest_row_ starts at -1, so the first child gets row 0.
    AddGridChild(child, highest_row_ + 1, 0);
}
