#pragma once
// PopupMenuView: what a shown popup menu looks like and how it is driven, apart from any
// window system. It lays the items out in columns (an item with a column break starts a new
// column), finds the item under a point, moves a highlight with the arrow keys (separators are
// skipped), and paints the menu into a canvas. A backend shows the painted image in a window
// of its own and feeds it the pointer and the keys.
//
// Points and rectangles are in the menu's own coordinates ((0, 0) its top-left corner).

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

    explicit PopupMenuView(const PopupMenu& menu);

    const PopupMenu& Menu() const { return menu_; }
    SIZE Size() const { return size_; }
    // The rectangle of item i (separators included).
    RECT ItemRect(int i) const { return rects_[static_cast<size_t>(i)]; }
    // The item under a point that can be chosen (not a separator); -1 for none.
    int ItemAt(POINT p) const;

    int Highlighted() const { return highlighted_; }
    // Sets the highlight (-1: none); answers whether it changed.
    bool SetHighlighted(int item);
    // Moves the highlight to the next (or previous) item that can be chosen, wrapping.
    void MoveHighlight(bool forward);
    // Left and right move to the same row of the neighbouring column, when there is one.
    void MoveHighlightAcross(bool right);

    // What choosing item i means: its command id, or 0 (a separator, out of range, or a
    // submenu, which the backend opens instead).
    int CommandOf(int item) const;
    bool IsSubmenu(int item) const;

    void Paint(gfx::Canvas& canvas) const;

private:
    bool choosable(int i) const;

    const PopupMenu& menu_;
    std::shared_ptr<const gfx::Font> font_;
    std::vector<RECT> rects_;
    SIZE size_{0, 0};
    int highlighted_ = -1;
};

}  // namespace platform::window
