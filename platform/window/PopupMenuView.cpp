#include "platform/window/PopupMenuView.h"

#include <algorithm>

#include "platform/gfx/SystemColours.h"

namespace platform::window {

PopupMenuView::PopupMenuView(const PopupMenu& menu) : menu_(menu) {
    gfx::FontRequest request;
    request.size = 12;
    font_ = gfx::Font::Create(request);
    const std::vector<PopupMenu::Item>& items = menu_.Items();
    const std::vector<int> columns = menu_.Columns();
    const int column_count = std::max(1, menu_.ColumnCount());
    // Each column is as wide as its widest text.
    std::vector<int> widths(static_cast<size_t>(column_count), 60);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].separator) continue;
        int w = kCheckWidth + font_->TextWidth(items[i].text) + kTextRightPad;
        int& column = widths[static_cast<size_t>(columns[i])];
        column = std::max(column, w);
    }
    std::vector<int> lefts(static_cast<size_t>(column_count), kBorder);
    for (int c = 1; c < column_count; ++c) lefts[static_cast<size_t>(c)] = lefts[static_cast<size_t>(c - 1)] + widths[static_cast<size_t>(c - 1)];
    int bottom = kBorder;
    int y = kBorder;
    int column = 0;
    rects_.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (columns[i] != column) {
            column = columns[i];
            y = kBorder;
        }
        const int h = items[i].separator ? kSeparatorHeight : kItemHeight;
        const int left = lefts[static_cast<size_t>(column)];
        rects_.push_back(RECT{left, y, left + widths[static_cast<size_t>(column)], y + h});
        y += h;
        bottom = std::max(bottom, y);
    }
    const int right = lefts.back() + widths.back();
    content_bottom_ = bottom;
    size_ = SIZE{right + kBorder, std::max(bottom, kBorder + kItemHeight / 2) + kBorder};
}

RECT PopupMenuView::ItemRect(int i) const {
    RECT r = rects_[static_cast<size_t>(i)];
    const int shift = view_top() - kBorder - scroll_;
    r.top += shift;
    r.bottom += shift;
    return r;
}

void PopupMenuView::LimitHeight(int max_height) {
    if (scrolls_ || menu_.ColumnCount() > 1 || size_.cy <= max_height) return;
    // Whole rows between the arrow strips, and never fewer than three.
    const int band = std::max(3 * kItemHeight, max_height - 2 * kBorder - 2 * kArrowHeight) / kItemHeight * kItemHeight;
    scrolls_ = true;
    size_.cy = 2 * kBorder + 2 * kArrowHeight + band;
    const std::vector<PopupMenu::Item>& items = menu_.Items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].checked || !choosable(static_cast<int>(i))) continue;
        highlighted_ = static_cast<int>(i);
        // Whole rows above it, as many as fit in the upper half.
        scroll_ = rects_[i].top - kBorder - (band / kItemHeight - 1) / 2 * kItemHeight;
        break;
    }
    clamp_scroll();
}

void PopupMenuView::clamp_scroll() {
    const int most = std::max(0, content_height() - (view_bottom() - view_top()));
    scroll_ = std::clamp(scroll_, 0, most);
}

bool PopupMenuView::ScrollBy(int rows) {
    if (!scrolls_) return false;
    const int before = scroll_;
    scroll_ += rows * kItemHeight;
    clamp_scroll();
    return scroll_ != before;
}

bool PopupMenuView::CanScroll(bool down) const {
    if (!scrolls_) return false;
    return down ? scroll_ < content_height() - (view_bottom() - view_top()) : scroll_ > 0;
}

int PopupMenuView::ArrowAt(POINT p) const {
    if (!scrolls_ || p.x < 0 || p.x >= size_.cx) return 0;
    if (p.y >= 0 && p.y < view_top()) return -1;
    if (p.y >= view_bottom() && p.y < size_.cy) return 1;
    return 0;
}

void PopupMenuView::ScrollToShow(int item) {
    if (!scrolls_ || item < 0 || item >= menu_.Count()) return;
    const RECT& r = rects_[static_cast<size_t>(item)];
    const int band = view_bottom() - view_top();
    if (r.top - kBorder < scroll_)
        scroll_ = r.top - kBorder;
    else if (r.bottom - kBorder > scroll_ + band)
        scroll_ = r.bottom - kBorder - band;
    clamp_scroll();
}

bool PopupMenuView::choosable(int i) const {
    return i >= 0 && i < menu_.Count() && !menu_.Items()[static_cast<size_t>(i)].separator;
}

int PopupMenuView::ItemAt(POINT p) const {
    if (p.y < view_top() || p.y >= view_bottom()) return -1;
    p.y += scroll_ - (view_top() - kBorder);  // into the content's coordinates
    for (size_t i = 0; i < rects_.size(); ++i) {
        const RECT& r = rects_[i];
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return choosable(static_cast<int>(i)) ? static_cast<int>(i) : -1;
    }
    return -1;
}

bool PopupMenuView::SetHighlighted(int item) {
    if (!choosable(item)) item = -1;
    if (item == highlighted_) return false;
    highlighted_ = item;
    return true;
}

