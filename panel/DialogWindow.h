#pragma once
// DialogWindow: a dialog of our window layer, modal to one editor. When its box fits in the
// editor it is a child window that covers the whole editor (its parent window's client area),
// so the panel under it takes no input while it is open, and the box is drawn in its middle.
// A box larger than the editor is a top-level window of its own (the backend makes it a
// transient window over the host's), centred over the editor and kept on the desktop, while a
// veil window covers the editor and hands it any keys it gets. The box has a caption and
// simple controls placed in dialog units (8-point font: 1.5 pixels across, 1.625 down):
// buttons, list boxes (scrolled by the wheel), one-line edit fields, up-down controls and
// static texts. Nothing waits: the host's thread runs on, and the dialog reacts to the
// messages the window layer delivers. Return presses the default button, Escape cancels, Tab
// moves between the edit fields and lists, the arrow keys move a list's selection.
// An edit field is an EditBox (caret, selection, Left/Right, Home/End, Delete, the clipboard)
// made when the dialog is shown. An up-down control may have an edit field as its buddy: a
// click on it gives the field the keyboard, and Up and Down in the field step it.
//
// Subclasses act on the control messages; Close ends the dialog: the window is destroyed and
// the object deleted on the screen's next turn (the owner's close callback runs first).
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/ScrollBar.h"
#include "platform/window/Window.h"

class DialogWindow : public platform::window::Window {
public:
    using RECT = platform::gfx::RECT;
    using POINT = platform::gfx::POINT;
    // note: a read-only, centred, multi-line text in a sunken frame; a text longer than the frame
// scrolls (a bar at its right, the wheel over it, and the arrow, page, Home and End keys while
// no edit field or list takes them).
    enum class kind { button, default_button, list, edit, updown, text, note };
    struct control {
        int id = 0;
        kind type = kind::text;
        RECT rect;  // pixels, in the dialog box
        std::u16string text;
        std::vector<std::u16string> items;
        int selection = -1;
        int top = 0;  // the list's (or note's) first visible row
        bool visible = true;
        std::vector<std::u16string> lines;  // a note's text as laid out in its frame
        int buddy = 0;                      // an up-down control's edit field (0: none)
    };
    static constexpr int kRowHeight = 16;
    static constexpr int kCaptionHeight = 22;

    // A box of `width_dlu` x `height_dlu` dialog units titled `caption`.
    DialogWindow(std::u16string caption, int width_dlu, int height_dlu);
    ~DialogWindow() override;

    // Shows the dialog over `editor` (the editor's view window: the dialog, or its veil,
    // covers its parent's client area). False when there is nothing to show it in.
    bool ShowOver(platform::window::Window& editor);
    // Whether the dialog is a top-level window of its own (it did not fit in the editor).
    bool IsOwnWindow() const { return own_window_; }
    // Ends the dialog (the close callback runs once).
    void Close();
    bool IsClosed() const { return closed_; }
    void SetCloseCallback(std::function<void(DialogWindow&)> callback) { on_close_ = std::move(callback); }
    // Cancels the dialog as its Cancel button would (the editor is closing).
    virtual void CancelDialog() { Close(); }

    // Controls, placed in dialog units within the box's client area (below the caption).
    control& AddControl(int id, kind type, int x, int y, int w, int h, std::u16string text = {});
    control* Find(int id);
    void ShowControl(int id, bool visible);
    void SetText(int id, const std::u16string& text);
    void SetSelection(int id, int index);
    // The edit field `edit_id` becomes the buddy of the up-down control `updown_id`.
    void SetBuddy(int updown_id, int edit_id);
    // The id of the edit field that takes the keys, or -1.
    int FocusedEdit() const { return focus_edit_; }
    RECT BoxRect() const { return box_; }
    // The point of a control's centre in the window's client coordinates (for tests).
    POINT ControlCentre(int id);
    // The point of a list row's centre in client coordinates (the row scrolled into view).
    POINT ListRowPoint(int id, int row);
    // A note's lines and how many of them its frame shows at once.
    int NoteLineCount(int id);
    int NoteRowsShown(int id);
    // The note's scroll bar while its text is longer than its frame (null otherwise).
    platform::window::ScrollBar* NoteBar() { return note_bar_ != nullptr && note_bar_->IsVisible() ? note_bar_.get() : nullptr; }

    void OnPaint(platform::gfx::Canvas& dc) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnMouseWheel(std::uint32_t flags, int delta, int x, int y) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    // Return, Escape, Tab and typing in its fields are the dialog's while it is open.
    KeyWant WantsKeys() override { return closed_ ? KeyWant::none : KeyWant::until_done; }
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override;
    void OnCloseRequest() override { CancelDialog(); }

protected:
    virtual void OnButton(int id) { (void)id; }
    virtual void OnListSelect(int id, int index) { (void)id, (void)index; }
    virtual void OnEditChange(int id, const std::u16string& text) { (void)id, (void)text; }
    virtual void OnUpDown(int id, int delta) { (void)id, (void)delta; }
    // The edit field `id` no longer takes the keys (another field or a list took them, or it
    // was hidden).
    virtual void OnEditLeft(int id) { (void)id; }

private:
    class field;
    RECT ClientRectOf(const control& c) const;
    // The keys of the dialog itself (Escape, Tab, Return, a list's or a note's keys), also
    // when an edit field has the keyboard; false for the keys it leaves.
    bool dialog_key(std::uint32_t key);
    // A key in the edit field `id`: the dialog's keys, and Up and Down stepping its up-down
    // control. False for the keys the field edits with.
    bool field_key(int id, std::uint32_t key);
    void field_changed(int id, const std::u16string& text);
    void field_focused(int id);
    field* field_of(int id);
    // The keyboard to the edit field `id` (-1: to the dialog, for its lists).
    void focus_edit(int id);
    void KeepRowInView(control& c, int row);
    int DefaultButton() const;
    // Tab: the next (or previous) edit field or list takes the keys.
    void focus_next_edit(bool forward);
    // Arrows, page keys, Home and End move the selection of the list that takes the keys (the
    // one clicked or tabbed to, else the first shown) while no edit field has them.
    bool list_key(std::uint32_t key);
    // A note: its text laid out (and, when it is longer than the frame, the bar shown beside
    // it); the frame's text area; the rows it shows; scrolling it; the keys that scroll it.
    void lay_out_note(control& c);
    RECT note_text_rect(const control& c) const;
    int note_rows(const control& c) const;
    void scroll_note(control& c, int top);
    bool note_key(std::uint32_t key);
    // The first shown note whose text is longer than its frame; the bar follows it.
    control* scrolling_note();
    void sync_note_bar();
    class veil;

    std::u16string caption_;
    int width_ = 0, height_ = 0;  // the box in pixels
    RECT box_;                    // the box in the window's client coordinates
    std::vector<control> controls_;
    int focus_edit_ = -1;         // id of the focused edit field
    int focus_list_ = -1;         // id of the list the keys move (when no edit field has them)
    bool closed_ = false;
    bool own_window_ = false;
    std::unique_ptr<veil> veil_;  // over the editor while the dialog is a window of its own
    std::vector<std::unique_ptr<field>> fields_;  // the edit fields' windows, once shown
    std::unique_ptr<platform::window::ScrollBar> note_bar_;  // beside a note that scrolls
    int note_bar_for_ = -1;                                  // the id of that note
    std::function<void(DialogWindow&)> on_close_;
};
