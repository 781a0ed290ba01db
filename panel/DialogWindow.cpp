/*
 * Runs a modal dialog whose controls are plain records, painted and hit-tested by the window
 * itself; edit fields and the note's scroll bar are real child windows. Controls are added first,
 * then ShowOver creates the window, picks where the box lies in it and makes the edit windows.
 * Mouse and key messages change the records and the focus ids, then reach a subclass through
 * OnButton, OnListSelect, OnEditChange, OnUpDown and OnEditLeft. Keys pass between a focused field
 * and the dialog, so both ends share focus_edit_ and focus_list_. Close ends it all, deferring
 * deletion while a window exists because handlers may still be running.
 */
#include "panel/DialogWindow.h"

#include <algorithm>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/TextLayout.h"
#include "platform/window/EditBox.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"

namespace {

using platform::gfx::POINT;
using platform::gfx::RECT;

// Integer division truncates: 5 units become 7 pixels here, and 14 units become 22 in dlu_y.
int dlu_x(int v) { return v * 3 / 2; }
int dlu_y(int v) { return v * 13 / 8; }

// Created on first use and shared by measuring, painting and the edit fields, so a note's lines
// are drawn in the font they were wrapped for.
const std::shared_ptr<const platform::gfx::Font>& dialog_font() {
    static const std::shared_ptr<const platform::gfx::Font> font =
        platform::gfx::Font::Create(platform::gfx::FontRequest{u"Arial", 12, platform::gfx::FW_NORMAL});
    return font;
}

// Right and bottom edges are excluded, so of two controls that share an edge just one takes a
// press on it.
bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The bar beside a note that scrolls, and the most lines of a note laid out (a longer text
// shows its start).
constexpr int kDialogNoteBarWidth = 14;
constexpr std::size_t kDialogNoteMostLines = 5000;

// At least 1, because note_rows divides by it.
int dialog_line_height() { return std::max(1, dialog_font()->height()); }

}  // namespace

// An edit field's window: it edits as every EditBox does; the dialog's keys (Escape, Return,
// Tab) and the buddy up-down control's (Up, Down) go to the dialog.
class DialogWindow::field : public platform::window::EditBox {
public:
    field(DialogWindow& dialog, int id) : dialog_(dialog), id_(id) {}
    // Destroyed here rather than in the base destructor, where virtual calls would no longer reach
    // this class's overrides.
    ~field() override { Destroy(); }
    int Id() const { return id_; }
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override {
        // The dialog gets first refusal; a key it takes must not also edit the text.
        if (!dialog_.field_key(id_, key)) EditBox::OnKeyDown(key, repeat, flags);
    }
    void OnEditChange() override { dialog_.field_changed(id_, GetWindowText()); }
    void OnSetFocus(Window* old_focus) override {
        // The edit box finishes taking the focus before the dialog hears of it, since
        // field_focused may run a subclass's OnEditLeft.
        EditBox::OnSetFocus(old_focus);
        dialog_.field_focused(id_);
    }

private:
    DialogWindow& dialog_;
    int id_;
};

// The extra 2 pixels are the one-pixel border on both sides. A box of 100 by 50 units becomes 152
// wide (150 + 2) and 105 high (81 + 22 + 2).
DialogWindow::DialogWindow(std::u16string caption, int width_dlu, int height_dlu)
    : caption_(std::move(caption)), width_(dlu_x(width_dlu) + 2), height_(dlu_y(height_dlu) + kCaptionHeight + 2) {}

// Defined here because the header merely declares field and veil, and the unique_ptr members need
// the full types to delete them.
DialogWindow::~DialogWindow() = default;

// The returned reference points into controls_, so the next AddControl may invalidate it. Edit
// controls have to be added before ShowOver, which is where their windows are made.
DialogWindow::control& DialogWindow::AddControl(int id, kind type, int x, int y, int w, int h, std::u16string text) {
    control c;
    c.id = id;
    c.type = type;
    // Both edges are converted from units, not the width, so controls that touch in units also
    // touch in pixels despite rounding. With x 5 and w 5 the edges are 1 + 7 = 8 and 1 + 15 = 16,
    // where the next control at x 10 starts.
    c.rect = RECT{1 + dlu_x(x), 1 + kCaptionHeight + dlu_y(y), 1 + dlu_x(x + w), 1 + kCaptionHeight + dlu_y(y + h)};
    c.text = std::move(text);
    if (c.type == kind::note) lay_out_note(c);
    controls_.push_back(std::move(c));
    sync_note_bar();
    return controls_.back();
}

// The first control with the id wins if ids repeat. The pointer is good until controls_ grows.
DialogWindow::control* DialogWindow::Find(int id) {
    for (control& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

void DialogWindow::ShowControl(int id, bool visible) {
    if (control* c = Find(id)) {
        c->visible = visible;
        if (field* f = field_of(id)) f->Show(visible);
        // A hidden field must not keep the keys: they go back to the dialog, and the subclass gets
        // OnEditLeft.
        if (!visible && focus_edit_ == id) focus_edit(-1);
        sync_note_bar();
        Invalidate();
    }
}

void DialogWindow::SetText(int id, const std::u16string& text) {
    if (control* c = Find(id)) {
        c->text = text;
        if (c->type == kind::note) {
            // A new text is read from its start, whatever the old one was scrolled to.
            c->top = 0;
            lay_out_note(*c);
            sync_note_bar();
        }
        // A field keeps its caret while its text stays; a new text puts the caret at its end.
        if (field* f = field_of(id); f != nullptr && f->GetWindowText() != text) {
            f->SetWindowText(text);
            f->SetSel(static_cast<int>(text.size()), static_cast<int>(text.size()));
        }
        Invalidate();
    }
}

// Use a nonzero id for the field: 0 is how a control says it has no buddy. An unknown up-down id
// is ignored.
void DialogWindow::SetBuddy(int updown_id, int edit_id) {
    if (control* c = Find(updown_id)) c->buddy = edit_id;
}

// Null for other kinds of control, before ShowOver has run, and for a field whose window could not
// be created.
DialogWindow::field* DialogWindow::field_of(int id) {
    for (const std::unique_ptr<field>& f : fields_)
        if (f->Id() == id) return f.get();
    return nullptr;
}

// An id without a field window counts as -1. Passing -1 leaves focus_list_ alone, so callers that
// move to a list set it themselves.
void DialogWindow::focus_edit(int id) {
    field* f = id >= 0 ? field_of(id) : nullptr;
    const int left = focus_edit_;
    // Recorded before SetFocus below, which can come back through field_focused: that then finds
    // the same id and does not report OnEditLeft a second time.
    focus_edit_ = f != nullptr ? id : -1;
    if (focus_edit_ >= 0) focus_list_ = -1;
    if (left >= 0 && left != focus_edit_) OnEditLeft(left);
    if (f != nullptr && f->Exists()) {
        if (!f->HasFocus()) f->SetFocus();
    } else if (Exists() && !HasFocus()) {
        SetFocus();
    }
    Invalidate();
}

// Handles focus that reaches a field's window without focus_edit, bringing the ids into line and
// reporting the field that lost the keys.
void DialogWindow::field_focused(int id) {
    const int left = focus_edit_;
    focus_edit_ = id;
    focus_list_ = -1;
    if (left >= 0 && left != id) OnEditLeft(left);
    Invalidate();
}

void DialogWindow::field_changed(int id, const std::u16string& text) {
    // The record is updated first, so a subclass that reads the control in OnEditChange sees the
    // new text.
    if (control* c = Find(id)) c->text = text;
    OnEditChange(id, text);
}

bool DialogWindow::field_key(int id, std::uint32_t key) {
    using namespace platform::window;
    // A closed dialog's fields live on until the deferred deletion; keys that still arrive are
    // swallowed.
    if (closed_) return true;
    switch (key) {
        case VK_ESCAPE:
        case VK_RETURN:
        case VK_TAB:
            return dialog_key(key);
        case VK_UP:
        case VK_DOWN:
            for (const control& c : controls_)
                if (c.type == kind::updown && c.visible && c.buddy == id) {
                    OnUpDown(c.id, key == VK_UP ? 1 : -1);
                    return true;
                }
            // With no visible up-down control paired to the field, the arrows go to the edit box.
            return false;
        default:
            return false;
    }
}

// Wraps the text to the frame less 4 pixels each side, and wraps again 16 pixels narrower if it
// overflows. These widths must agree with note_text_rect, or the stored lines would not fit the
// area they are painted in.
void DialogWindow::lay_out_note(control& c) {
    using namespace platform::gfx;
    const platform::gfx::TextLayoutBounds bounds{kDialogNoteMostLines, 0};
    const unsigned flags = DT_CENTER | DT_TOP | DT_WORDBREAK;
    const int width = c.rect.Width() - 8;
    std::vector<TextLine> laid = layout_text_lines(*dialog_font(), c.text, width, flags, bounds);
    // A text longer than the frame leaves room for the bar.
    if (static_cast<int>(laid.size()) > note_rows(c))
        laid = layout_text_lines(*dialog_font(), c.text, width - kDialogNoteBarWidth - 2, flags, bounds);
    c.lines.clear();
    for (TextLine& line : laid) c.lines.push_back(std::move(line.text));
    // A shorter text may have fewer lines than the old scroll position, so it is pulled back into
    // range.
    c.top = std::clamp(c.top, 0, std::max(0, static_cast<int>(c.lines.size()) - note_rows(c)));
}

int DialogWindow::note_rows(const control& c) const {
    // Whole rows inside the 4-pixel margins, and at least one. A frame 100 high with 15-pixel
    // lines shows 92 / 15 = 6.
    return std::max(1, (c.rect.Height() - 8) / dialog_line_height());
}

RECT DialogWindow::note_text_rect(const control& c) const {
    const RECT r = ClientRectOf(c);
    const bool scrolls = static_cast<int>(c.lines.size()) > note_rows(c);
    return RECT{r.left + 4, r.top + 4, r.right - 4 - (scrolls ? kDialogNoteBarWidth + 2 : 0), r.bottom - 4};
}

DialogWindow::control* DialogWindow::scrolling_note() {
    for (control& c : controls_)
        if (c.type == kind::note && c.visible && static_cast<int>(c.lines.size()) > note_rows(c)) return &c;
    return nullptr;
}

// Clamps for its callers, which may pass a top out of range: with 20 lines and 6 rows the last top
// is 14, so asking for 20 to reach the end gives 14.
void DialogWindow::scroll_note(control& c, int top) {
    top = std::clamp(top, 0, std::max(0, static_cast<int>(c.lines.size()) - note_rows(c)));
    if (top == c.top) return;
    c.top = top;
    if (note_bar_ != nullptr && note_bar_for_ == c.id) note_bar_->SetPosition(top);
    Invalidate();
}

// Makes the bar match the notes as they are now; call it after a change to a note's text, its
// visibility or the window's existence. Before the dialog is shown it leaves the bar unmade.
void DialogWindow::sync_note_bar() {
    using namespace platform::window;
    control* c = scrolling_note();
    if (c == nullptr || !Exists()) {
        if (note_bar_ != nullptr) note_bar_->Show(false);
        note_bar_for_ = -1;
        return;
    }
    const RECT r = ClientRectOf(*c);
    // One pixel in from the note's edges, so the painted frame stays visible round the bar.
    const RECT place{r.right - 1 - kDialogNoteBarWidth, r.top + 1, r.right - 1, r.bottom - 1};
    if (note_bar_ == nullptr) {
        note_bar_ = std::make_unique<ScrollBar>(true);
        // Set once for the bar's life. It looks the note up by note_bar_for_ at each event instead
        // of holding a pointer, because the bar can move to another note and controls_ can
        // reallocate.
        note_bar_->SetListener([this](int code, int position) {
            control* note = Find(note_bar_for_);
            if (note == nullptr) return;
            const int rows = note_rows(*note);
            switch (code) {
                case SB_LINEUP: scroll_note(*note, note->top - 1); break;
                case SB_LINEDOWN: scroll_note(*note, note->top + 1); break;
                case SB_PAGEUP: scroll_note(*note, note->top - rows); break;
                case SB_PAGEDOWN: scroll_note(*note, note->top + rows); break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: scroll_note(*note, position); break;
                case SB_TOP: scroll_note(*note, 0); break;
                case SB_BOTTOM: scroll_note(*note, static_cast<int>(note->lines.size())); break;
                default: break;
            }
        });
    }
    if (!note_bar_->Exists())
        note_bar_->CreateChild(*this, place, 0, WS_VISIBLE);
    else
        note_bar_->SetWindowPos(place);
    note_bar_->Show(true);
    note_bar_for_ = c->id;
    note_bar_->SetRange(static_cast<int>(c->lines.size()) - 1, note_rows(*c));
    note_bar_->SetPosition(c->top);
}

int DialogWindow::NoteLineCount(int id) {
    control* c = Find(id);
    return c != nullptr ? static_cast<int>(c->lines.size()) : 0;
}

int DialogWindow::NoteRowsShown(int id) {
    control* c = Find(id);
    // The last page is full, since top is clamped; the smaller value applies when the whole text
    // is shorter than the frame.
    return c != nullptr ? std::min(note_rows(*c), static_cast<int>(c->lines.size()) - c->top) : 0;
}

// dialog_key asks list_key first, so a list that takes the key keeps the note from scrolling.
bool DialogWindow::note_key(std::uint32_t key) {
    using namespace platform::window;
    if (focus_edit_ >= 0) return false;
    control* c = scrolling_note();
    if (c == nullptr) return false;
    const int rows = note_rows(*c);
    switch (key) {
        case VK_UP: scroll_note(*c, c->top - 1); return true;
        case VK_DOWN: scroll_note(*c, c->top + 1); return true;
        case VK_PRIOR: scroll_note(*c, c->top - rows); return true;
        case VK_NEXT: scroll_note(*c, c->top + rows); return true;
        case VK_HOME: scroll_note(*c, 0); return true;
        case VK_END: scroll_note(*c, static_cast<int>(c->lines.size())); return true;
        default: return false;
    }
}

// Sets the selection without calling OnListSelect. The index is stored as given, and -1 selects
// nothing and leaves the scroll position alone.
void DialogWindow::SetSelection(int id, int index) {
    if (control* c = Find(id)) {
        c->selection = index;
        KeepRowInView(*c, index);
        Invalidate();
    }
}

// Scrolls by the least that shows the row. In a list 80 pixels high, 5 rows fit, so row 7 with top
// 0 moves top to 3 and becomes the last row shown.
void DialogWindow::KeepRowInView(control& c, int row) {
    if (row < 0) return;
    const int rows = std::max(1, c.rect.Height() / kRowHeight);
    if (row < c.top) c.top = row;
    if (row >= c.top + rows) c.top = row - rows + 1;
}

// Covers the editor while the dialog is a window of its own: the panel under it takes no
// input, and keys that reach it (the host handed the editor the keyboard) go to the dialog.
class DialogWindow::veil : public platform::window::Window {
public:
    explicit veil(DialogWindow& dialog) : dialog_(dialog) {}
    ~veil() override { Destroy(); }
    void OnPaint(platform::gfx::Canvas& dc) override { dc.FillSolidRect(GetClientRect(), 0x808080); }
    // Passing the current id changes no focus state and so reports no OnEditLeft; it just returns
    // the keyboard to whoever had it.
    void OnLButtonDown(std::uint32_t, int, int) override { dialog_.focus_edit(dialog_.focus_edit_); }
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override {
        dialog_.OnKeyDown(key, repeat, flags);
    }
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override { dialog_.OnChar(ch, repeat, flags); }
    void OnSetFocus(Window*) override {
        // The dialog (or its field that had the keys) takes the keyboard on.
        if (dialog_.Exists()) dialog_.focus_edit(dialog_.focus_edit_);
    }

private:
    DialogWindow& dialog_;
};

// On success box_ holds the box's place in the new window's client area: offset when the window
// covers the editor, at 0,0 when the window is the box. ClientRectOf relies on this, so painting
// and hit tests work alike in both.
bool DialogWindow::ShowOver(platform::window::Window& editor) {
    using namespace platform::window;
    Window* parent = editor.GetParent() != nullptr ? editor.GetParent() : &editor;
    if (!parent->Exists() || parent->GetScreen() == nullptr) return false;
    const RECT area = parent->GetClientRect();
    if (width_ <= area.Width() && height_ <= area.Height()) {
        // The box in the middle of a cover over the editor.
        const int left = (area.Width() - width_) / 2;
        const int top = (area.Height() - height_) / 2;
        // A 152 by 105 box in a 400 by 300 area lands at 124, 97.
        box_ = RECT{left, top, left + width_, top + height_};
        if (!CreateChild(*parent, area, 0, WS_CHILD | WS_VISIBLE)) return false;
        BringToTop();
    } else {
        // A window of its own, centred over the editor and kept on the desktop.
        Screen& screen = *parent->GetScreen();
        const POINT origin = parent->ClientToScreen(POINT{0, 0});
        const RECT desk = screen.DesktopArea();
        int left = origin.x + (area.Width() - width_) / 2;
        int top = origin.y + (area.Height() - height_) / 2;
        // The near edge is applied last and wins: if the box is larger than the desktop, its left
        // and top stay in view and the far side runs off. The caption is therefore still
        // reachable.
        left = std::max(desk.left, std::min(left, desk.right - width_));
        top = std::max(desk.top, std::min(top, desk.bottom - height_));
        box_ = RECT{0, 0, width_, height_};
        // Held locally until the top-level window exists, so a failure below destroys the veil and
        // uncovers the editor again.
        auto cover = std::make_unique<veil>(*this);
        if (!cover->CreateChild(*parent, area, 0, WS_CHILD | WS_VISIBLE)) return false;
        cover->BringToTop();
        if (!CreateTopLevel(screen, RECT{left, top, left + width_, top + height_}, WS_VISIBLE)) return false;
        veil_ = std::move(cover);
        own_window_ = true;
    }
    for (const control& c : controls_) {
        if (c.type != kind::edit) continue;
        auto f = std::make_unique<field>(*this, c.id);
        // A field that fails to create is skipped, and its control stays in the list without a
        // window.
        if (!f->Create(*this, ClientRectOf(c), c.id, WS_CHILD | WS_BORDER | (c.visible ? WS_VISIBLE : 0u))) continue;
        f->SetFont(dialog_font(), false);
        f->SetMargins(2, 2);
        f->SetWindowText(c.text);
        fields_.push_back(std::move(f));
    }
    // The calls made while controls were being added had no window to put a bar in, so the bar is
    // made now.
    sync_note_bar();
    SetFocus();
    Invalidate();
    return true;
}

// The dialog must have been allocated with new, since it deletes itself here. A dialog without a
// window is gone when this returns, so callers must not touch it afterwards.
void DialogWindow::Close() {
    if (closed_) return;
    // Set before the callback, so a callback that cancels or closes the dialog again returns at
    // once.
    closed_ = true;
    if (on_close_) on_close_(*this);
    // The veil may be running the handler that closes the dialog: it goes on the next turn.
    if (veil_ != nullptr) veil_.release()->DeleteLater();
    if (Exists())
        DeleteLater();
    else
        delete this;
}

RECT DialogWindow::ClientRectOf(const control& c) const {
    return RECT{box_.left + c.rect.left, box_.top + c.rect.top, box_.left + c.rect.right, box_.top + c.rect.bottom};
}

POINT DialogWindow::ControlCentre(int id) {
    control* c = Find(id);
    if (c == nullptr) return POINT{-1, -1};
    const RECT r = ClientRectOf(*c);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Scrolls the list as a side effect. With the list's top at 100, first visible row 3 and row 7
// asked for, y is 100 + 1 + 4 * 16 + 8 = 173.
POINT DialogWindow::ListRowPoint(int id, int row) {
    control* c = Find(id);
    if (c == nullptr) return POINT{-1, -1};
    KeepRowInView(*c, row);
    const RECT r = ClientRectOf(*c);
    return POINT{(r.left + r.right) / 2, r.top + 1 + (row - c->top) * kRowHeight + kRowHeight / 2};
}

int DialogWindow::DefaultButton() const {
    for (const control& c : controls_)
        if (c.type == kind::default_button && c.visible) return c.id;
    return -1;
}

void DialogWindow::OnPaint(platform::gfx::Canvas& dc) {
    using namespace platform::gfx;
    const int saved = dc.SaveDC();
    dc.SelectFont(dialog_font());
    dc.SetBkMode(TRANSPARENT);
    // The editor under the dialog is dimmed by a plain veil: it takes no input meanwhile.
    const RECT all = GetClientRect();
    if (!own_window_) dc.FillSolidRect(all, 0x808080);
    dc.FillSolidRect(box_, 0xF0F0F0);
    // Rectangle fills with the current brush; the hollow one keeps each frame from painting over
    // the fill just made.
    dc.SelectBrush(Brush::Hollow());
    dc.SelectPen(Pen{PS_SOLID, 1, 0x404040});
    dc.Rectangle(box_);
    RECT caption{box_.left + 1, box_.top + 1, box_.right - 1, box_.top + 1 + kCaptionHeight};
    dc.FillSolidRect(caption, 0x97572B);
    dc.SetTextColor(0xFFFFFF);
    RECT caption_text{caption.left + 6, caption.top, caption.right, caption.bottom};
    dc.DrawText(caption_, caption_text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    dc.SetTextColor(0x000000);
    for (const control& c : controls_) {
        if (!c.visible) continue;
        RECT r = ClientRectOf(c);
        switch (c.type) {
            case kind::button:
            case kind::default_button: {
                dc.FillSolidRect(r, 0xE1E1E1);
                dc.SelectPen(Pen{PS_SOLID, c.type == kind::default_button ? 2 : 1, c.type == kind::default_button ? 0x97572Bu : 0xADADADu});
                dc.Rectangle(r);
                RECT t = r;
                dc.DrawText(c.text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                break;
            }
            case kind::text: {
                // A label may run past its place (our font is wider than the one the places
                // were made for); the box still clips it.
                RECT t = r;
                dc.DrawText(c.text, t, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
                break;
            }
            case kind::note: {
                dc.FillSolidRect(r, 0xFFFFFF);
                dc.SelectPen(Pen{PS_SOLID, 1, 0x7A7A7A});
                dc.Rectangle(r);
                // The lines from the first one scrolled to; the bar (a child window) sits
                // at the frame's right while the text is longer than the frame.
                const RECT t = note_text_rect(c);
                const int h = dialog_line_height();
                dc.SaveDC();
                dc.IntersectClipRect(t);
                // Goes on while a line starts inside the area, so a partly visible last line is
                // drawn and clipped, though note_rows does not count it.
                for (int i = c.top; i < static_cast<int>(c.lines.size()) && (i - c.top) * h < t.Height(); ++i) {
                    RECT line{t.left, t.top + (i - c.top) * h, t.right, t.top + (i - c.top + 1) * h};
                    // DT_NOPREFIX shows an ampersand as itself instead of turning it into an
                    // underline.
                    dc.DrawText(c.lines[static_cast<std::size_t>(i)], line, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
                }
                dc.RestoreDC();
                break;
            }
            case kind::edit:
                // The field's own window draws it.
                break;
            case kind::list: {
                dc.FillSolidRect(r, 0xFFFFFF);
                dc.SelectPen(Pen{PS_SOLID, 1, 0x7A7A7A});
                dc.Rectangle(r);
                dc.SaveDC();
                dc.IntersectClipRect(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
                // One row more than fits whole, for the partial row at the bottom, which the clip
                // cuts.
                const int rows = r.Height() / kRowHeight + 1;
                for (int i = 0; i < rows; ++i) {
                    const int item = c.top + i;
                    if (item >= static_cast<int>(c.items.size())) break;
                    RECT row{r.left + 1, r.top + 1 + i * kRowHeight, r.right - 1, r.top + 1 + (i + 1) * kRowHeight};
                    if (item == c.selection) dc.FillSolidRect(row, 0xFF9933);
                    dc.SetTextColor(item == c.selection ? 0xFFFFFF : 0x000000);
                    RECT t{row.left + 3, row.top, row.right, row.bottom};
                    dc.DrawText(c.items[static_cast<std::size_t>(item)], t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
                }
                dc.SetTextColor(0x000000);
                dc.RestoreDC();
                break;
            }
            case kind::updown: {
                dc.FillSolidRect(r, 0xE1E1E1);
                dc.SelectPen(Pen{PS_SOLID, 1, 0xADADAD});
                dc.Rectangle(r);
                const int mid = (r.top + r.bottom) / 2;
                dc.MoveTo(r.left, mid);
                dc.LineTo(r.right, mid);
                dc.SelectBrush(Brush::Solid(0x404040));
                dc.SelectPen(Pen{PS_SOLID, 1, 0x404040});
                const int cx = (r.left + r.right) / 2;
                const POINT up[] = {{cx - 3, mid - 2}, {cx + 3, mid - 2}, {cx, mid - 5}};
                const POINT down[] = {{cx - 3, mid + 2}, {cx + 3, mid + 2}, {cx, mid + 5}};
                dc.Polygon(up);
                dc.Polygon(down);
                // Back to hollow, or the frames of the controls after this one would be filled
                // with the arrow colour.
                dc.SelectBrush(Brush::Hollow());
                break;
            }
        }
    }
    dc.RestoreDC(saved);
}

// The first visible control in the order added takes the press. The control cases return right
// after calling a handler, because it may close the dialog or add controls and leave the loop's
// reference stale.
void DialogWindow::OnLButtonDown(std::uint32_t, int x, int y) {
    if (closed_) return;
    // Presses outside the box are taken and ignored: the editor is modal meanwhile.
    for (control& c : controls_) {
        if (!c.visible) continue;
        const RECT r = ClientRectOf(c);
        if (!inside(r, x, y)) continue;
        switch (c.type) {
            case kind::button:
            case kind::default_button:
                OnButton(c.id);
                return;
            case kind::list: {
                // Less the one-pixel frame: a press 41 pixels below the list's top with top at 3
                // is row 3 + 40 / 16 = 5.
                const int item = c.top + (y - r.top - 1) / kRowHeight;
                // Leaving the field first means a subclass gets OnEditLeft before OnListSelect.
                focus_edit(-1);
                focus_list_ = c.id;
                // A press below the last item still gives the list the keys but keeps its
                // selection.
                if (item >= 0 && item < static_cast<int>(c.items.size())) {
                    c.selection = item;
                    Invalidate();
                    OnListSelect(c.id, item);
                }
                return;
            }
            case kind::edit:
                focus_edit(c.id);
                return;
            case kind::updown:
                // The field it steps takes the keys (the arrows step it on).
                if (c.buddy != 0) focus_edit(c.buddy);
                // The upper half steps by 1, the lower by -1.
                OnUpDown(c.id, y < (r.top + r.bottom) / 2 ? 1 : -1);
                return;
            case kind::text:
            case kind::note:
                return;
        }
    }
}

void DialogWindow::OnMouseWheel(std::uint32_t, int delta, int x, int y) {
    for (control& c : controls_) {
        // A standard wheel notch of 120 moves three rows, and a positive delta moves towards the
        // start. Deltas under 40 truncate to nothing.
        if (c.visible && c.type == kind::note && inside(ClientRectOf(c), x, y)) scroll_note(c, c.top - delta / 40);
        if (!c.visible || c.type != kind::list || !inside(ClientRectOf(c), x, y)) continue;
        const int rows = std::max(1, c.rect.Height() / kRowHeight);
        const int most = std::max(0, static_cast<int>(c.items.size()) - rows);
        c.top = std::clamp(c.top - delta / 40, 0, most);
        Invalidate();
    }
}

void DialogWindow::OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) {
    if (closed_) return;
    // Keys that reach the dialog (through its veil, say) while a field has them are the field's.
    if (field* f = field_of(focus_edit_); f != nullptr && f->Exists() && f->IsVisible()) {
        // This runs the field's own override, which offers the key to field_key first, so Escape,
        // Tab and Return still reach dialog_key from here.
        f->OnKeyDown(key, repeat, flags);
        return;
    }
    dialog_key(key);
}

// The order settles who gets a key: Escape and Tab, then a list, then a note, and Return last.
// True means the key is used up.
bool DialogWindow::dialog_key(std::uint32_t key) {
    using namespace platform::window;
    if (closed_) return true;
    if (key == VK_ESCAPE) {
        CancelDialog();
    } else if (key == VK_TAB) {
        // Shift reverses the direction; without a screen to ask, Tab goes forward.
        focus_next_edit(GetScreen() == nullptr || (GetScreen()->KeyState() & MK_SHIFT) == 0);
    } else if (list_key(key) || note_key(key)) {
    } else if (key == VK_RETURN) {
        const int id = DefaultButton();
        // Without a visible default button Return does nothing, but it is still taken.
        if (id >= 0) OnButton(id);
    } else {
        return false;
    }
    return true;
}

// Stops follow the order the controls were added. With nothing focused, Tab starts at the first
// stop and Shift+Tab at the last.
void DialogWindow::focus_next_edit(bool forward) {
    std::vector<const control*> stops;
    for (const control& c : controls_)
        if ((c.type == kind::edit || c.type == kind::list) && c.visible) stops.push_back(&c);
    if (stops.empty()) return;
    const int focused = focus_edit_ >= 0 ? focus_edit_ : focus_list_;
    const auto at = std::find_if(stops.begin(), stops.end(), [&](const control* c) { return c->id == focused; });
    const int n = static_cast<int>(stops.size());
    const int i = at == stops.end() ? (forward ? 0 : n - 1) : static_cast<int>(at - stops.begin()) + (forward ? 1 : -1);
    // Adding n before the second remainder handles -1: with three stops, going back from the first
    // gives (-1 % 3 + 3) % 3 = 2, the last.
    const control& next = *stops[static_cast<std::size_t>((i % n + n) % n)];
    // Copied out before focus_edit, whose OnEditLeft handler may add controls and move the ones
    // that stops points to.
    const int next_id = next.id;
    const bool edit = next.type == kind::edit;
    focus_edit(edit ? next_id : -1);
    focus_list_ = edit ? -1 : next_id;
    // Tabbing into a field selects its text, as a desktop's dialogs do.
    if (field* f = edit ? field_of(next_id) : nullptr) f->SetSel(0, -1);
}

bool DialogWindow::list_key(std::uint32_t key) {
    using namespace platform::window;
    control* c = nullptr;
    if (focus_edit_ < 0) {
        c = Find(focus_list_);
        if (c == nullptr || !c->visible || c->type != kind::list)
            for (control& l : controls_)
                if (l.type == kind::list && l.visible && c == nullptr) c = &l;
    }
    // An empty list leaves the keys to a scrolling note.
    if (c == nullptr || c->items.empty()) return false;
    const int rows = std::max(1, c->rect.Height() / kRowHeight);
    const int last = static_cast<int>(c->items.size()) - 1;
    int row = c->selection;
    switch (key) {
        // With no selection, either arrow picks the first row.
        case VK_UP: row = row < 0 ? 0 : row - 1; break;
        case VK_DOWN: row = row < 0 ? 0 : row + 1; break;
        case VK_PRIOR: row = row - rows; break;
        case VK_NEXT: row = row < 0 ? rows - 1 : row + rows; break;
        case VK_HOME: row = 0; break;
        case VK_END: row = last; break;
        default: return false;
    }
    // Paging past an end stops there: with 20 items and 5 rows, page down from 17 asks for 22 and
    // gets 19.
    row = std::clamp(row, 0, last);
    focus_list_ = c->id;
    // At an end the key is still taken, so it does not scroll a note instead, and OnListSelect is
    // not repeated for the same row.
    if (row == c->selection) return true;
    c->selection = row;
    KeepRowInView(*c, row);
    Invalidate();
    OnListSelect(c->id, row);
    return true;
}

void DialogWindow::OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) {
    if (closed_) return;
    // Characters have no use outside a field, so without a visible focused one they are dropped.
    if (field* f = field_of(focus_edit_); f != nullptr && f->Exists() && f->IsVisible()) f->OnChar(ch, repeat, flags);
}
