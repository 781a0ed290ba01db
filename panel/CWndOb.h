#pragma once
// CWndOb: the visual-object side of a real window of our window layer. A class that is both
// derives from platform::window::Window first and CWndOb second; GetWnd finds the window part.
// It acts on the window for position, focus, capture, invalidation and z-order, and paints
// its windowless children through the process-wide 128 x 128 tile, tile by tile (PaintTiled).
//
// Every window-backed node counts as a user of the shared tile: the tile is in use from the
// first one constructed until the last one is destroyed (InstanceCount). The count is atomic:
// editors of several instances live on different threads.

#include <atomic>
#include <string>

#include "panel/CVisualOb.h"

namespace platform::window {
class Window;
}

class CWndOb : public CVisualOb {
public:
    CWndOb();
    ~CWndOb() override;

    POINT GetScrollOrigin() override { return POINT{0, 0}; }
    platform::window::Window* GetHostWnd() override;
    POINT ToScreen(int x, int y) override;
    void SetCapture() override;
    void KillFocus() override;
    void Invalidate(bool erase) override;
    void Paint(platform::gfx::Canvas& dc) override { (void)dc; }
    void RaiseWindows() override;
    void LowerWindows() override;
    void SetFocus() override;
    void OnParentMoved(int dx, int dy) override;
    void Detach() override;
    void SetRect(const RECT& rect) override;
    RECT GetClientRect() override;
    void InvalidateRect(const RECT& rect) override;
    CWndOb* AsWndOb() override { return this; }
    virtual void GetDragScrollOffset(POINT& out) { out = POINT{0, 0}; }

    // The window part; null when this object is not also a window or its window does not exist.
    platform::window::Window* GetWnd();
    RECT GetRectInHost();
    void GiveWindowFocus();
    // Paints the children tile by tile into `dc` (the window's paint canvas): the clip box is
    // walked in 128-pixel steps from its corner rounded down to a multiple of 4.
    void PaintTiled(platform::gfx::Canvas& dc);
    // Fills the clip box of a canvas with the system window colour.
    static void FillClipWithWindowColour(platform::gfx::Canvas& dc);

    // Takes this object off its parent from inside one of its own window's handlers (an
    // in-place editor closing itself): the window goes now, the object on the window layer's
    // next turn. Without a window the object is deleted at once.
    void CloseFromOwnHandler();

    static int InstanceCount() { return instances_.load(); }

    // Input from the window (points in its client coordinates).
    void DispatchLButtonDown(std::uint32_t flags, int x, int y);
    void DispatchMouseMove(std::uint32_t flags, int x, int y);
    void DispatchLButtonUp(std::uint32_t flags, int x, int y);
    // The visual holding the capture gets a button release (the window lost the focus).
    void ReleaseOnFocusLoss();
    void DispatchContextMenu(int screen_x, int screen_y, int client_x, int client_y);
    // Key messages: to the focused visual when there is one and it is not this one, else here.
    void DispatchKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags);
    void DispatchKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags);
    void DispatchChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags);
    // The visual with a tooltip under a client point and its rectangle in this window's
    // coordinates; null when there is none.
    CVisualOb* ToolHitTest(int x, int y, RECT* rect_out);
    // The tooltip text for a client point; empty when no visual with a tooltip is there.
    std::u16string GetToolTipTextAt(int x, int y);
    // A command from a context menu or an enum-list menu.
    void OnContextMenuCommandRange(int id);
    // Whether a command id belongs to the routed menu ranges.
    static bool IsRoutedMenuCommand(int id);

private:
    // Counted by the editors of every instance in the process, on their own threads.
    static std::atomic<int> instances_;
};
