/*
 * Holds a UTF-16 string with a caret and an anchor, turns mouse, key and character events into
 * moves and edits of it, and paints the result. The selection is the span between caret_ and
 * anchor_, in either direction; when they are equal nothing is selected. Caret moves by key or
 * mouse go through move_caret. insert and delete_selection alter only the text and those two
 * positions, so their callers finish with changed, which scrolls, repaints and notifies. Lines are
 * not stored: lines() splits the text at '\n' on each call, so an edit leaves no line table to
 * update.
 */
#include "platform/window/EditBox.h"

#include <algorithm>

#include "platform/gfx/SystemColours.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {
namespace {

// The first unit of a UTF-16 pair; a character above U+FFFF takes two units, this one and then a
// low surrogate.
bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Turns both "\r\n" and a lone '\r' into '\n', so the rest of the class looks for one break
// character. The '\r' of a "\r\n" is dropped and its '\n' is copied on the next round: "a\r\nb\rc"
// becomes "a\nb\nc".
std::u16string normalise_breaks(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
            out.push_back(u'\n');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

constexpr int kBorder = 1;

}  // namespace

// self_ points to a heap cell holding this object's address; a pending paste keeps a weak
// reference to that cell instead of a bare pointer to the window.
EditBox::EditBox() : font_(gfx::Font::Create(gfx::FontRequest{})), self_(std::make_shared<EditBox*>(this)) {}

// Clears the cell before the members go, so a callback that still holds a locked reference finds
// null instead of a dead window.
EditBox::~EditBox() {
    *self_ = nullptr;
}

bool EditBox::Create(Window& parent, const RECT& rect, int id, std::uint32_t style) {
    if (!CreateChild(parent, rect, id, style)) return false;
    // The style bit is read once, here; later the state lives in read_only_, which SetReadOnly
    // changes without touching the style.
    read_only_ = (style & ES_READONLY) != 0;
    return true;
}

bool EditBox::IsMultiline() const {
    return (GetStyle() & ES_MULTILINE) != 0;
}

// Replaces everything, including in a read-only field, and is not held to kMaxLength. Caret,
// anchor and scrolling go back to zero because old positions may lie past the end of the new text.
void EditBox::SetWindowText(const std::u16string& text) {
    text_ = normalise_breaks(text);
    // A single-line field keeps the whole text with breaks shown as spaces, unlike insert, which
    // cuts at the first break.
    if (!IsMultiline()) std::replace(text_.begin(), text_.end(), u'\n', u' ');
    caret_ = anchor_ = 0;
    scroll_x_ = scroll_line_ = 0;
    Invalidate();
}

// A null font selects the default one, because measuring and painting use font_ without a null
// check.
void EditBox::SetFont(std::shared_ptr<const gfx::Font> font, bool redraw) {
    font_ = font != nullptr ? std::move(font) : gfx::Font::Create(gfx::FontRequest{});
    if (redraw) Invalidate();
}

void EditBox::SetMargins(int left, int right) {
    margin_left_ = std::max(0, left);
    margin_right_ = std::max(0, right);
    Invalidate();
}

void EditBox::SetReadOnly(bool read_only) {
    read_only_ = read_only;
    Invalidate();
}

int EditBox::SelStart() const {
    return std::min(caret_, anchor_);
}
int EditBox::SelEnd() const {
    return std::max(caret_, anchor_);
}

// A negative end means the end of the text, so SetSel(0, -1) selects all. Both ends are clamped to
// the text, and start may exceed end: the caret then stands at the left of the selection.
void EditBox::SetSel(int start, int end) {
    const int n = static_cast<int>(text_.size());
    if (end < 0) end = n;
    start = std::clamp(start, 0, n);
    end = std::clamp(end, 0, n);
    // Never inside a surrogate pair.
    if (start > 0 && start < n && is_low_surrogate(text_[static_cast<size_t>(start)])) --start;
    // Start moves left and end moves right, so a forward selection that cuts through a pair grows
    // to take in the whole character.
    if (end > 0 && end < n && is_low_surrogate(text_[static_cast<size_t>(end)])) ++end;
    anchor_ = start;
    caret_ = end;
    ScrollCaret();
    Invalidate();
}

// At least 1, since PositionFromPoint and ScrollCaret divide by it.
int EditBox::line_height() const {
    return std::max(1, font_->height());
}

// The client area less the border and, at the sides only, the margins. A window too small for them
// gives an empty rectangle instead of an inverted one, so width and height are not negative.
gfx::RECT EditBox::text_area() const {
    RECT r = GetClientRect();
    const int b = (GetStyle() & WS_BORDER) != 0 ? kBorder : 0;
    r.left += b + margin_left_;
    r.right -= b + margin_right_;
    r.top += b;
    r.bottom -= b;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Each Line runs from its first unit up to, but not including, its '\n'. "a\n" gives {0,1} and
// {2,2}: a trailing break opens an empty last line, and empty text gives {0,0}. The result
// therefore has at least one entry, which callers rely on when they index it.
std::vector<EditBox::Line> EditBox::lines() const {
    std::vector<Line> out;
    int start = 0;
    const int n = static_cast<int>(text_.size());
    for (int i = 0; i < n; ++i) {
        if (text_[static_cast<size_t>(i)] == u'\n') {
            out.push_back(Line{start, i});
            start = i + 1;
        }
    }
    out.push_back(Line{start, n});
    return out;
}

int EditBox::line_of(int pos) const {
    const std::vector<Line> ls = lines();
    for (size_t i = 0; i < ls.size(); ++i)
        if (pos <= ls[i].end) return static_cast<int>(i);
    return static_cast<int>(ls.size()) - 1;
}

int EditBox::x_of(int pos) const {
    const std::vector<Line> ls = lines();
    const Line& l = ls[static_cast<size_t>(line_of(pos))];
    return font_->TextWidth(
        std::u16string_view(text_).substr(static_cast<size_t>(l.start), static_cast<size_t>(pos - l.start)));
}

int EditBox::PositionFromPoint(int x, int y) const {
    const RECT area = text_area();
    const std::vector<Line> ls = lines();
    // A single-line field ignores y. In a multi-line one a point above or below the text is
    // clamped to the first or last line, which lets a drag run outside the window.
    int line = IsMultiline() ? scroll_line_ + (y - area.top) / line_height() : 0;
    line = std::clamp(line, 0, static_cast<int>(ls.size()) - 1);
    const Line& l = ls[static_cast<size_t>(line)];
    const int tx = x - area.left + scroll_x_;
    // The nearest boundary between characters: prefix widths grow with the prefix, so a
    // binary search finds the first boundary at or past the point, then the nearer of it and
    // the one before wins. (Long lines stay cheap.)
    auto width_to = [&](int p) {
        return font_->TextWidth(std::u16string_view(text_).substr(static_cast<size_t>(l.start), static_cast<size_t>(p - l.start)));
    };
    int lo = l.start, hi = l.end;
    // Ends with lo at the first boundary whose prefix width reaches tx, or at the line's end if
    // none does. With boundaries at 0, 8, 16 and 24 pixels and tx = 11, lo becomes 2 (16 pixels);
    // the step below then compares distances 3 and 5 and picks position 1.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (width_to(mid) < tx)
            lo = mid + 1;
        else
            hi = mid;
    }
    int best = lo;
    // The search goes by single units and can stop between the halves of a pair; move past the low
    // half so that step_left returns the start of the same character.
    if (best > l.start && best < static_cast<int>(text_.size()) && (text_[static_cast<size_t>(best)] & 0xFC00) == 0xDC00) ++best;
    const int before = step_left(best);
    // A tie goes to the left boundary. The check against l.start keeps the answer from slipping
    // onto the previous line.
    if (before >= l.start && best > l.start && std::abs(tx - width_to(before)) <= std::abs(width_to(best) - tx)) best = before;
    return best;
}

void EditBox::ScrollCaret() {
    const RECT area = text_area();
    const int width = area.Width();
    const int x = x_of(caret_);
    // Keeps one pixel free for the caret itself. With a width of 100 and the caret at x = 130,
    // scroll_x_ becomes 31 and the caret is drawn in column 99, the last one.
    if (x - scroll_x_ > width - 1) scroll_x_ = x - width + 1;
    if (x < scroll_x_) scroll_x_ = x;
    scroll_x_ = std::max(0, scroll_x_);
    if (IsMultiline()) {
        const int visible = std::max(1, area.Height() / line_height());
        const int line = line_of(caret_);
        if (line < scroll_line_) scroll_line_ = line;
        if (line >= scroll_line_ + visible) scroll_line_ = line - visible + 1;
    }
}

// One character to the left: two units across a surrogate pair, otherwise one, which includes an
// unpaired half. Stays at 0 at the start of the text.
int EditBox::step_left(int pos) const {
    if (pos <= 0) return 0;
    --pos;
    if (pos > 0 && is_low_surrogate(text_[static_cast<size_t>(pos)]) &&
        is_high_surrogate(text_[static_cast<size_t>(pos - 1)]))
        --pos;
    return pos;
}

// The mirror of step_left. After the first step pos is between two units; if they form a pair, one
// more step clears it.
int EditBox::step_right(int pos) const {
    const int n = static_cast<int>(text_.size());
    if (pos >= n) return n;
    ++pos;
    if (pos < n && is_low_surrogate(text_[static_cast<size_t>(pos)]) &&
        is_high_surrogate(text_[static_cast<size_t>(pos - 1)]))
        ++pos;
    return pos;
}

// With extend the anchor stays and the selection grows or shrinks; without it the selection
// collapses to the caret. Positions are clamped to the text but not checked for surrogate pairs,
// so callers pass character boundaries.
void EditBox::move_caret(int pos, bool extend) {
    caret_ = std::clamp(pos, 0, static_cast<int>(text_.size()));
    if (!extend) anchor_ = caret_;
    ScrollCaret();
    Invalidate();
}

void EditBox::delete_selection() {
    const int a = SelStart(), b = SelEnd();
    if (a == b) return;
    text_.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    // Both positions must move to the cut, as either may now lie past the end of the text.
    caret_ = anchor_ = a;
}

void EditBox::insert(const std::u16string& text) {
    std::u16string t = normalise_breaks(text);
    if (!IsMultiline()) {
        // A single line takes the first line of a pasted text.
        const std::size_t br = t.find(u'\n');
        if (br != std::u16string::npos) t.resize(br);
    }
    // Deleting first lets the replaced text make room: a full field with 10 units selected accepts
    // 10 new ones. It also leaves the caret at the point of insertion.
    delete_selection();
    // Typed and pasted text stops at the field's limit, as desktop fields do.
    const std::size_t room = text_.size() < kMaxLength ? kMaxLength - text_.size() : 0;
    if (t.size() > room) {
        t.resize(room);
        if (!t.empty() && (t.back() & 0xFC00) == 0xD800) t.pop_back();  // never half a pair
    }
    text_.insert(static_cast<size_t>(caret_), t);
    caret_ += static_cast<int>(t.size());
    anchor_ = caret_;
}

// The notification comes last, so an override of OnEditChange sees the finished text, caret and
// scroll position.
void EditBox::changed() {
    ScrollCaret();
    Invalidate();
    OnEditChange();
}

// Empty text simply deletes the selection.
void EditBox::ReplaceSel(const std::u16string& text) {
    if (read_only_) return;
    insert(text);
    changed();
}

void EditBox::OnPaint(gfx::Canvas& dc) {
    const RECT client = GetClientRect();
    const bool focused = HasFocus();
    const gfx::COLORREF face = gfx::GetSysColor(read_only_ ? gfx::COLOR_BTNFACE : gfx::COLOR_WINDOW);
    dc.FillSolidRect(client, face);
    if ((GetStyle() & WS_BORDER) != 0)
        dc.FrameRect(client, gfx::Brush::Solid(
                                 gfx::GetSysColor(focused ? gfx::COLOR_HIGHLIGHT : gfx::COLOR_BTNSHADOW)));
    const RECT area = text_area();
    dc.SaveDC();
    dc.IntersectClipRect(area);
    dc.SelectFont(font_);
    dc.SetBkMode(gfx::TRANSPARENT);
    const std::vector<Line> ls = lines();
    const int h = line_height();
    const int sel_a = SelStart(), sel_b = SelEnd();
    // Single lines sit in the middle of the field; several lines start at its top.
    const int top = IsMultiline() ? area.top : area.top + std::max(0, (area.Height() - h) / 2);
    const std::uint32_t align = GetStyle() & (ES_CENTER | ES_RIGHT);
    // Starts at the first scrolled-in line and stops at the first one wholly below the area; a
    // line only partly inside is still drawn and the clip cuts it.
    for (int i = IsMultiline() ? scroll_line_ : 0; i < static_cast<int>(ls.size()); ++i) {
        const int y = top + (i - (IsMultiline() ? scroll_line_ : 0)) * h;
        if (y >= area.bottom) break;
        const Line& l = ls[static_cast<size_t>(i)];
        const std::u16string_view line = std::u16string_view(text_).substr(
            static_cast<size_t>(l.start), static_cast<size_t>(l.end - l.start));
        int x0 = area.left - scroll_x_;
        const int line_width = font_->TextWidth(line);
        // Centre and right alignment apply only while the line fits; a longer line keeps the
        // scrolled left origin so that its hidden part can be reached.
        if (align == ES_CENTER && line_width < area.Width()) x0 = area.left + (area.Width() - line_width) / 2;
        if (align == ES_RIGHT && line_width < area.Width()) x0 = area.right - line_width;
        // The selected part of this line, highlighted when the field has the focus.
        const int a = std::max(sel_a, l.start), b = std::min(sel_b, l.end);
        // The range stops at the line's end, so a selected '\n' shows no highlight of its own and
        // an empty line shows none at all.
        if (focused && a < b) {
            const int xa = x0 + font_->TextWidth(line.substr(0, static_cast<size_t>(a - l.start)));
            const int xb = x0 + font_->TextWidth(line.substr(0, static_cast<size_t>(b - l.start)));
            dc.FillSolidRect(RECT{xa, y, xb, y + h}, gfx::GetSysColor(gfx::COLOR_HIGHLIGHT));
        }
        dc.SetTextColor(gfx::GetSysColor(gfx::COLOR_WINDOWTEXT));
        dc.TextOut(x0, y, line);
        // The whole line is drawn a second time in the highlight colour, clipped to the selection.
        // Drawing only the selected piece could place its glyphs differently from the first pass.
        if (focused && a < b) {
            const int xa = x0 + font_->TextWidth(line.substr(0, static_cast<size_t>(a - l.start)));
            const int xb = x0 + font_->TextWidth(line.substr(0, static_cast<size_t>(b - l.start)));
            dc.SaveDC();
            dc.IntersectClipRect(RECT{xa, y, xb, y + h});
            dc.SetTextColor(gfx::GetSysColor(gfx::COLOR_HIGHLIGHTTEXT));
            dc.TextOut(x0, y, line);
            dc.RestoreDC(-1);
        }
        // The caret is a one-pixel bar, shown only when nothing is selected. Just one line can
        // match, as the next line starts one past this line's end.
        if (focused && caret_ >= l.start && caret_ <= l.end && sel_a == sel_b) {
            const int xc = x0 + font_->TextWidth(line.substr(0, static_cast<size_t>(caret_ - l.start)));
            dc.FillSolidRect(RECT{xc, y, xc + 1, y + h}, gfx::GetSysColor(gfx::COLOR_WINDOWTEXT));
        }
    }
    dc.RestoreDC(-1);
}

void EditBox::OnLButtonDown(std::uint32_t flags, int x, int y) {
    if (!HasFocus()) SetFocus();
    // Without Shift this also sets the anchor, from which a following drag extends the selection.
    move_caret(PositionFromPoint(x, y), (flags & MK_SHIFT) != 0);
    selecting_ = true;
    // With the mouse captured, moves outside the window still arrive here, so a drag can go past
    // the edges and scroll the text.
    SetCapture();
}

void EditBox::OnMouseMove(std::uint32_t flags, int x, int y) {
    (void)flags;
    if (!selecting_ || !HasCapture()) return;
    move_caret(PositionFromPoint(x, y), true);
}

void EditBox::OnLButtonUp(std::uint32_t flags, int x, int y) {
    (void)flags, (void)x, (void)y;
    selecting_ = false;
    ReleaseCapture();
}

void EditBox::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    (void)repeat, (void)flags;
    const std::uint32_t state = GetScreen() != nullptr ? GetScreen()->KeyState() : 0;
    const bool shift = (state & MK_SHIFT) != 0;
    const bool ctrl = (state & MK_CONTROL) != 0;
    const std::vector<Line> ls = lines();
    const int line = line_of(caret_);
    switch (key) {
        case VK_LEFT:
            // Without Shift, an arrow key on a selection only collapses it to the side of the
            // arrow; the caret does not take a further step.
            move_caret(!shift && SelStart() != SelEnd() ? SelStart() : step_left(caret_), shift);
            break;
        case VK_RIGHT:
            move_caret(!shift && SelStart() != SelEnd() ? SelEnd() : step_right(caret_), shift);
            break;
        case VK_HOME:
            move_caret(ctrl || !IsMultiline() ? 0 : ls[static_cast<size_t>(line)].start, shift);
            break;
        case VK_END:
            move_caret(
                ctrl || !IsMultiline() ? static_cast<int>(text_.size()) : ls[static_cast<size_t>(line)].end,
                shift);
            break;
        case VK_UP:
        case VK_DOWN: {
            if (!IsMultiline()) break;
            const int target = line + (key == VK_UP ? -1 : 1);
            if (target < 0 || target >= static_cast<int>(ls.size())) break;
            const RECT area = text_area();
            const int y = area.top + (target - scroll_line_) * line_height();
            move_caret(PositionFromPoint(area.left + x_of(caret_) - scroll_x_, y), shift);
            break;
        }
        case VK_BACK:
            if (read_only_) break;
            // With nothing selected, the character before the caret is selected and then deleted
            // like any selection. At the start of the text the range stays empty, so nothing is
            // deleted and no change is reported.
            if (SelStart() == SelEnd()) anchor_ = step_left(caret_);
            if (SelStart() != SelEnd()) {
                delete_selection();
                changed();
            }
            break;
        case VK_DELETE:
            if (read_only_) break;
            // As for Backspace, but with the character after the caret; at the end of the text
            // nothing happens.
            if (SelStart() == SelEnd()) anchor_ = step_right(caret_);
            if (SelStart() != SelEnd()) {
                delete_selection();
                changed();
            }
            break;
        default:
            if (!ctrl) break;
            if (key == 'A') {
                SetSel(0, -1);
            } else if ((key == 'C' || key == 'X') && SelStart() != SelEnd()) {
                if (GetScreen() != nullptr)
                    GetScreen()->CopyText(text_.substr(static_cast<size_t>(SelStart()),
                                                       static_cast<size_t>(SelEnd() - SelStart())));
                // In a read-only field Ctrl+X still copies but leaves the text in place.
                if (key == 'X' && !read_only_) {
                    delete_selection();
                    changed();
                }
            } else if (key == 'V' && !read_only_ && GetScreen() != nullptr) {
                // The clipboard's answer may come after this window is gone, so the callback
                // captures the weak reference and not this.
                std::weak_ptr<EditBox*> self = self_;
                GetScreen()->PasteText([self](const std::u16string& text) {
                    std::shared_ptr<EditBox*> alive = self.lock();
                    // An empty answer must stop here, since ReplaceSel with empty text would
                    // delete the selection.
                    if (alive == nullptr || *alive == nullptr || text.empty()) return;
                    EditBox* edit = *alive;
                    // Checked again because the window may have been closed or made read-only
                    // since the key was pressed.
                    if (edit->Exists() && !edit->read_only_) edit->ReplaceSel(text);
                });
            }
            break;
    }
}

