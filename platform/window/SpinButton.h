#pragma once
// SpinButton: an up-down control of our own window layer: two arrow halves that step a
// position within a range (up counts up), and Up/Down keys with UDS_ARROWKEYS. OnSpin runs
// after every step the user makes. GUI thread.

#include "platform/window/Window.h"

namespace platform::window {

class SpinButton : public Window {
public:
    bool Create(Window& parent, const RECT& rect, int id, std::uint32_t style);
    void SetRange(int lower, int upper);
    int GetLower() const { return lower_; }
    int GetUpper() const { return upper_; }
    void SetPos(int pos);
    int GetPos() const { return pos_; }
    void Enable(bool enabled);
    bool IsEnabled() const { return enabled_; }

    virtual void OnSpin() {}

    void OnPaint(gfx::Canvas& dc) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnLButtonUp(std::uint32_t flags, int x, int y) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    // Up and Down with UDS_ARROWKEYS (see Window::UsesKey).
    bool UsesKey(std::uint32_t vk) override;

private:
    void step(int delta);

    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
    bool enabled_ = true;
    int pressed_half_ = 0;  // 1 up, -1 down
};

}  // namespace platform::window
