/*
 * Lays a menu out once, in the constructor, and afterwards changes only the scroll offset and the
 * highlight. The constructor cuts the texts, joins columns that are too wide together, and stores
 * unscrolled rectangles, one per item in the menu's order. ItemRect turns these into shown
 * positions, and both hit testing and painting go through it, so they agree. Scrolling ends in
 * scroll_to, which clamps the offset, and the key moves scroll the new highlight into view.
 */
#include "platform/window/PopupMenuView.h"

#include <algorithm>
#include <numeric>

#include "platform/gfx/SystemColours.h"

namespace platform::window {

namespace {

// Right and bottom edges are outside, so a point on the line between two items belongs to one of
// them only.
bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

// The view keeps a reference to the menu, which must outlive it. Items must not be added meanwhile
// either, since columns_, rects_ and texts_ are indexed by item and sized here.
PopupMenuView::PopupMenuView(const PopupMenu& menu, SIZE limit) : menu_(menu) {
    gfx::FontRequest request;
    request.size = 12;
    font_ = gfx::Font::Create(request);
    const std::vector<PopupMenu::Item>& items = menu_.Items();
    // Never smaller than one row between the scroll arrows and one narrow column.
    limit.cx = std::max(limit.cx, 100);
    // The least height is 4 + 28 + 20 = 52, which leaves a view of 20 pixels, one whole item.
    limit.cy = std::max(limit.cy, 2 * kBorder + 2 * kScrollArrowHeight + kItemHeight);
    // At the least width of 100 a column may take 96, which leaves 96 - 18 - 22 = 56 for its text.
    const int max_column = std::min(kMaxColumnWidth, limit.cx - 2 * kBorder);
    columns_ = menu_.Columns();
    // An empty menu still gets one column, because lefts.back() and widths.back() are read below.
    const int column_count = items.empty() ? 1 : columns_.back() + 1;
    // Each column is as wide as its widest text, which is cut to the widest a column may be.
    std::vector<int> widths(static_cast<size_t>(column_count), 60);
    texts_.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].separator) continue;
        texts_[i] = FitText(*font_, items[i].text, max_column - kCheckWidth - kTextRightPad);
        const int w = kCheckWidth + font_->TextWidth(texts_[i]) + kTextRightPad;
        int& column = widths[static_cast<size_t>(columns_[i])];
        column = std::max(column, w);
    }
    // Columns that do not fit side by side make one column, which scrolls.
    if (std::accumulate(widths.begin(), widths.end(), 2 * kBorder) > limit.cx) {
        // With one column number for all items, the layout below no longer restarts at the top, so
        // the former columns follow one another downwards.
        std::fill(columns_.begin(), columns_.end(), 0);
        const int widest = *std::max_element(widths.begin(), widths.end());
        widths.assign(1, widest);
    }
    std::vector<int> lefts(widths.size(), kBorder);
    // Widths of 60 and 90 give left edges of 2 and 62.
    for (size_t c = 1; c < widths.size(); ++c) lefts[c] = lefts[c - 1] + widths[c - 1];
    int bottom = kBorder;
    int y = kBorder;
    int column = 0;
    rects_.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (columns_[i] != column) {
            column = columns_[i];
            y = kBorder;
        }
        const int h = items[i].separator ? kSeparatorHeight : kItemHeight;
        const int left = lefts[static_cast<size_t>(column)];
        rects_.push_back(RECT{left, y, left + widths[static_cast<size_t>(column)], y + h});
        y += h;
        bottom = std::max(bottom, y);
    }
    content_bottom_ = bottom;
    const int right = lefts.back() + widths.back();
    // The minimum matters for an empty menu, where bottom is still 2: the height is 12 + 2 = 14.
    int height = std::max(bottom, kBorder + kItemHeight / 2) + kBorder;
    if (height > limit.cy) {
        scrolls_ = true;
        height = limit.cy;
    }
    size_ = SIZE{right + kBorder, height};
    // A long list opens at its checked entry (a program list at the current program).
    if (scrolls_) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].checked || !choosable(static_cast<int>(i))) continue;
            highlighted_ = static_cast<int>(i);
            const int rows_in_view = view_height() / kItemHeight;
            // Needs size_, scrolls_ and content_bottom_ set above. With a height of 300 the view
            // is 268 and holds 13 rows, so 6 rows go above the entry: a top of 602 asks for offset
            // 602 - 2 - 120 = 480. Near either end of the list scroll_to clamps this.
            scroll_to(rects_[i].top - kBorder - (rows_in_view - 1) / 2 * kItemHeight);
            break;
        }
    }
}

