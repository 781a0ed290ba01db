#pragma once
// EditBox: a text entry of our own window layer, behaving as the edit fields of desktop
// toolkits do: a caret; selection by mouse (press and drag, Shift+click) and by Shift with the
// arrow, Home and End keys; Backspace and Delete; Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V through
// the screen's clipboard; any Unicode character typed; a read-only state; a multi-line mode
// (ES_MULTILINE: Return starts a new line, Up and Down move between lines). A single line
// scrolls sideways to keep the caret in view.
//
// Text is UTF-16; the caret never stands inside a surrogate pair. Line breaks are '\n' ("\r\n"
// given to SetWindowText becomes '\n'). Styles are the ES_ values of WindowTypes.h.
//
// OnEditChange runs after every change the user makes (not after SetWindowText). GUI thread.

#include <memory>
#include <string>

#include "platform/gfx/Font.h"
#include "platform/window/Window.h"

namespace platform::window {

class EditBox : public Window {
public:
    EditBox();
    ~EditBox() override;

    // A child edit box (style: WS_ and ES_ flags).
    bool Create(Window& parent, const RECT& rect, int id, std::uint32_t style);

    void SetWindowText(const std::u16string& text);
    const std::u16string& GetWindowText() const { return text_; }
    void SetFont(std::shared_ptr<const gfx::Font> font, bool redraw = true);
    std::shared_ptr<const gfx::Font> GetFont() const { return font_; }
    void SetMargins(int left, int right);
    void SetReadOnly(bool read_only);
    bool IsReadOnly() const { return read_only_; }
    bool IsMultiline() const;
    // Selection from `start` to `end` (UTF-16 units; -1 as end: the end of the text). The
    // caret stands at `end`.
    void SetSel(int start, int end);
    int SelStart() const;
    int SelEnd() const;
    int Caret() const { return caret_; }
    // Replaces the selection with `text` (as if typed).
    void ReplaceSel(const std::u16string& text);
    // Brings the caret into view.
    void ScrollCaret();

    // Notification of a change made by the user.
    virtual void OnEditChange() {}

    // Window messages: the edit's default handling.
    void OnPaint(gfx::Canvas& dc) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnLButtonUp(std::uint32_t flags, int x, int y) override;
    void OnMouseMove(std::uint32_t flags, int x, int y) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override;
    void OnSetFocus(Window* old_focus) override;
    void OnKillFocus(Window* new_focus) override;
    // A focused edit box keeps every key (Backspace, Delete, Return...) until it lets go.
    KeyWant WantsKeys() override { return read_only_ ? KeyWant::none : KeyWant::until_done; }

    // What typing and pasting may make the text grow to (UTF-16 units).
    static constexpr std::size_t kMaxLength = 32767;

    // The text position nearest to a client point.
    int PositionFromPoint(int x, int y) const;

    // The width in pixels that text has inside the border and margins.
    int TextRoom() const { return text_area().Width(); }

private:
    struct Line {
        int start;
        int end;  // the '\n' or the text's end
    };
    std::vector<Line> lines() const;
    int line_of(int pos) const;
    int x_of(int pos) const;  // in text coordinates (before scrolling), from the line's start
    int line_height() const;
    gfx::RECT text_area() const;
    void move_caret(int pos, bool extend);
    void delete_selection();
    void insert(const std::u16string& text);
    void changed();
    int step_left(int pos) const;
    int step_right(int pos) const;

    std::u16string text_;
    std::shared_ptr<const gfx::Font> font_;
    int caret_ = 0;
    int anchor_ = 0;
    int scroll_x_ = 0;
    int scroll_line_ = 0;
    int margin_left_ = 1;
    int margin_right_ = 1;
    bool read_only_ = false;
    bool selecting_ = false;
    // Lives as long as this window: a paste that answers after the window went away sees it
    // expired.
    std::shared_ptr<EditBox*> self_;
};

}  // namespace platform::window
