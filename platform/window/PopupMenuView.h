#pragma once
// PopupMenuView: what a shown popup menu looks like and how it is driven, apart from any
// window system. It lays the items out in columns (an item with a column break starts a new
// column), finds the item under a point, moves a highlight with the arrow keys (separators are
// skipped), and paints the menu into a canvas. A backend shows the painted image in a window
// of its own and feeds it the pointer and the keys.
//
// A one-column menu taller than the backend allows (LimitHeight) scrolls, as desktop menus do:
// it shows the rows that fit between an arrow strip at the top and one at the bottom, opens
// with its checked entry in the middle (highlighted, so that the keys go on from there), and
// keeps the highlight in view as the keys move it. The arrows and the wheel scroll it.
//
// Points and rectangles are in the menu's own coordinates ((0, 0) its top-left corner): the
// rectangle of an item scrolled out of view lies outside the visible rows.

#include <memory>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/window/PopupMenu.h"

namespace platform::window {

using gfx::POINT;
using gfx::RECT;
using gfx::SIZE;

class PopupMenuView {
public:
    static constexpr int kBorder = 2;
    static constexpr int kItemHeight = 20;
    static constexpr int kSeparatorHeight = 8;
    static constexpr int kCheckWidth = 18;    // room left of the text for the check mark
    static constexpr int kTextRightPad = 22;  // room right of the text (and for the submenu arrow)
    static constexpr int kArrowHeight = 14;   // each arrow strip of a scrolling menu

    explicit PopupMenuView(const PopupMenu& menu);

    const PopupMenu& Menu() const { return menu_; }
    SIZE Size() const { return size_; }
    // The rectangle of item i (separators included), where it shows now.
    RECT ItemRect(int i) const;
    // Makes the menu no taller than `max_height` (at least a few rows): a taller one-column menu
    // scrolls from then on. The first checked item is then brought to the middle and highlighted.
    void LimitHeight(int max_height);
    bool Scrolls() const { return scrolls_; }
    // Pixels of the content scrolled above the visible rows.
    int ScrollOffset() const { return scroll_; }
    // Scrolls by whole rows (negative: up), within the content; answers whether it moved.
    bool ScrollBy(int rows);
    // Which arrow strip a point is on: -1 the upper, 1 the lower, 0 neither (or no scrolling).
    int ArrowAt(POINT p) const;
    // Whether there is more to scroll to above (or below) the visible rows.
    bool CanScroll(bool down) const;
    // Scrolls the least that shows item i whole.
    void ScrollToShow(int item);
    // The item under a point that can be chosen (not a separator); -1 for none.
    int ItemAt(POINT p) const;

    int Highlighted() const { return highlighted_; }
    // Sets the highlight (-1: none); answers whether it changed.
    bool SetHighlighted(int item);
    // Moves the highlight to the next (or previous) item that can be chosen, wrapping.
    void MoveHighlight(bool forward);
    // Left and right move to the same row of the neighbouring column, when there is one.
    void MoveHighlightAcross(bool right);
    // Page Up and Page Down: the highlight moves by the visible rows (by a whole menu when
    // nothing scrolls), stopping at the first or last item.
    void MoveHighlightByPage(bool forward);

    // What choosing item i means: its command id, or 0 (a separator, out of range, or a
    // submenu, which the backend opens instead).
    int CommandOf(int item) const;
    bool IsSubmenu(int item) const;

    void Paint(gfx::Canvas& canvas) const;

private:
    bool choosable(int i) const;
    // The band the items show in: between the arrow strips of a scrolling menu.
    int view_top() const { return scrolls_ ? kBorder + kArrowHeight : kBorder; }
    int view_bottom() const { return scrolls_ ? size_.cy - kBorder - kArrowHeight : size_.cy - kBorder; }
    int content_height() const { return content_bottom_ - kBorder; }
    void clamp_scroll();

    const PopupMenu& menu_;
    std::shared_ptr<const gfx::Font> font_;
    std::vector<RECT> rects_;
    SIZE size_{0, 0};
    int content_bottom_ = 0;  // the bottom of the last item, unscrolled
    bool scrolls_ = false;
    int scroll_ = 0;
    int highlighted_ = -1;
};

}  // namespace platform::window
