/*
 * Draws a drop-down face and, while it is open, a separate list window that reads the items, font
 * and selection straight from its owner. ShowDropDown makes the list and close_list takes it down,
 * with list_ as the one sign of which state holds. Choices from the wheel, the keys and the list
 * meet in choose, which sets the selection through SetCurSel and then runs OnSelChange. The list
 * keeps only its scroll position, highlight and drag state; the mouse reaches it through the
 * capture, while keys go on arriving at the face and are passed on to its highlight.
 */
#include "platform/window/ComboBox.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Text.h"
#include "platform/gfx/SystemColours.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {
namespace {

constexpr int kArrowWidth = SM_CXHSCROLL;
constexpr std::int64_t kTypeAheadMs = 1000;

bool starts_with_ignoring_case(const std::u16string& text, const std::u16string& prefix) {
    return text.size() >= prefix.size() && to_lower(text.substr(0, prefix.size())) == to_lower(prefix);
}

}  // namespace

// The open list: a window of the top-level window, over everything else. It holds the mouse
// capture while open, so a press anywhere reaches it and one outside closes it.
class ComboList : public Window {
public:
    explicit ComboList(ComboBox& owner) : owner_(owner) {}

    // The list is as tall as its items need, but no taller than drop_room_ (or three items, if
    // that is more) and the room on the side it opens. 20 items of 16 pixels want 322; a drop room
    // of 100 allows 100, which holds (100 - 2) / 16 = 6 whole rows, so the height is cut to 6 * 16
    // + 2 = 98. The 2 is the frame, a pixel above and below.
    void Open() {
        Window* top = owner_.GetTopLevel();
        const int item_h = owner_.ItemHeight();
        const int count = std::max(1, owner_.GetCount());
        const POINT face = owner_.OriginInTopLevel();
        const RECT face_rect = owner_.GetClientRect();
        const RECT bounds = top->GetClientRect();
        const int wanted = count * item_h + 2;
        const int below = bounds.bottom - (face.y + face_rect.Height());
        const int above = face.y - bounds.top;
        int height = std::min(wanted, std::max(owner_.drop_room_, item_h * 3 + 2));
        bool up = false;
        // Opening upwards needs both too little room below and more room above than below.
        if (height > below) {
            if (above > below) {
                up = true;
                height = std::min(height, above);
            } else {
                height = std::max(std::min(height, below), 0);
            }
        }
        visible_ = std::max(1, (height - 2) / item_h);
        height = std::min(height, visible_ * item_h + 2);
        const int top_y = up ? face.y - height : face.y + face_rect.Height();
        RECT r{face.x, top_y, face.x + face_rect.Width(), top_y + height};
        CreateChild(*top, r, 0, WS_VISIBLE);
        highlight_ = owner_.GetCurSel();
        scroll_to(highlight_);
        SetCapture();
    }

    int Highlighted() const { return highlight_; }
    void SetHighlight(int i) {
        highlight_ = std::clamp(i, -1, owner_.GetCount() - 1);
        scroll_to(highlight_);
        Invalidate();
    }

