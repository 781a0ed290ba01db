#pragma once
// PopupMenuView: what a shown popup menu looks like and how it is driven, apart from any
// window system. It lays the items out in columns (an item with a column break starts a new
// column), finds the item under a point, moves a highlight with the arrow keys (separators are
// skipped), and paints the menu into a canvas. A backend shows the painted image in a window
// of its own and feeds it the pointer and the keys.
//
// A menu never grows beyond the area it is given (the screen), whatever its items: a column is
// at most kMaxColumnWidth wide (a longer text ends in an ellipsis); columns that would not fit
// side by side are stacked into one; a menu taller than the area scrolls, with an arrow strip
// at its top and bottom (clicked, rested on, or the wheel, or the highlight moved by keys out
// of view), and opens with its checked entry in the middle, highlighted, so that the keys go on
// from there.
//
// Points and rectangles are in the menu's own coordinates ((0, 0) its top-left corner).

#include <memory>
#include <string>
#include <string_view>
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
    static constexpr int kMaxColumnWidth = 480;
    static constexpr int kScrollArrowHeight = 14;

    // `limit`: the largest size the menu may take (the screen's).
    PopupMenuView(const PopupMenu& menu, SIZE limit);

    const PopupMenu& Menu() const { return menu_; }
    SIZE Size() const { return size_; }
    // The rectangle of item i (separators included) where it shows now: a menu that scrolls
    // moves it, possibly out of the view.
    RECT ItemRect(int i) const;
    // The item under a point that can be chosen (not a separator); -1 for none.
    int ItemAt(POINT p) const;

    // Scrolling, for a menu taller than its limit: the area its items show in, and the arrow
    // strip under a point (-1 the top one, 1 the bottom one, 0 none).
    bool Scrolls() const { return scrolls_; }
    RECT ItemArea() const;
    int ScrollArrowAt(POINT p) const;
    // Scrolls by `rows` items (negative: up); answers whether anything moved.
    bool ScrollRows(int rows);
    // Scrolls by what the view shows, less a row.
    bool ScrollPage(int direction);

    int Highlighted() const { return highlighted_; }
    // Sets the highlight (-1: none); answers whether it changed.
    bool SetHighlighted(int item);
    // Moves the highlight to the next (or previous) item that can be chosen, wrapping.
    void MoveHighlight(bool forward);
    // Left and right move to the same row of the neighbouring column, when there is one.
    void MoveHighlightAcross(bool right);
    // Moves the highlight to the first (or last) item that can be chosen.
    void MoveHighlightToEnd(bool last);
    // Page Up and Page Down: the highlight moves by the rows in view (by the whole menu when
    // nothing scrolls), stopping at the first or last item.
    void MoveHighlightByPage(bool forward);

    // What choosing item i means: its command id, or 0 (a separator, out of range, or a
    // submenu, which the backend opens instead).
    int CommandOf(int item) const;
    bool IsSubmenu(int item) const;

    void Paint(gfx::Canvas& canvas) const;

    // `text` cut to fit `width` pixels, ending in an ellipsis when cut.
    static std::u16string FitText(const gfx::Font& font, std::u16string_view text, int width);

private:
    bool choosable(int i) const;
    void scroll_into_view(int item);
    bool scroll_to(int offset);
    int view_height() const;

    const PopupMenu& menu_;
    std::shared_ptr<const gfx::Font> font_;
    std::vector<int> columns_;  // each item's column, after columns that do not fit are joined
    std::vector<RECT> rects_;   // unscrolled
    std::vector<std::u16string> texts_;  // as shown (cut to their column)
    SIZE size_{0, 0};
    int content_bottom_ = 0;  // below the lowest item, unscrolled
    bool scrolls_ = false;
    int scroll_ = 0;  // pixels of the items scrolled out above the view
    int highlighted_ = -1;
};

}  // namespace platform::window
