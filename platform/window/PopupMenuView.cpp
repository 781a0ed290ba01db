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
    size_ = SIZE{right + kBorder, std::max(bottom, kBorder + kItemHeight / 2) + kBorder};
}

bool PopupMenuView::choosable(int i) const {
    return i >= 0 && i < menu_.Count() && !menu_.Items()[static_cast<size_t>(i)].separator;
}

int PopupMenuView::ItemAt(POINT p) const {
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
            return;
        }
    }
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
        const RECT& r = rects_[i];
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
}

}  // namespace platform::window