    void OnPaint(gfx::Canvas& dc) override {
        const RECT c = GetClientRect();
        dc.FillSolidRect(c, gfx::GetSysColor(gfx::COLOR_WINDOW));
        dc.FrameRect(c, gfx::Brush::Solid(gfx::GetSysColor(gfx::COLOR_WINDOWFRAME)));
        dc.SelectFont(owner_.font_);
        dc.SetBkMode(gfx::TRANSPARENT);
        const int h = owner_.ItemHeight();
        for (int i = top_; i < owner_.GetCount() && i < top_ + visible_; ++i) {
            RECT row{1, 1 + (i - top_) * h, c.right - 1, 1 + (i - top_ + 1) * h};
            const bool lit = i == highlight_;
            if (lit) dc.FillSolidRect(row, gfx::GetSysColor(gfx::COLOR_HIGHLIGHT));
            dc.SetTextColor(gfx::GetSysColor(lit ? gfx::COLOR_HIGHLIGHTTEXT : gfx::COLOR_WINDOWTEXT));
            // Each row is clipped to itself, so long text cannot run over the frame; RestoreDC
            // lifts the clip for the next row.
            dc.SaveDC();
            dc.IntersectClipRect(row);
            dc.TextOut(row.left + 3, row.top + 1, owner_.items_[static_cast<size_t>(i)].text);
            dc.RestoreDC(-1);
        }
        // A bar along the right edge shows where the visible items lie in a longer list; it
        // can be dragged.
        if (scrolls()) dc.FillSolidRect(thumb(), gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
    }
    // Rows start below the one-pixel frame: with top_ 4 and 16-pixel rows, y 20 gives 4 + 19 / 16
    // = 5. Answers -1 on the top frame line and below the last item.
    int item_at(int y) const {
        const int i = top_ + (y - 1) / owner_.ItemHeight();
        return y >= 1 && i < owner_.GetCount() ? i : -1;
    }
    void OnMouseMove(std::uint32_t, int x, int y) override {
        // Tested before the bounds, so a drag goes on when the pointer slips off the list.
        if (dragging_) {
            // The thumb follows the pointer; its free travel spans every first visible item.
            const int travel = std::max(1, track() - thumb_height());
            const int items = owner_.GetCount() - visible_;
            // With 100 items, 6 visible and a free travel of 80 pixels, 40 pixels down move 40 *
            // 94 / 80 = 47 items. Counting from where the drag began keeps rounding from adding
            // up.
            const int moved = static_cast<int>(static_cast<long long>(y - drag_y_) * items / travel);
            top_ = std::clamp(drag_top_ + moved, 0, std::max(0, items));
            Invalidate();
            return;
        }
        if (!GetClientRect().Contains(x, y)) return;
        const int i = item_at(y);
        if (i >= 0 && i != highlight_) SetHighlight(i);
    }
    void OnLButtonDown(std::uint32_t, int x, int y) override {
        if (!GetClientRect().Contains(x, y)) {
            owner_.close_list();  // a press outside the list
            return;
        }
        if (scrolls() && x >= GetClientRect().right - kBarWidth) {
            // On the bar: the thumb is taken where it was pressed; a press beside it first
            // centres it there.
            const RECT t = thumb();
            if (y < t.top || y >= t.bottom) {
                const int travel = std::max(1, track() - thumb_height());
                const int items = owner_.GetCount() - visible_;
                const int at = y - 1 - thumb_height() / 2;
                top_ = std::clamp(static_cast<int>(static_cast<long long>(at) * items / travel), 0, std::max(0, items));
                Invalidate();
            }
            dragging_ = true;
            drag_y_ = y;
            // Taken after any centring, so the drag continues from the new position.
            drag_top_ = top_;
            return;
        }
        // The release of the click that opened the list can also land here through the capture;
        // without this mark it could choose an item the user never pressed.
        pressed_inside_ = true;
    }
    void OnLButtonUp(std::uint32_t, int x, int y) override {
        if (dragging_) {
            dragging_ = false;
            return;
        }
        if (!pressed_inside_ || !GetClientRect().Contains(x, y)) return;
        const int i = item_at(y);
        if (i < 0) return;
        ComboBox& owner = owner_;
        owner.close_list();
        owner.choose(i);
    }
    void OnMouseWheel(std::uint32_t, int delta, int, int) override {
        // Three items a notch, as desktop lists scroll (at least one for a fine wheel).
        const int notches = std::max(1, std::abs(delta) / 120);
        const int step = 3 * notches * (delta > 0 ? -1 : 1);
        // A delta of 240 moves six items up, -120 three down; the highlight stays on its item.
        top_ = std::clamp(top_ + step, 0, std::max(0, owner_.GetCount() - visible_));
        Invalidate();
    }
    void OnCaptureLost() override {
        // Someone else took the mouse (a menu, say): the list closes.
        if (Exists()) owner_.close_list();
    }

private:
    static constexpr int kBarWidth = 6;
    bool scrolls() const { return owner_.GetCount() > visible_; }
    int track() const { return GetClientRect().Height() - 2; }
    // At least an item high, so a list of hundreds keeps a thumb that can be taken.
    int thumb_height() const {
        // A hundred items with 6 visible on a 96-pixel track give 96 * 6 / 100 = 5, which is then
        // raised to the item height.
        const int proportional = track() * visible_ / std::max(1, owner_.GetCount());
        return std::min(track(), std::max(proportional, std::max(8, owner_.ItemHeight())));
    }
    RECT thumb() const {
        const RECT c = GetClientRect();
        const int items = std::max(1, owner_.GetCount() - visible_);
        // At the last top_ the quotient is the whole free travel, so the thumb ends flush with the
        // track; long long keeps the product from overflowing int.
        const int y0 = 1 + static_cast<int>(static_cast<long long>(track() - thumb_height()) * top_ / items);
        return RECT{c.right - kBarWidth + 1, y0, c.right - 2, y0 + thumb_height()};
    }
    // Scrolls by the least that brings item i into view: from top_ 0 with 6 rows visible, item 9
    // gives top_ 4. With -1, no highlight, the position is left alone.
    void scroll_to(int i) {
        if (i < 0) return;
        if (i < top_) top_ = i;
        if (i >= top_ + visible_) top_ = i - visible_ + 1;
    }

    ComboBox& owner_;
    int highlight_ = -1;
    int top_ = 0;
    int visible_ = 1;
    bool pressed_inside_ = false;
    bool dragging_ = false;  // the bar's thumb is held
    int drag_y_ = 0;
    int drag_top_ = 0;
};

ComboBox::ComboBox() : font_(gfx::Font::Create(gfx::FontRequest{})) {}

ComboBox::~ComboBox() {
    close_list();
}

bool ComboBox::Create(Window& parent, const RECT& rect, int id, std::uint32_t style, int drop_room) {
    drop_room_ = drop_room;
    return CreateChild(parent, rect, id, style);
}

void ComboBox::SetFont(std::shared_ptr<const gfx::Font> font, bool redraw) {
    // Null falls back to the default font rather than being stored, since ItemHeight and painting
    // use font_ unchecked.
    font_ = font != nullptr ? std::move(font) : gfx::Font::Create(gfx::FontRequest{});
    if (redraw) Invalidate();
}

int ComboBox::ItemHeight() const {
    return std::max(1, font_->height() + 2);
}

void ComboBox::ResetContent() {
    // Closed before the items go, as the open list draws from items_ and took its size from their
    // count.
    close_list();
    items_.clear();
    current_ = -1;
    Invalidate();
}

int ComboBox::AddString(const std::u16string& text) {
    items_.push_back(Item{text, 0});
    return static_cast<int>(items_.size()) - 1;
}

void ComboBox::SetItemData(int index, std::intptr_t data) {
    if (index >= 0 && index < GetCount()) items_[static_cast<size_t>(index)].data = data;
}

std::intptr_t ComboBox::GetItemData(int index) const {
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)].data : -1;
}

