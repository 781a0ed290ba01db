#pragma once
// ScrollDecorator: a child window that shows one visual larger than itself, with our own drawn
// scroll bars (ScrollBar). It paints through the shared tile like a view, routes mouse and keys
// to the visuals inside, scrolls with its bars (a line is 10 pixels), the keys (arrows, page up
// and down, home, end: when no visual has the focus), and the mouse wheel (Shift: sideways), and
// tells its child the new position (code 13) so that the container can keep it.
//
// Size modes: 0 and 2 take the content size from the child's children, 1 from the visible area
// (nothing to scroll), a negative mode from the child's cached size; 3 as 0, and the window's
// preferred size follows the content. A content measure, when set, answers the content size
// instead of the child's children (the editor's panel: what its modules show, not the view's
// own size). A wheel turn the window cannot use (its bar is off, or at its end) goes on to the
// scrolling window around it.

#include <functional>

#include "panel/CWndOb.h"
#include "platform/window/ScrollBar.h"
#include "platform/window/Window.h"

class ScrollDecorator : public platform::window::Window, public CWndOb {
public:
    static constexpr int kLineStep = 10;
    static constexpr int kAutoScrollTimer = 1;

    explicit ScrollDecorator(int size_mode = 2);
    ~ScrollDecorator() override;

    // Visual side.
    POINT GetScrollOrigin() override { return position_; }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
    void Attach() override;
    void Detach() override;
    void SetRect(const RECT& rect) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void GetDragScrollOffset(POINT& out) override;
    // The visible area (the window less the bars that are on).
    RECT GetClientRect() override { return visible_; }

    // Size mode 3: the preferred size (bars included) is at most `largest` (a side of 0 or less
    // sets no limit); content beyond it scrolls.
    void SetLargestSize(SIZE largest) { largest_ = largest; }
    SIZE LargestSize() const { return largest_; }
    void SetScrollPosition(int x, int y);
    using ContentMeasure = std::function<SIZE()>;
    void SetContentMeasure(ContentMeasure measure) { content_measure_ = std::move(measure); }
    void UpdateScrollBars();
    // bar: 0 horizontal, 1 vertical; code: the ScrollBar codes.
    void OnScroll(int bar, int code, int thumb_position);
    void StartAutoScroll();

    POINT GetScrollPosition() const { return position_; }
    bool HorizontalBarOn() const { return horizontal_on_; }
    bool VerticalBarOn() const { return vertical_on_; }
    platform::window::ScrollBar& HorizontalBar() { return horizontal_bar_; }
    platform::window::ScrollBar& VerticalBar() { return vertical_bar_; }
    CVisualOb* GetChild() const { return child_; }

    // Window side.
    void OnPaint(platform::gfx::Canvas& dc) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnLButtonUp(std::uint32_t flags, int x, int y) override;
    void OnMouseMove(std::uint32_t flags, int x, int y) override;
    void OnMouseWheel(std::uint32_t flags, int delta, int x, int y) override;
    void OnMouseHWheel(std::uint32_t flags, int delta, int x, int y) override;
    void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) override;
    void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) override;
    void OnContextMenu(int screen_x, int screen_y) override;
    void OnCommand(int id) override;
    void OnTimer(int id) override;
    void OnKillFocus(platform::window::Window* new_focus) override;
    std::u16string GetToolTipText(int x, int y) override { return GetToolTipTextAt(x, y); }

    using CWndOb::Invalidate;
    using CWndOb::InvalidateRect;
    using CWndOb::SetCapture;
    using CWndOb::SetFocus;

private:
    SIZE content_size();
    // Scrolls by a wheel's change; false when the position stays.
    bool wheel(int bar, int change);
    void place_bars();

    CVisualOb* child_ = nullptr;
    ContentMeasure content_measure_;
    int size_mode_;
    SIZE largest_{0, 0};
    RECT visible_;
    bool autoscroll_running_ = false;
    bool autoscroll_pending_ = false;
    POINT last_mouse_;
    POINT position_;
    bool vertical_on_ = false;
    bool horizontal_on_ = false;
    int autoscroll_x_ = -1;
    int autoscroll_y_ = -1;
    platform::window::ScrollBar horizontal_bar_{false};
    platform::window::ScrollBar vertical_bar_{true};
    // The square between the two bars, over the content's windows as the bars are (a table's
    // window reaches under them), in the bars' track colour.
    class Corner : public platform::window::Window {
    public:
        void OnPaint(platform::gfx::Canvas& dc) override;
    };
    Corner corner_;
};
