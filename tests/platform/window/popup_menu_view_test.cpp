// The look and the keyboard of a shown popup menu, without a display: items stack in columns
// (a column break starts a new column at the top), separators are never chosen or
// highlighted, the arrow keys wrap and skip separators and move across columns, and only
// plain entries have a command (a submenu's entry opens it instead). A one-column menu taller
// than allowed scrolls: it opens at its checked entry, keeps the highlight in view, stops at
// both ends, and paints only the rows in view.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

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

// A long list (as a plug-in's thousands of programs): 1000 entries, the 700th checked, in a menu
// allowed 20 rows and its arrow strips.
PopupMenu long_list(int checked) {
    PopupMenu m;
    for (int i = 0; i < 1000; ++i) m.AppendItem(100 + i, u"Entry " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), i == checked);
    return m;
}

constexpr int kRowsAllowed = 20;
constexpr int kHeightAllowed =
    2 * PopupMenuView::kBorder + 2 * PopupMenuView::kArrowHeight + kRowsAllowed * PopupMenuView::kItemHeight;

// The first and last rows in view.
std::pair<int, int> rows_in_view(const PopupMenuView& view) {
    int first = -1, last = -1;
    const int top = PopupMenuView::kBorder + PopupMenuView::kArrowHeight, bottom = view.Size().cy - top;
    for (int i = 0; i < view.Menu().Count(); ++i) {
        const RECT r = view.ItemRect(i);
        if (r.top < top || r.bottom > bottom) continue;
        if (first < 0) first = i;
        last = i;
    }
    return {first, last};
}

TEST(PopupMenuView, ALongMenuScrollsAndOpensAtItsCheckedEntry) {
    struct Case {
        const char* what;
        int checked;
        int first_in_view;  // after opening
    };
    const Case cases[] = {
        {"checked in the middle of the list: in the middle of the view", 700, 700 - kRowsAllowed / 2 + 1},
        {"checked near the top: the view starts at the top", 3, 0},
        {"checked last: the view ends at the bottom", 999, 1000 - kRowsAllowed},
        {"nothing checked: the top", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PopupMenu m = long_list(c.checked);
        PopupMenuView view(m);
        EXPECT_FALSE(view.Scrolls());
        view.LimitHeight(kHeightAllowed);
        ASSERT_TRUE(view.Scrolls());
        EXPECT_EQ(view.Size().cy, kHeightAllowed);
        EXPECT_EQ(rows_in_view(view), std::make_pair(c.first_in_view, c.first_in_view + kRowsAllowed - 1));
        EXPECT_EQ(view.Highlighted(), c.checked);
        // The entry under a point in the view is the one shown there.
        const RECT shown = view.ItemRect(c.first_in_view + 2);
        EXPECT_EQ(view.ItemAt(POINT{shown.left + 5, shown.top + 5}), c.first_in_view + 2);
        // The arrow strips are no entry.
        EXPECT_EQ(view.ItemAt(POINT{20, PopupMenuView::kBorder + 2}), -1);
        EXPECT_EQ(view.ArrowAt(POINT{20, PopupMenuView::kBorder + 2}), -1);
        EXPECT_EQ(view.ArrowAt(POINT{20, view.Size().cy - PopupMenuView::kBorder - 2}), 1);
        EXPECT_EQ(view.ArrowAt(POINT{20, view.Size().cy / 2}), 0);
        EXPECT_EQ(view.CanScroll(false), c.first_in_view > 0);
        EXPECT_EQ(view.CanScroll(true), c.first_in_view + kRowsAllowed < 1000);
    }
}

TEST(PopupMenuView, ScrollingStopsAtTheEndsAndFollowsTheKeys) {
    const PopupMenu m = long_list(-1);
    PopupMenuView view(m);
    view.LimitHeight(kHeightAllowed);
    EXPECT_FALSE(view.ScrollBy(-1));  // already at the top
    EXPECT_TRUE(view.ScrollBy(5));
    EXPECT_EQ(rows_in_view(view).first, 5);
    EXPECT_TRUE(view.ScrollBy(100000));
    EXPECT_EQ(rows_in_view(view).second, 999);
    EXPECT_FALSE(view.ScrollBy(1));
    // Keys: Up from nothing wraps to the last row; Down then wraps to the first and the view
    // follows; Page Down moves by a view's rows less one, and stops at the end.
    view.MoveHighlight(true);
    EXPECT_EQ(view.Highlighted(), 0);
    EXPECT_EQ(rows_in_view(view).first, 0);
    view.MoveHighlightByPage(true);
    EXPECT_EQ(view.Highlighted(), kRowsAllowed - 1);
    EXPECT_EQ(rows_in_view(view).second, kRowsAllowed - 1);
    view.MoveHighlight(true);
    EXPECT_EQ(rows_in_view(view).second, kRowsAllowed);
    view.MoveHighlight(false);
    view.MoveHighlight(false);
    view.MoveHighlight(false);
    EXPECT_EQ(view.Highlighted(), kRowsAllowed - 3);
    for (int i = 0; i < 100; ++i) view.MoveHighlightByPage(true);
    EXPECT_EQ(view.Highlighted(), 999);
    EXPECT_EQ(rows_in_view(view).second, 999);
    view.MoveHighlightByPage(false);
    EXPECT_EQ(view.Highlighted(), 999 - (kRowsAllowed - 1));
    // One row up past the view's top scrolls it one row; back down within it does not.
    view.MoveHighlight(false);
    view.MoveHighlight(true);
    view.MoveHighlight(true);
    EXPECT_EQ(rows_in_view(view).first, 999 - kRowsAllowed);
    // A short menu, or one of several columns, never scrolls.
    const PopupMenu columns = sample();
    PopupMenuView short_view(columns);
    short_view.LimitHeight(30);
    EXPECT_FALSE(short_view.Scrolls());
    EXPECT_FALSE(short_view.ScrollBy(1));
}

// Only the rows in view are painted: the first row's text does not spill over the upper arrow,
// and the checked entry in the middle of the view shows highlighted.
TEST(PopupMenuView, PaintsTheRowsInViewBetweenTheArrows) {
    const PopupMenu m = long_list(700);
    PopupMenuView view(m);
    view.LimitHeight(kHeightAllowed);
    platform::gfx::Canvas canvas(view.Size().cx, view.Size().cy);
    view.Paint(canvas);
    const auto colour = [](int index) { return platform::gfx::pixel_from_colorref(platform::gfx::GetSysColor(index)); };
    const RECT lit = view.ItemRect(700);
    EXPECT_EQ(canvas.DevicePixel(lit.right - 3, lit.top + 1), colour(platform::gfx::COLOR_HIGHLIGHT));
    // The upper strip: menu colour but for the arrow, whose ink is in its middle.
    const int top = PopupMenuView::kBorder, bottom = PopupMenuView::kBorder + PopupMenuView::kArrowHeight;
    int ink = 0, ink_off_middle = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = PopupMenuView::kBorder; x < view.Size().cx - PopupMenuView::kBorder; ++x) {
            if (canvas.DevicePixel(x, y) == colour(platform::gfx::COLOR_MENU)) continue;
            ++ink;
            if (std::abs(x - view.Size().cx / 2) > 6) ++ink_off_middle;
        }
    EXPECT_GT(ink, 5);
    EXPECT_EQ(ink_off_middle, 0);
}

}  // namespace
