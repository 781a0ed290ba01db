#pragma once
// ScrollBar: a scroll bar drawn by us, as a small child window: an arrow button at each end,
// the track between them and a thumb whose size shows the page. A press on an arrow scrolls by
// a line, on the track by a page towards the press, and dragging the thumb tracks it. What the
// user asks for reaches the owner as scroll codes (the Win32 ones) through the callback; the
// owner decides and sets the position back.

#include <cstdint>
#include <functional>

#include "platform/window/Window.h"

namespace platform::window {

inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;

class ScrollBar : public Window {
public:
    // The colours of the track and of the buttons and thumb (COLORREF).
    static constexpr gfx::COLORREF kTrack = gfx::RGB(50, 53, 60);
    static constexpr gfx::COLORREF kFace = gfx::RGB(86, 90, 99);

    using Listener = std::function<void(int code, int position)>;

    explicit ScrollBar(bool vertical) : vertical_(vertical) {}

    void SetListener(Listener listener) { listener_ = std::move(listener); }
    // The range (from 0), the page and the position; the position is kept within the limit.
    void SetRange(int maximum, int page);
    void SetPosition(int position);
    int GetPosition() const { return position_; }
    int GetMaximum() const { return maximum_; }
    int GetPage() const { return page_; }
    // The largest position: the maximum less (page - 1), or the maximum with a page of 0.
    int GetLimit() const;
    bool IsVertical() const { return vertical_; }

    // The thumb's place along the bar (from its top or left edge) and its length.
    int ThumbStart() const;
    int ThumbLength() const;

    void OnPaint(gfx::Canvas& dc) override;
    void OnLButtonDown(std::uint32_t flags, int x, int y) override;
    void OnMouseMove(std::uint32_t flags, int x, int y) override;
    void OnLButtonUp(std::uint32_t flags, int x, int y) override;
    void OnCaptureLost() override { dragging_ = false; }

private:
    int length() const;     // along the bar
    int thickness() const;  // across
    int track_length() const { return length() - 2 * thickness(); }
    int position_at(int along) const;
    void send(int code, int position);

    bool vertical_;
    int maximum_ = 0;
    int page_ = 0;
    int position_ = 0;
    bool dragging_ = false;
    int drag_grip_ = 0;  // the press point less the thumb's start
    Listener listener_;
};

}  // namespace platform::window
