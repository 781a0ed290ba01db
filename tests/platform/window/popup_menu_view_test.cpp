// The look and the keyboard of a shown popup menu, without a display: items stack in columns
// (a column break starts a new column at the top), separators are never chosen or
// highlighted, the arrow keys wrap and skip separators and move across columns, and only
// plain entries have a command (a submenu's entry opens it instead).

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

constexpr platform::gfx::SIZE kScreen{1024, 768};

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
    PopupMenuView view(m, kScreen);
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
    PopupMenuView view(m, kScreen);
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
    PopupMenuView view(m, kScreen);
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

namespace {

// A menu as the panel's context menus build it: `count` entries, a column break every
// `column_length` (0: none), each text `text_length` characters long.
PopupMenu long_menu(int count, int column_length, size_t text_length) {
    PopupMenu m;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        std::u16string text = u"Item " + std::u16string(number.begin(), number.end());
        if (text.size() < text_length) text.append(text_length - text.size(), u'x');
        m.AppendItem(1000 + i, text, false, column_length > 0 && i > 0 && i % column_length == 0);
    }
    return m;
}

TEST(PopupMenuView, NeverOutgrowsItsLimitAndScrollsToEveryItem) {
    const struct Case {
        const char* what;
        int count, column_length;
        size_t text_length;
        platform::gfx::SIZE limit;
        bool scrolls, columns_kept;
    } kCases[] = {
        {"four columns that fit", 128, 32, 8, kScreen, false, true},
        {"100,000 entries in columns of 32", 100000, 32, 8, kScreen, true, false},
        {"one column taller than a small screen", 40, 0, 8, {300, 200}, true, false},
        {"texts of a whole text field", 50, 10, 32767, kScreen, true, false},
        {"a limit smaller than any menu", 5, 0, 200, {10, 10}, true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const PopupMenu m = long_menu(c.count, c.column_length, c.text_length);
        PopupMenuView view(m, c.limit);
        const platform::gfx::SIZE size = view.Size();
        EXPECT_LE(size.cx, std::max(c.limit.cx, 100));
        EXPECT_LE(size.cx, 2 * PopupMenuView::kBorder + (c.columns_kept ? 4 : 1) * PopupMenuView::kMaxColumnWidth);
        EXPECT_LE(size.cy, std::max(c.limit.cy, 2 * PopupMenuView::kBorder + 2 * PopupMenuView::kScrollArrowHeight + PopupMenuView::kItemHeight));
        EXPECT_EQ(view.Scrolls(), c.scrolls);
        EXPECT_EQ(view.ItemRect(c.count - 1).left > PopupMenuView::kBorder, c.columns_kept);
        // The last entry (Up from none wraps to it), the first (Home) and one the wheel brought
        // to the top) are each in view when highlighted, under the pointer where they show, and lit
        // in the picture.
        platform::gfx::Canvas canvas(size.cx, size.cy);
        const auto shown_lit = [&](int item) {
            SCOPED_TRACE(item);
            const RECT area = view.ItemArea(), r = view.ItemRect(item);
            ASSERT_GE(r.top, area.top);
            ASSERT_LE(r.bottom, area.bottom);
            EXPECT_EQ(view.ItemAt(POINT{r.left + 3, (r.top + r.bottom) / 2}), item);
            view.Paint(canvas);
            EXPECT_EQ(canvas.DevicePixel(r.right - 3, r.top + 1),
                      platform::gfx::pixel_from_colorref(platform::gfx::GetSysColor(platform::gfx::COLOR_HIGHLIGHT)));
        };
        view.MoveHighlight(false);
        ASSERT_EQ(view.Highlighted(), c.count - 1);
        shown_lit(c.count - 1);
        view.MoveHighlightToEnd(false);
        ASSERT_EQ(view.Highlighted(), 0);
        shown_lit(0);
        if (!c.scrolls) continue;
        EXPECT_EQ(view.ScrollArrowAt(POINT{size.cx / 2, 1}), -1);
        EXPECT_EQ(view.ScrollArrowAt(POINT{size.cx / 2, size.cy - 2}), 1);
        EXPECT_FALSE(view.ScrollRows(-1));  // at the top already
        const int rows = std::max(1, c.count / 10);
        EXPECT_TRUE(view.ScrollRows(rows));
        const RECT area = view.ItemArea();
        const int middle = view.ItemAt(POINT{area.left + 3, area.top + 1});
        EXPECT_EQ(middle, rows);
        view.SetHighlighted(middle);
        shown_lit(middle);
        EXPECT_TRUE(view.ScrollPage(1));
        EXPECT_NE(view.ItemAt(POINT{area.left + 3, area.top + 1}), middle);
    }
}

TEST(PopupMenuView, LongTextsEndInAnEllipsis) {
    platform::gfx::FontRequest request;
    request.size = 12;
    const auto font = platform::gfx::Font::Create(request);
    const std::u16string ellipsis = u"\u2026";
    const std::u16string long_text(100000, u'w');
    std::u16string pairs;  // each character a surrogate pair
    for (int i = 0; i < 200; ++i) pairs += u"\U0001D11E";
    const struct Case {
        const char* what;
        std::u16string text;
        int width;
        bool cut;
    } kCases[] = {
        {"short", u"Short", 200, false},
        {"long", long_text, 200, true},
        {"surrogate pairs", pairs, 150, true},
        {"no room", u"Short", 0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::u16string shown = PopupMenuView::FitText(*font, c.text, c.width);
        EXPECT_LE(font->TextWidth(shown), c.width);
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        if (c.width == 0) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown.substr(shown.size() - 1), ellipsis);
        EXPECT_EQ(c.text.compare(0, shown.size() - 1, shown, 0, shown.size() - 1), 0);
        EXPECT_GT(font->TextWidth(shown), c.width / 2);  // as much as fits, not a stub
        EXPECT_FALSE(shown[shown.size() - 2] >= 0xD800 && shown[shown.size() - 2] < 0xDC00);
    }
}

// A long list (as a plug-in's thousands of programs): 1000 entries in a menu allowed 20 rows
// between its arrow strips, in one column.
PopupMenu long_program_list(int checked) {
    PopupMenu m;
    for (int i = 0; i < 1000; ++i) m.AppendItem(100 + i, u"Entry " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), i == checked);
    return m;
}