std::u16string PopupMenuView::FitText(const gfx::Font& font, std::u16string_view text, int width) {
    if (width <= 0) return {};
    // No glyph that shows is narrower than a quarter of a pixel: a longer text is cut without
    // measuring the rest (an item may hold a whole text field's worth).
    const size_t most = static_cast<size_t>(width) * 4 + 1;
    const std::u16string_view head = text.substr(0, std::min(text.size(), most));
    // The sizes differ when the head was already shortened, and then the text is too long without
    // measuring it whole.
    if (head.size() == text.size() && font.TextWidth(text) <= width) return std::u16string(text);
    const std::u16string_view ellipsis = u"\u2026";
    // May be negative in a very narrow column; the search then ends at 0 and the ellipsis stands
    // alone.
    const int room = width - font.TextWidth(ellipsis);
    // The longest start that fits before the ellipsis.
    size_t low = 0, high = head.size();
    while (low < high) {
        // Rounds up so that the range shrinks each time: with low 3 and high 4, rounding down
        // would try 3 again and never end.
        const size_t mid = (low + high + 1) / 2;
        if (font.TextWidth(head.substr(0, mid)) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    // Never half of a surrogate pair.
    if (low > 0 && head[low - 1] >= 0xD800 && head[low - 1] < 0xDC00) --low;
    std::u16string out(head.substr(0, low));
    out += ellipsis;
    return out;
}

RECT PopupMenuView::ItemRect(int i) const {
    RECT r = rects_[static_cast<size_t>(i)];
    if (scrolls_) {
        // With nothing scrolled, an item stored at top 2 shows at 16, just under the upper arrow
        // strip; with scroll_ at 20 it shows at -4.
        const int dy = kScrollArrowHeight - scroll_;
        r.top += dy;
        r.bottom += dy;
    }
    return r;
}

RECT PopupMenuView::ItemArea() const {
    const int arrows = scrolls_ ? kScrollArrowHeight : 0;
    return RECT{kBorder, kBorder + arrows, size_.cx - kBorder, size_.cy - kBorder - arrows};
}

int PopupMenuView::view_height() const { return ItemArea().Height(); }

int PopupMenuView::ScrollArrowAt(POINT p) const {
    if (!scrolls_ || p.x < 0 || p.x >= size_.cx || p.y < 0 || p.y >= size_.cy) return 0;
    const RECT area = ItemArea();
    // The menu's border rows count as part of the strips, so the top strip covers y from 0 to 15.
    if (p.y < area.top) return -1;
    if (p.y >= area.bottom) return 1;
    return 0;
}

bool PopupMenuView::scroll_to(int offset) {
    // The offset at which the last item touches the bottom of the view: content ending at 602 in a
    // view of 268 gives 602 - 2 - 268 = 332. Content shorter than the view gives 0.
    const int most = std::max(0, content_bottom_ - kBorder - view_height());
    offset = scrolls_ ? std::clamp(offset, 0, most) : 0;
    if (offset == scroll_) return false;
    scroll_ = offset;
    return true;
}

bool PopupMenuView::ScrollRows(int rows) {
    // (A row count from the wheel or a page is small; the product stays far from overflow.)
    return scroll_to(scroll_ + std::clamp(rows, -1000000, 1000000) * kItemHeight);
}

bool PopupMenuView::ScrollPage(int direction) {
    // One row of the old view stays visible for orientation: a view of 268 pixels holds 13 rows
    // and moves by 12. A very low view still moves by one.
    const int rows = std::max(1, view_height() / kItemHeight - 1);
    return ScrollRows(direction < 0 ? -rows : rows);
}

void PopupMenuView::scroll_into_view(int item) {
    if (!scrolls_ || item < 0) return;
    const RECT r = rects_[static_cast<size_t>(item)];
    const int top = kBorder + scroll_;  // the first unscrolled row the view shows
    // Scrolls no further than needed. An item from 302 to 322 in an unscrolled view of 268 ends
    // below 270, so the offset becomes 322 - 2 - 268 = 52 and the item sits at the bottom edge.
    if (r.top < top)
        scroll_to(r.top - kBorder);
    else if (r.bottom > top + view_height())
        scroll_to(r.bottom - kBorder - view_height());
}

bool PopupMenuView::choosable(int i) const {
    return i >= 0 && i < menu_.Count() && !menu_.Items()[static_cast<size_t>(i)].separator;
}

int PopupMenuView::ItemAt(POINT p) const {
    // Tested first because items scrolled out of view still have rectangles, which can lie under
    // the arrow strips or the border.
    if (!inside(ItemArea(), p)) return -1;
    for (size_t i = 0; i < rects_.size(); ++i) {
        if (inside(ItemRect(static_cast<int>(i)), p)) return choosable(static_cast<int>(i)) ? static_cast<int>(i) : -1;
    }
    return -1;
}

bool PopupMenuView::SetHighlighted(int item) {
    // A separator or an index out of range clears the highlight. The scroll offset stays as it is,
    // unlike with the key moves.
    if (!choosable(item)) item = -1;
    if (item == highlighted_) return false;
    highlighted_ = item;
    return true;
}

void PopupMenuView::MoveHighlight(bool forward) {
    const int n = menu_.Count();
    if (n == 0) return;
    int i = highlighted_;
    // At most one full round, so a menu of separators alone ends the loop with the highlight
    // unchanged.
    for (int step = 0; step < n; ++step) {
        // Without a highlight (-1), forward starts at item 0 and backward at the last one, which
        // MoveHighlightToEnd relies on.
        if (forward)
            i = i < 0 || i + 1 >= n ? 0 : i + 1;
        else
            i = i <= 0 ? n - 1 : i - 1;
        if (choosable(i)) {
            highlighted_ = i;
            scroll_into_view(i);
            return;
        }
    }
}

void PopupMenuView::MoveHighlightToEnd(bool last) {
    highlighted_ = -1;
    MoveHighlight(!last);
}

void PopupMenuView::MoveHighlightByPage(bool forward) {
    const int n = menu_.Count();
    if (n == 0) return;
    const int rows = scrolls_ ? std::max(1, view_height() / kItemHeight - 1) : n;
    // Without a highlight the move starts just outside the list: 12 rows forward from -1 lead to
    // item 11, 12 back from n to item n - 12. When nothing scrolls, the step is n and the clamp
    // lands on the first or last item.
    int target = highlighted_ < 0 ? (forward ? -1 : n) : highlighted_;
    target = std::clamp(target + (forward ? rows : -rows), 0, n - 1);
    // The nearest item that can be chosen, looking back towards where the highlight was.
    for (int i = target; i >= 0 && i < n; i += forward ? -1 : 1) {
        if (choosable(i)) {
            highlighted_ = i;
            scroll_into_view(i);
            return;
        }
    }
}

void PopupMenuView::MoveHighlightAcross(bool right) {
    if (highlighted_ < 0) return;
    // Past the first or last column no item matches, and the highlight stays. The same holds once
    // the columns have been joined into one.
    const int want = columns_[static_cast<size_t>(highlighted_)] + (right ? 1 : -1);
    const int y = rects_[static_cast<size_t>(highlighted_)].top;
    // A column whose first choosable item starts below this row, say under a separator, still
    // offers that item.
    int best = -1;
    for (int i = 0; i < menu_.Count(); ++i) {
        if (columns_[static_cast<size_t>(i)] != want || !choosable(i)) continue;
        // The last item of that column that starts at or above this row.
        if (rects_[static_cast<size_t>(i)].top <= y || best < 0) best = i;
    }
    if (best >= 0) {
        highlighted_ = best;
        scroll_into_view(best);
    }
}

int PopupMenuView::CommandOf(int item) const {
    if (!choosable(item) || IsSubmenu(item)) return 0;
    return menu_.Items()[static_cast<size_t>(item)].id;
}

bool PopupMenuView::IsSubmenu(int item) const {
    return choosable(item) && menu_.Items()[static_cast<size_t>(item)].submenu != nullptr;
}

void PopupMenuView::Paint(gfx::Canvas& canvas) const {
    using gfx::GetSysColor;
    const RECT all{0, 0, size_.cx, size_.cy};
    canvas.FillSolidRect(all, GetSysColor(gfx::COLOR_MENU));
    canvas.FrameRect(all, gfx::Brush::Solid(GetSysColor(gfx::COLOR_BTNSHADOW)));
    canvas.SelectFont(font_);
    canvas.SetBkMode(gfx::TRANSPARENT);
    const RECT area = ItemArea();
    const int saved = canvas.SaveDC();
    // Keeps rows that are partly scrolled out from painting over the arrow strips.
    canvas.IntersectClipRect(area);
    const std::vector<PopupMenu::Item>& items = menu_.Items();
    for (size_t i = 0; i < items.size(); ++i) {
        const RECT r = ItemRect(static_cast<int>(i));
        // Only the rows in view are drawn.
        if (r.bottom <= area.top || r.top >= area.bottom) continue;
        // A column break draws a line left of the new column.
        if (i > 0 && columns_[i] != columns_[i - 1])
            canvas.FillSolidRect(RECT{r.left - 1, kBorder, r.left, size_.cy - kBorder}, GetSysColor(gfx::COLOR_BTNSHADOW));
        const PopupMenu::Item& item = items[i];
        if (item.separator) {
            // A separator from 22 to 30 has its middle at 26: a dark line on row 25 and a light
            // one on row 26 look like a groove.
            const int mid = (r.top + r.bottom) / 2;
            canvas.FillSolidRect(RECT{r.left + 2, mid - 1, r.right - 2, mid}, GetSysColor(gfx::COLOR_BTNSHADOW));
            canvas.FillSolidRect(RECT{r.left + 2, mid, r.right - 2, mid + 1}, GetSysColor(gfx::COLOR_BTNHIGHLIGHT));
            continue;
        }
        const bool lit = static_cast<int>(i) == highlighted_;
        if (lit) canvas.FillSolidRect(r, GetSysColor(gfx::COLOR_HIGHLIGHT));
        const gfx::COLORREF ink = GetSysColor(lit ? gfx::COLOR_HIGHLIGHTTEXT : gfx::COLOR_MENUTEXT);
        canvas.SetTextColor(ink);
        // Centres the text in the row: a font 14 pixels high starts 3 below the top.
        const int text_y = r.top + (kItemHeight - font_->height()) / 2;
        canvas.TextOut(r.left + kCheckWidth, text_y, texts_[i]);
        const int mid = (r.top + r.bottom) / 2;
        if (item.checked) {
            // A small tick.
            for (int k = 0; k < 3; ++k) {
                // The short stroke falls one pixel per column, over x 5 to 7.
                canvas.FillSolidRect(RECT{r.left + 5 + k, mid - 1 + k, r.left + 6 + k, mid + 2 + k}, ink);
                // The long stroke climbs two pixels per column, over x 8 to 10.
                canvas.FillSolidRect(RECT{r.left + 8 + k, mid + 1 - 2 * k, r.left + 9 + k, mid + 4 - 2 * k}, ink);
            }
        }
        if (item.submenu) {
            // A right-pointing arrow.
            for (int k = 0; k < 4; ++k) canvas.FillSolidRect(RECT{r.right - 12 + k, mid - 4 + k, r.right - 11 + k, mid + 4 - k}, ink);
        }
    }
    // The clip must be lifted here, since the arrow strips lie outside the item area.
    canvas.RestoreDC(saved);
    if (!scrolls_) return;
    // The arrow strips: an arrow that can scroll no further is greyed.
    const int most = std::max(0, content_bottom_ - kBorder - view_height());
    const int cx = size_.cx / 2;
    for (const int direction : {-1, 1}) {
        // Uses the same upper bound as scroll_to, so an arrow turns grey exactly when a scroll
        // that way would move nothing.
        const bool can = direction < 0 ? scroll_ > 0 : scroll_ < most;
        const gfx::COLORREF ink = GetSysColor(can ? gfx::COLOR_MENUTEXT : gfx::COLOR_GRAYTEXT);
        const int mid = direction < 0 ? kBorder + kScrollArrowHeight / 2 : size_.cy - kBorder - kScrollArrowHeight / 2;
        // A triangle of four rows, its point towards where the hidden items are.
        for (int k = 0; k < 4; ++k) {
            // Row k is 2k + 1 pixels wide, from 1 to 7. The upper arrow is drawn downwards from
            // its point, the lower one upwards.
            const int row = direction < 0 ? mid - 2 + k : mid + 1 - k;
            canvas.FillSolidRect(RECT{cx - k, row, cx + k + 1, row + 1}, ink);
        }
    }
}

}  // namespace platform::window
