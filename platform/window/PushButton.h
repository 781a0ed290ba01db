#pragma once
// PushButton: a push button of our own window layer. It looks pressed while the left button
// is held over it or the space bar is down, and OnClicked runs when it is released there.
// BS_OWNERDRAW buttons show the faces given by SetFaces instead of the drawn face. GUI thread.

#include <memory>
#include <string>

#include "platform/gfx/Font.h"
#include "platform/window/Window.h"

namespace platform::window {

class PushButton : public Window {
public:
    bool Create(Window& parent, const RECT& rect, int id, std::uint32_t style, const std::u16string& caption);
    void SetWindowText(const std::u16string& caption);
    const std::u16string& GetWindowText() const { return caption_; }
    void SetFont(std::shared_ptr<const gfx::Font> font, bool redraw = true);
    bool IsPressed() const { return pressed_; }

    virtual void OnClicked() {}

    void OnPaint(gfx::Canvas& dc) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnLButtonUp(std::uint32_t flags, int x, int y) override;
    void OnMouseMove(std::uint32_t flags, int x, int y) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    // Space presses it (see Window::UsesKey).
    bool UsesKey(std::uint32_t vk) override;
    void OnSetFocus(Window* old_focus) override;
    void OnKillFocus(Window* new_focus) override;

protected:
    // The face of an owner-drawn button; the default paints a small folder symbol.
    virtual void DrawFace(gfx::Canvas& dc, bool pressed);

private:
    void set_pressed(bool pressed);

    std::u16string caption_;
    std::shared_ptr<const gfx::Font> font_;
    bool pressed_ = false;
    bool mouse_down_ = false;
    bool space_down_ = false;
};

}  // namespace platform::window
