#pragma once
// Window: a node of our own in-process window tree. A window has a rectangle in its parent's
// client coordinates (for a top-level window: in screen coordinates), a z-order among its
// siblings, visibility, a style word and a control id. The screen it lives on (Screen.h)
// dispatches messages to the virtual handlers below: paint with a clip box, mouse with
// key-state flags, keys with the repeat flag, characters, commands, timers, focus, capture,
// context-menu and tooltip requests.
//
// Painting is composited: a top-level window owns one image; invalidation adds to its update
// region (top-level client coordinates), and Screen::Update paints every window whose area
// meets it, parents before children, siblings back to front, each clipped to the update
// region and its own visible area.
//
// Deletion from inside a handler: DeleteLater hides and unlinks the window at once (so no
// message reaches it any more) and deletes the object on the screen's next turn.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/Region.h"

namespace platform::window {

using gfx::POINT;
using gfx::RECT;

class Screen;

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // A top-level window on `screen` at `rect` (screen coordinates).
    bool CreateTopLevel(Screen& screen, const RECT& rect, std::uint32_t style = 0);
    // A child window of `parent` at `rect` (the parent's client coordinates).
    bool CreateChild(Window& parent, const RECT& rect, int id, std::uint32_t style = 0);
    // Unlinks the window and its children from the tree (OnDestroy runs on each, children
    // first); focus, capture and timers that point into it are dropped. The objects live on.
    void Destroy();
    // Destroy now; delete the object on the screen's next turn.
    void DeleteLater();
    bool Exists() const { return screen_ != nullptr; }

    Screen* GetScreen() const { return screen_; }
    Window* GetParent() const { return parent_; }
    Window* GetTopLevel();
    // Children from the bottom of the z-order to the top.
    const std::vector<Window*>& Children() const { return children_; }
    int GetId() const { return id_; }
    std::uint32_t GetStyle() const { return style_; }

    RECT GetWindowRect() const { return rect_; }  // in the parent's client coordinates
    RECT GetClientRect() const { return RECT{0, 0, rect_.Width(), rect_.Height()}; }
    void SetWindowPos(const RECT& rect);
    void MoveBy(int dx, int dy);
    void Show(bool visible);
    bool IsVisible() const { return visible_; }
    void BringToTop();
    void SendToBottom();

    POINT ClientToScreen(POINT p) const;
    POINT ScreenToClient(POINT p) const;

    // Invalidation (client coordinates). `erase` asks for OnEraseBackground before the paint.
    void Invalidate(bool erase = false);
    void InvalidateRect(const RECT& r, bool erase = false);
    // The part of the pending update region that falls on this window (client coordinates).
    RECT GetUpdateRect() const;

    void SetCapture();
    static void ReleaseCapture(Screen& screen);
    void ReleaseCapture();
    bool HasCapture() const;
    void SetFocus();
    bool HasFocus() const;

    void SetTimer(int id, int interval_ms);
    void KillTimer(int id);
    // Queues a command message; it arrives on the screen's next turn.
    void PostCommand(int id);

    // Handlers. Points are in client coordinates (context menu: screen coordinates).
    virtual void OnPaint(gfx::Canvas& dc) { (void)dc; }
    virtual void OnEraseBackground(gfx::Canvas& dc) { (void)dc; }
    virtual void OnLButtonDown(std::uint32_t flags, int x, int y) { (void)flags, (void)x, (void)y; }
    virtual void OnLButtonUp(std::uint32_t flags, int x, int y) { (void)flags, (void)x, (void)y; }
    virtual void OnRButtonDown(std::uint32_t flags, int x, int y) { (void)flags, (void)x, (void)y; }
    virtual void OnRButtonUp(std::uint32_t flags, int x, int y) { (void)flags, (void)x, (void)y; }
    virtual void OnMouseMove(std::uint32_t flags, int x, int y) { (void)flags, (void)x, (void)y; }
    // By default a window that has no use for the wheel hands the turn to its parent, at the
    // same screen point: over a readout, a console or any other control that does not scroll,
    // the wheel scrolls the scrolling window around it.
    virtual void OnMouseWheel(std::uint32_t flags, int delta, int x, int y);
    // The sideways wheel (tilt): a positive delta scrolls right. Handed on as the upright one.
    virtual void OnMouseHWheel(std::uint32_t flags, int delta, int x, int y);
    // By default a window hands the request to its parent, as the desktop's default handling
    // does: a control without a menu of its own shows the menu of the window it sits in.
    virtual void OnContextMenu(int screen_x, int screen_y);
    // key: a virtual key; flags: KF_REPEAT when the key was already down.
    virtual void OnKeyDown(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) { (void)key, (void)repeat, (void)flags; }
    virtual void OnKeyUp(std::uint32_t key, std::uint32_t repeat, std::uint32_t flags) { (void)key, (void)repeat, (void)flags; }
    virtual void OnChar(std::uint32_t ch, std::uint32_t repeat, std::uint32_t flags) { (void)ch, (void)repeat, (void)flags; }
    virtual void OnCommand(int id) { (void)id; }
    virtual void OnTimer(int id) { (void)id; }
    virtual void OnSetFocus(Window* old_focus) { (void)old_focus; }
    virtual void OnKillFocus(Window* new_focus) { (void)new_focus; }
    virtual void OnCaptureLost() {}
    virtual void OnDestroy() {}
    // A top-level window's close box was pressed (the desktop asks it to close).
    virtual void OnCloseRequest() {}
    virtual void OnSize(int width, int height) { (void)width, (void)height; }
    // The tooltip text at a client point; empty for none.
    virtual std::u16string GetToolTipText(int x, int y) { (void)x, (void)y; return {}; }
    // What this window, holding the focus, wants of the keyboard: nothing (keys are the
    // host's), keys while the pointer is over the editor (a panel played from the computer
    // keyboard), or every key until it lets go of the focus (a text being edited, an open
    // list). A backend inside a host takes the keyboard for it on a click.
    enum class KeyWant { none, while_pointer_inside, until_done };
    virtual KeyWant WantsKeys() { return KeyWant::none; }
    // Whether this window, holding the focus, acts on the key `vk` (a focused knob on the
    // arrow keys) even though it wants no keys otherwise.
    virtual bool UsesKey(std::uint32_t vk) { (void)vk; return false; }

    // The topmost visible window of this subtree at a client point (this one when no child
    // takes it), or null outside.
    Window* ChildFromPoint(POINT client);
    // The origin of this window's client area in its top-level window's client coordinates.
    POINT OriginInTopLevel() const;
    // The visible part of this window in top-level client coordinates (clipped by ancestors).
    RECT VisibleRectInTopLevel() const;

private:
    friend class Screen;
    friend class HeadlessScreen;
    void unlink_subtree();

    Screen* screen_ = nullptr;
    Window* parent_ = nullptr;
    std::vector<Window*> children_;
    RECT rect_;
    std::uint32_t style_ = 0;
    int id_ = 0;
    bool visible_ = false;
    bool delete_pending_ = false;
    Screen* pending_screen_ = nullptr;  // where a queued deletion waits
    // Top-level windows only: the pending update region (client coordinates) and the
    // composited image.
    gfx::Region update_;
    bool erase_ = false;
    std::unique_ptr<gfx::Canvas> image_;
};

}  // namespace platform::window
