#pragma once
// Trackbar: a vertical slider of our own window layer (TBS_VERT), its minimum at the top. The
// thumb follows a drag; a press beside it pages toward the press; Up/Down step by one, Page
// Up/Down by a page (a fifth of the range), Home/End go to the ends; the wheel steps. With
// TBS_AUTOTICKS ticks stand beside the channel every tick frequency. OnScroll runs after every
// move the user makes (not after SetPos). GUI thread.

#include "platform/window/Window.h"

namespace platform::window {

class Trackbar : public Window {
public:
    bool Create(Window& parent, const RECT& rect, int id, std::uint32_t style);
    void SetRange(int minimum, int maximum, bool redraw = true);
    int GetRangeMin() const { return min_; }
    int GetRangeMax() const { return max_; }
    void SetTicFreq(int frequency);
    void SetPos(int pos, bool redraw = true);
    int GetPos() const { return pos_; }
    // The position a client y stands for.
    int PosFromY(int y) const;
    int YFromPos(int pos) const;

    virtual void OnScroll() {}

    void OnPaint(gfx::Canvas& dc) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnLButtonUp(std::uint32_t flags, int x, int y) override;
    void OnMouseMove(std::uint32_t flags, int x, int y) override;
    void OnMouseWheel(std::uint32_t flags, int delta, int x, int y) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    // Its keys stay with it in a host that keeps the rest (see Window::UsesKey).
    bool UsesKey(std::uint32_t vk) override;
    void OnSetFocus(Window* old_focus) override;
    void OnKillFocus(Window* new_focus) override;

    static constexpr int kThumbHeight = 10;

private:
    void user_move(int pos);

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    int tic_ = 1;
    bool dragging_ = false;
    int grab_offset_ = 0;
};

}  // namespace platform::window