void EditBox::OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    (void)key, (void)repeat, (void)flags;
}

void EditBox::OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) {
    (void)flags;
    if (read_only_) return;
    const std::uint32_t state = GetScreen() != nullptr ? GetScreen()->KeyState() : 0;
    if ((state & MK_CONTROL) != 0 && ch < 0x20) return;  // Ctrl+letter: a command, see OnKeyDown
    std::u16string t;
    if (ch == u'\r' || ch == u'\n') {
        if (!IsMultiline()) return;
        t = u"\n";
    } else if (ch < 0x20 || ch == 0x7F || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) {
        return;
    } else if (ch >= 0x10000) {
        // Splits the character into a pair, ten bits in each half. For U+1F600, v is 0xF600: the
        // high half is 0xD800 + 0x3D = 0xD83D, the low half 0xDC00 + 0x200 = 0xDE00.
        const std::uint32_t v = ch - 0x10000;
        t.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        t.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
        t.push_back(static_cast<char16_t>(ch));
    }
    // A repeat of 0 counts as one key press and the count is capped at 256. The first insert
    // replaces the selection, the others follow on, and the listener hears of a single change.
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(1, std::min<std::uint32_t>(repeat, 256)); ++i)
        insert(t);
    changed();
}

void EditBox::OnSetFocus(Window* old_focus) {
    (void)old_focus;
    // The frame colour, highlight and caret all depend on the focus, so the whole field is
    // repainted.
    Invalidate();
}

void EditBox::OnKillFocus(Window* new_focus) {
    (void)new_focus;
    // Ends a drag in progress, so later mouse moves do not go on changing the selection of a field
    // that has lost the focus.
    selecting_ = false;
    Invalidate();
}

}  // namespace platform::window
