// The look and the keyboard of a shown popup menu, without a display: items stack in columns
// (a column break starts a new column at the top), separators are never chosen or
// highlighted, the arrow keys wrap and skip separators and move across columns, and only
// plain entries have a command (a submenu's entry opens it instead).

#include <gtest/gtest.h>

#include <memory>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/SystemColours.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/PopupMenuView.h"

namespace {

using platform::gfx::POINT;
using platform::gfx::RECT;
using platform::window::PopupMenu;
using platform::window::PopupMenuView;

PopupMenu sample() {
    PopupMenu m;
    m.AppendItem(11, u"One");
    m.AppendSeparator();
    m.AppendItem(12, u"Two", true);
    auto sub = std::make_shared<PopupMenu>();
    sub->AppendItem(21, u"Inner");
    m.AppendSubmenu(sub, u"More");
    m.AppendItem(13, u"Three", false, true);  // a second column
    return m;
}

TEST(PopupMenuView, LayoutAndHitTesting) {
    const PopupMenu m = sample();
    PopupMenuView view(m);
    const int b = PopupMenuView::kBorder, h = PopupMenuView::kItemHeight;
    EXPECT_EQ(view.ItemRect(0).top, b);
    EXPECT_EQ(view.ItemRect(1).Height(), PopupMenuView::kSeparatorHeight);
    EXPECT_EQ(view.ItemRect(2).top, b + h + PopupMenuView::kSeparatorHeight);
    // The column break: the fifth item is at the top of a column right of the first.
    EXPECT_EQ(view.ItemRect(4).top, b);
    EXPECT_EQ(view.ItemRect(4).left, view.ItemRect(0).right);
    EXPECT_EQ(view.Size().cx, view.ItemRect(4).right + b);
    EXPECT_EQ(view.Size().cy, view.ItemRect(3).bottom + b);
    struct Case {
        POINT p;
        int item;
    };
    const Case cases[] = {
        {{b + 5, b + 5}, 0},
        {{b + 5, view.ItemRect(1).top + 2}, -1},  // the separator
        {{b + 5, view.ItemRect(3).top + 2}, 3},
        {{view.ItemRect(4).left + 3, b + 3}, 4},
        {{view.ItemRect(4).left + 3, view.ItemRect(3).top + 2}, -1},  // below the short column
        {{-1, b + 5}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(view.ItemAt(c.p), c.item) << c.p.x << "," << c.p.y;
    EXPECT_EQ(view.CommandOf(0), 11);
    EXPECT_EQ(view.CommandOf(1), 0);
    EXPECT_EQ(view.CommandOf(3), 0);
    EXPECT_TRUE(view.IsSubmenu(3));
    EXPECT_EQ(view.CommandOf(9), 0);
}

TEST(PopupMenuView, ArrowKeysSkipSeparatorsWrapAndCrossColumns) {
    const PopupMenu m = sample();
    PopupMenuView view(m);
    EXPECT_EQ(view.Highlighted(), -1);
    view.MoveHighlight(true);
    EXPECT_EQ(view.Highlighted(), 0);
    view.MoveHighlight(true);
    EXPECT_EQ(view.Highlighted(), 2);  // over the separator
    view.MoveHighlight(false);
    view.MoveHighlight(false);
    EXPECT_EQ(view.Highlighted(), 4);  // wrapped to the last
    view.MoveHighlightAcross(false);
    EXPECT_EQ(view.Highlighted(), 0);  // same row of the first column
    view.MoveHighlightAcross(false);
    EXPECT_EQ(view.Highlighted(), 0);  // no column further left
    // Pointing at a separator highlights nothing.
    EXPECT_TRUE(view.SetHighlighted(1));
    EXPECT_EQ(view.Highlighted(), -1);
    EXPECT_FALSE(view.SetHighlighted(-1));
}

TEST(PopupMenuView, PaintsTheHighlightAndTheText) {
    const PopupMenu m = sample();
    PopupMenuView view(m);
    view.SetHighlighted(2);
    platform::gfx::Canvas canvas(view.Size().cx, view.Size().cy);
    view.Paint(canvas);
    const auto colour = [](int index) { return platform::gfx::pixel_from_colorref(platform::gfx::GetSysColor(index)); };
    const RECT lit = view.ItemRect(2);
    EXPECT_EQ(canvas.DevicePixel(lit.right - 3, lit.top + 1), colour(platform::gfx::COLOR_HIGHLIGHT));
    const RECT plain = view.ItemRect(0);
    EXPECT_EQ(canvas.DevicePixel(plain.right - 3, plain.top + 1), colour(platform::gfx::COLOR_MENU));
    // Some text ink in the first entry's row.
    int ink = 0;
    for (int y = plain.top; y < plain.bottom; ++y)
        for (int x = plain.left + PopupMenuView::kCheckWidth; x < plain.right - PopupMenuView::kTextRightPad; ++x)
            ink += canvas.DevicePixel(x, y) != colour(platform::gfx::COLOR_MENU) ? 1 : 0;
    EXPECT_GT(ink, 10);
}

}  // namespace