std::u16string ComboBox::GetLBText(int index) const {
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)].text : std::u16string();
}

int ComboBox::SetCurSel(int index) {
    if (index < -1 || index >= GetCount()) return -1;
    current_ = index;
    if (list_ != nullptr) list_->SetHighlight(index);
    Invalidate();
    return index;
}

Window* ComboBox::DroppedList() const {
    return list_;
}

void ComboBox::choose(int index) {
    index = std::clamp(index, 0, GetCount() - 1);
    if (GetCount() == 0 || index == current_) return;
    SetCurSel(index);
    OnSelChange();
}

void ComboBox::ShowDropDown(bool show) {
    if (show == (list_ != nullptr)) return;
    if (!show) {
        close_list();
        return;
    }
    if (!Exists()) return;
    list_ = new ComboList(*this);
    list_->Open();
    Invalidate();
    // Runs last, once the list is up: items added by an override come too late for the size and
    // visible_, which Open has fixed.
    OnDropDown();
}

void ComboBox::close_list() {
    if (list_ == nullptr) return;
    ComboList* list = list_;
    // Cleared before anything else runs: a loss of capture reported through OnCaptureLost, or a
    // call from OnCloseUp, then finds null and returns at once.
    list_ = nullptr;
    // The list may be closing from inside its own handler.
    list->ReleaseCapture();
    list->DeleteLater();
    if (Exists()) {
        Invalidate();
        OnCloseUp();
    }
}

void ComboBox::OnPaint(gfx::Canvas& dc) {
    const RECT c = GetClientRect();
    const bool focused = HasFocus();
    dc.FillSolidRect(c, gfx::GetSysColor(gfx::COLOR_WINDOW));
    dc.FrameRect(c,
                 gfx::Brush::Solid(gfx::GetSysColor(focused ? gfx::COLOR_HIGHLIGHT : gfx::COLOR_BTNSHADOW)));
    // The arrow button.
    RECT arrow{c.right - kArrowWidth, c.top + 1, c.right - 1, c.bottom - 1};
    dc.FillSolidRect(arrow, gfx::GetSysColor(gfx::COLOR_BTNFACE));
    const int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2;
    const gfx::COLORREF ink = gfx::GetSysColor(gfx::COLOR_BTNTEXT);
    for (int i = 0; i < 4; ++i) dc.FillSolidRect(RECT{cx - 3 + i, cy - 2 + i, cx + 4 - i, cy - 1 + i}, ink);
    // The chosen item.
    RECT text{c.left + 1, c.top + 1, arrow.left, c.bottom - 1};
    // While the list is open the highlight belongs to it, and the face goes back to plain colours.
    if (focused && list_ == nullptr) {
        RECT lit = text;
        lit.left += 1;
        lit.top += 1;
        lit.bottom -= 1;
        dc.FillSolidRect(lit, gfx::GetSysColor(gfx::COLOR_HIGHLIGHT));
    }
    if (current_ >= 0) {
        dc.SaveDC();
        dc.IntersectClipRect(text);
        dc.SelectFont(font_);
        dc.SetBkMode(gfx::TRANSPARENT);
        dc.SetTextColor(
            gfx::GetSysColor(focused && list_ == nullptr ? gfx::COLOR_HIGHLIGHTTEXT : gfx::COLOR_WINDOWTEXT));
        dc.TextOut(text.left + 3, text.top + std::max(0, (text.Height() - font_->height()) / 2),
                   items_[static_cast<size_t>(current_)].text);
        dc.RestoreDC(-1);
    }
}

