/*
 * Draws a button and turns mouse and Space presses into OnClicked. mouse_down_ and space_down_
 * record what is held, while pressed_ is only the look, changed through set_pressed, which
 * repaints when it differs. A click comes on release: the mouse button let go inside the
 * rectangle, or Space let go while its press is still recorded. Letting go of one input keeps the
 * pressed look while the other is held.
 */
#include "platform/window/PushButton.h"

#include "platform/gfx/SystemColours.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

bool PushButton::Create(Window& parent, const RECT& rect, int id, std::uint32_t style,
                        const std::u16string& caption) {
    // Set before the window is created, so that whatever creation sets off already finds the
    // caption.
    caption_ = caption;
    return CreateChild(parent, rect, id, style);
}

void PushButton::SetWindowText(const std::u16string& caption) {
    caption_ = caption;
    Invalidate();
}

void PushButton::SetFont(std::shared_ptr<const gfx::Font> font, bool redraw) {
    font_ = std::move(font);
    if (redraw) Invalidate();
}

void PushButton::set_pressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    Invalidate();
}

void PushButton::DrawFace(gfx::Canvas& dc, bool pressed) {
    const RECT c = GetClientRect();
    dc.FillSolidRect(c, gfx::GetSysColor(gfx::COLOR_BTNFACE));
    dc.FrameRect(c, gfx::Brush::Solid(gfx::GetSysColor(gfx::COLOR_BTNSHADOW)));
    // A folder: tab and body, one pixel lower while pressed.
    const int d = pressed ? 1 : 0;
    // In a 24 by 24 button the icon's corner is at (6, 8), and at (7, 9) while pressed.
    const int x = c.Width() / 2 - 6 + d, y = c.Height() / 2 - 4 + d;
    const gfx::COLORREF ink = gfx::GetSysColor(gfx::COLOR_BTNTEXT);
    dc.FillSolidRect(RECT{x, y, x + 5, y + 2}, ink);
    dc.FrameRect(RECT{x, y + 2, x + 12, y + 10}, gfx::Brush::Solid(ink));
}

void PushButton::OnPaint(gfx::Canvas& dc) {
    const RECT c = GetClientRect();
    if ((GetStyle() & 0xF) == BS_OWNERDRAW) {
        DrawFace(dc, pressed_);
    } else {
        dc.FillSolidRect(c, gfx::GetSysColor(gfx::COLOR_BTNFACE));
        const gfx::COLORREF light = gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT),
                            dark = gfx::GetSysColor(gfx::COLOR_3DDKSHADOW);
        // Light edges at the top and left look raised; swapping light and dark makes the button
        // look sunk.
        dc.FillSolidRect(RECT{0, 0, c.right, 1}, pressed_ ? dark : light);
        dc.FillSolidRect(RECT{0, 0, 1, c.bottom}, pressed_ ? dark : light);
        dc.FillSolidRect(RECT{0, c.bottom - 1, c.right, c.bottom}, pressed_ ? light : dark);
        dc.FillSolidRect(RECT{c.right - 1, 0, c.right, c.bottom}, pressed_ ? light : dark);
        if (font_ != nullptr) dc.SelectFont(font_);
        dc.SetBkMode(gfx::TRANSPARENT);
        dc.SetTextColor(gfx::GetSysColor(gfx::COLOR_BTNTEXT));
        RECT text = c;
        if (pressed_) text.Offset(1, 1);
        dc.DrawText(caption_, text, gfx::DT_CENTER | gfx::DT_VCENTER | gfx::DT_SINGLELINE | gfx::DT_NOPREFIX);
    }
    if (HasFocus()) {
        RECT f{2, 2, c.right - 2, c.bottom - 2};
        dc.FrameRect(f, gfx::Brush::Solid(gfx::GetSysColor(gfx::COLOR_HIGHLIGHT)));
    }
}

void PushButton::OnLButtonDown(std::uint32_t, int, int) {
    if (!HasFocus()) SetFocus();
    mouse_down_ = true;
    // With the capture, moves and the release still arrive when the pointer has left the button.
    SetCapture();
    set_pressed(true);
}

void PushButton::OnMouseMove(std::uint32_t, int x, int y) {
    // Dragging out shows the button raised and dragging back in shows it sunk, while the press
    // itself goes on.
    if (mouse_down_ && HasCapture()) set_pressed(GetClientRect().Contains(x, y));
}

void PushButton::OnLButtonUp(std::uint32_t, int x, int y) {
    // Worked out before mouse_down_ is cleared; a release without a press here is no click.
    const bool click = mouse_down_ && GetClientRect().Contains(x, y);
    mouse_down_ = false;
    ReleaseCapture();
    set_pressed(space_down_);
    // Comes last, so the handler finds the button already released.
    if (click) OnClicked();
}

void PushButton::OnKeyDown(std::uint32_t key, std::uint32_t, std::uint32_t) {
    if (key != VK_SPACE) return;
    space_down_ = true;
    set_pressed(true);
}

void PushButton::OnKeyUp(std::uint32_t key, std::uint32_t, std::uint32_t) {
    // A Space press that began elsewhere, or that a loss of focus cancelled, makes no click.
    if (key != VK_SPACE || !space_down_) return;
    space_down_ = false;
    set_pressed(mouse_down_);
    OnClicked();
}

bool PushButton::UsesKey(std::uint32_t vk) { return vk == VK_SPACE; }

void PushButton::OnSetFocus(Window*) {
    Invalidate();
}

void PushButton::OnKillFocus(Window*) {
    // Forgets a held Space without clicking, as its release may go to another window.
    space_down_ = false;
    set_pressed(mouse_down_);
    Invalidate();
}

}  // namespace platform::window