void PopupMenuView::MoveHighlight(bool forward) {
    const int n = menu_.Count();
    if (n == 0) return;
    int i = highlighted_;
    for (int step = 0; step < n; ++step) {
        if (forward)
            i = i < 0 || i + 1 >= n ? 0 : i + 1;
        else
            i = i <= 0 ? n - 1 : i - 1;
        if (choosable(i)) {
            highlighted_ = i;
            ScrollToShow(i);
            return;
        }
    }
}

void PopupMenuView::MoveHighlightByPage(bool forward) {
    const int n = menu_.Count();
    const int rows = scrolls_ ? std::max(1, (view_bottom() - view_top()) / kItemHeight - 1) : n;
    int i = highlighted_ >= 0 ? highlighted_ : (forward ? -1 : n);
    for (int moved = 0, k = i; moved < rows;) {
        k += forward ? 1 : -1;
        if (k < 0 || k >= n) break;
        if (!choosable(k)) continue;
        i = k;
        ++moved;
    }
    if (!choosable(i)) return;
    highlighted_ = i;
    ScrollToShow(i);
}

void PopupMenuView::MoveHighlightAcross(bool right) {
    if (highlighted_ < 0) return;
    const std::vector<int> columns = menu_.Columns();
    const int want = columns[static_cast<size_t>(highlighted_)] + (right ? 1 : -1);
    const int y = rects_[static_cast<size_t>(highlighted_)].top;
    int best = -1;
    for (int i = 0; i < menu_.Count(); ++i) {
        if (columns[static_cast<size_t>(i)] != want || !choosable(i)) continue;
        // The last item of that column that starts at or above this row.
        if (rects_[static_cast<size_t>(i)].top <= y || best < 0) best = i;
    }
    if (best >= 0) highlighted_ = best;
    ScrollToShow(highlighted_);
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
    const std::vector<PopupMenu::Item>& items = menu_.Items();
    const std::vector<int> columns = menu_.Columns();
    for (size_t i = 0; i < items.size(); ++i) {
        const RECT r = ItemRect(static_cast<int>(i));
        // Rows scrolled out of view are not drawn.
        if (r.bottom <= view_top() || r.top >= view_bottom()) continue;
        // A column break draws a line left of the new column.
        if (i > 0 && columns[i] != columns[i - 1])
            canvas.FillSolidRect(RECT{r.left - 1, kBorder, r.left, size_.cy - kBorder}, GetSysColor(gfx::COLOR_BTNSHADOW));
        const PopupMenu::Item& item = items[i];
        if (item.separator) {
            const int mid = (r.top + r.bottom) / 2;
            canvas.FillSolidRect(RECT{r.left + 2, mid - 1, r.right - 2, mid}, GetSysColor(gfx::COLOR_BTNSHADOW));
            canvas.FillSolidRect(RECT{r.left + 2, mid, r.right - 2, mid + 1}, GetSysColor(gfx::COLOR_BTNHIGHLIGHT));
            continue;
        }
        const bool lit = static_cast<int>(i) == highlighted_;
        if (lit) canvas.FillSolidRect(r, GetSysColor(gfx::COLOR_HIGHLIGHT));
        const gfx::COLORREF ink = GetSysColor(lit ? gfx::COLOR_HIGHLIGHTTEXT : gfx::COLOR_MENUTEXT);
        canvas.SetTextColor(ink);
        const int text_y = r.top + (kItemHeight - font_->height()) / 2;
        canvas.TextOut(r.left + kCheckWidth, text_y, item.text);
        const int mid = (r.top + r.bottom) / 2;
        if (item.checked) {
            // A small tick.
            for (int k = 0; k < 3; ++k) {
                canvas.FillSolidRect(RECT{r.left + 5 + k, mid - 1 + k, r.left + 6 + k, mid + 2 + k}, ink);
                canvas.FillSolidRect(RECT{r.left + 8 + k, mid + 1 - 2 * k, r.left + 9 + k, mid + 4 - 2 * k}, ink);
            }
        }
        if (item.submenu) {
            // A right-pointing arrow.
            for (int k = 0; k < 4; ++k) canvas.FillSolidRect(RECT{r.right - 12 + k, mid - 4 + k, r.right - 11 + k, mid + 4 - k}, ink);
        }
    }
    if (!scrolls_) return;
    // The arrow strips, over any row cut by them; an arrow greys out at its end of the list.
    const RECT strips[2] = {RECT{kBorder, kBorder, size_.cx - kBorder, view_top()},
                            RECT{kBorder, view_bottom(), size_.cx - kBorder, size_.cy - kBorder}};
    for (int s = 0; s < 2; ++s) {
        const RECT& strip = strips[s];
        canvas.FillSolidRect(strip, GetSysColor(gfx::COLOR_MENU));
        const gfx::COLORREF ink = GetSysColor(CanScroll(s == 1) ? gfx::COLOR_MENUTEXT : gfx::COLOR_GRAYTEXT);
        const int cx = (strip.left + strip.right) / 2, cy = (strip.top + strip.bottom) / 2;
        for (int k = 0; k < 5; ++k) {
            const int y = s == 0 ? cy - 2 + k : cy + 2 - k;  // the point up, or down
            canvas.FillSolidRect(RECT{cx - k, y, cx + k + 1, y + 1}, ink);
        }
    }
    canvas.FrameRect(all, gfx::Brush::Solid(GetSysColor(gfx::COLOR_BTNSHADOW)));
}

}  // namespace platform::window