void ComboBox::OnLButtonDown(std::uint32_t flags, int x, int y) {
    (void)flags, (void)x, (void)y;
    // Focus first: the keys for the open list come to this face, and OnKillFocus on another combo
    // box shuts the list it had open.
    if (!HasFocus()) SetFocus();
    ShowDropDown(list_ == nullptr);
}

void ComboBox::OnMouseWheel(std::uint32_t flags, int delta, int x, int y) {
    (void)flags;
    if (list_ != nullptr) {
        list_->OnMouseWheel(0, delta, 0, 0);
        return;
    }
    // Only a wheel over the face
    // chooses, so scrolling elsewhere never changes the value by accident.
    if (!GetClientRect().Contains(x, y)) return;
    // With nothing chosen either direction takes the first item; otherwise choose clamps at the
    // ends, so a further notch there changes nothing.
    if (GetCount() > 0) choose(current_ < 0 ? 0 : current_ + (delta > 0 ? -1 : 1));
}

void ComboBox::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    (void)repeat, (void)flags;
    const int count = GetCount();
    // While the list is open the keys start from its highlight, which the pointer may have moved
    // away from current_.
    const int at = list_ != nullptr ? list_->Highlighted() : current_;
    auto go = [&](int index) {
        if (count == 0) return;
        index = std::clamp(index, 0, count - 1);
        // choose leaves early when index is already current_, so the highlight is moved here too.
        // With item 2 chosen and the pointer on 3, Up must bring the highlight back to 2.
        if (list_ != nullptr) list_->SetHighlight(index);
        choose(index);
    };
    switch (key) {
        case VK_UP:
            go(at < 0 ? 0 : at - 1);
            break;
        case VK_DOWN:
            go(at < 0 ? 0 : at + 1);
            break;
        case VK_HOME:
            go(0);
            break;
        case VK_END:
            go(count - 1);
            break;
        case VK_PRIOR:
            go(at - 8);
            break;
        case VK_NEXT:
            go(at + 8);
            break;
        case VK_F4:
            ShowDropDown(list_ == nullptr);
            break;
        case VK_RETURN:
        case VK_ESCAPE:
            close_list();
            break;
        default:
            break;
    }
}

// Return and Escape are left out because on a closed face they do nothing; Space is listed though
// it acts through OnChar.
bool ComboBox::UsesKey(std::uint32_t vk) {
    switch (vk) {
        case VK_UP:
        case VK_DOWN:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_F4:
        case VK_SPACE:
            return true;
        default:
            return false;
    }
}

void ComboBox::OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) {
    (void)repeat, (void)flags;
    if (ch == u' ' && typed_.empty()) {
        ShowDropDown(list_ == nullptr);
        return;
    }
    // Control characters are dropped, and so is everything from the surrogates up, so one char16_t
    // holds what is left.
    if (ch < 0x20 || ch >= 0xD800) return;
    const std::int64_t now = GetScreen() != nullptr ? GetScreen()->Now() : 0;
    if (now - typed_at_ > kTypeAheadMs) typed_.clear();
    typed_at_ = now;
    typed_.push_back(static_cast<char16_t>(ch));
    const int count = GetCount();
    if (count == 0) return;
    // The same letter again steps through the items that begin with it.
    const bool repeated = typed_.size() > 1 && std::all_of(typed_.begin(), typed_.end(), [&](char16_t c) {
                              return to_lower(std::u16string(1, c)) == to_lower(std::u16string(1, typed_[0]));
                          });
    const std::u16string prefix = repeated ? typed_.substr(0, 1) : typed_;
    // A first or repeated letter looks past the current item, a longer prefix begins at it. With
    // Saw, Sine, Square and Saw chosen, s gives Sine and a second s Square; s then q tests Sine
    // again first and moves on to Square. The modulo below wraps the search, current item
    // included.
    const int from = typed_.size() == 1 || repeated ? current_ + 1 : std::max(0, current_);
    for (int k = 0; k < count; ++k) {
        const int i = (from + k) % count;
        if (starts_with_ignoring_case(items_[static_cast<size_t>(i)].text, prefix)) {
            if (list_ != nullptr) list_->SetHighlight(i);
            choose(i);
            return;
        }
    }
}

void ComboBox::OnSetFocus(Window* old_focus) {
    (void)old_focus;
    Invalidate();
}

void ComboBox::OnKillFocus(Window* new_focus) {
    (void)new_focus;
    close_list();
    Invalidate();
}

void ComboBox::OnDestroy() {
    // The list lives in the top-level window, not below this one.
    close_list();
}

}  // namespace platform::window