constexpr int kRowsAllowed = 20;
constexpr platform::gfx::SIZE kTwentyRows{300, 2 * PopupMenuView::kBorder + 2 * PopupMenuView::kScrollArrowHeight +
                                                   kRowsAllowed * PopupMenuView::kItemHeight};

// The first and last rows wholly in view.
std::pair<int, int> whole_rows_in_view(const PopupMenuView& view) {
    int first = -1, last = -1;
    const RECT area = view.ItemArea();
    for (int i = 0; i < view.Menu().Count(); ++i) {
        const RECT r = view.ItemRect(i);
        if (r.top < area.top || r.bottom > area.bottom) continue;
        if (first < 0) first = i;
        last = i;
    }
    return {first, last};
}

TEST(PopupMenuView, ALongMenuOpensAtItsCheckedEntryHighlighted) {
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
        const PopupMenu m = long_program_list(c.checked);
        const PopupMenuView view(m, kTwentyRows);
        ASSERT_TRUE(view.Scrolls());
        EXPECT_EQ(whole_rows_in_view(view), std::make_pair(c.first_in_view, c.first_in_view + kRowsAllowed - 1));
        EXPECT_EQ(view.Highlighted(), c.checked);
        // The entry under a point in the view is the one shown there.
        const RECT shown = view.ItemRect(c.first_in_view + 2);
        EXPECT_EQ(view.ItemAt(POINT{shown.left + 5, shown.top + 5}), c.first_in_view + 2);
    }
}

TEST(PopupMenuView, PageKeysMoveTheHighlightByTheRowsInViewAndTheViewFollows) {
    const PopupMenu m = long_program_list(-1);
    PopupMenuView view(m, kTwentyRows);
    view.MoveHighlight(true);
    EXPECT_EQ(view.Highlighted(), 0);
    view.MoveHighlightByPage(true);
    EXPECT_EQ(view.Highlighted(), kRowsAllowed - 1);
    EXPECT_EQ(whole_rows_in_view(view).second, kRowsAllowed - 1);
    view.MoveHighlight(true);
    EXPECT_EQ(whole_rows_in_view(view).second, kRowsAllowed);
    for (int i = 0; i < 100; ++i) view.MoveHighlightByPage(true);
    EXPECT_EQ(view.Highlighted(), 999);
    EXPECT_EQ(whole_rows_in_view(view).second, 999);
    view.MoveHighlightByPage(false);
    EXPECT_EQ(view.Highlighted(), 999 - (kRowsAllowed - 1));
    // One row up past the view's top scrolls it one row.
    view.MoveHighlight(false);
    EXPECT_EQ(whole_rows_in_view(view).first, 999 - kRowsAllowed);
    // A menu that does not scroll: a page is the whole menu.
    const PopupMenu short_list = sample();
    PopupMenuView short_view(short_list, kScreen);
    short_view.MoveHighlightByPage(true);
    EXPECT_EQ(short_view.Highlighted(), 4);
    short_view.MoveHighlightByPage(false);
    EXPECT_EQ(short_view.Highlighted(), 0);
}

}  // namespace
