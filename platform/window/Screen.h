#pragma once
// Screen: one window system of our own. It holds the top-level windows, the mouse capture,
// the keyboard focus, timers, posted commands, windows waiting for deletion and the tooltip
// state, and dispatches input to windows. A backend derives from it: HeadlessScreen (events
// injected by tests, the composited image read back) or an X11 connection.
//
// Input entry points take screen coordinates; Turn() delivers posted commands, due timers and
// pending deletions, repaints what is invalid and shows the tooltip once the pointer has
// rested for the hover delay. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxTypes.h"
#include "platform/window/GuiThreadQueue.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/Window.h"

namespace platform::window {

class Screen {
public:
    static constexpr int kToolTipDelayMs = 500;

    Screen();
    virtual ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Milliseconds of this screen's clock.
    virtual std::int64_t Now() const;

    Window* GetCapture() const { return capture_; }
    Window* GetFocus() const { return focus_; }
    const std::vector<Window*>& TopLevels() const { return top_levels_; }

    // Input, in screen coordinates. `flags` are the MK_ key-state flags.
    enum class Mouse { move, left_down, left_up, right_down, right_up };
    void MouseEvent(Mouse kind, int x, int y, std::uint32_t flags);
    // The wheel goes to the window under the pointer (the focused one when the pointer is
    // over none of ours). `horizontal`: the sideways wheel.
    void WheelEvent(int x, int y, int delta, std::uint32_t flags, bool horizontal = false);
    // A context-menu request at a screen point (sent to the window under it, which hands it
    // to its parent unless it has a menu of its own).
    void ContextMenuEvent(int x, int y);
    // Keys go to the focused window; `repeat_flag` sets KF_REPEAT.
    void KeyEvent(bool down, std::uint32_t key, bool repeat_flag);
    void CharEvent(std::uint32_t ch);
    // A key the host hands over itself (through the plug-in's dispatcher, not the window
    // system): `vk` (0 for none) and the character a press types (0 for none). The panel takes
    // it when something of ours wants keys or the focused window acts on `vk` (as for keys that
    // reach our windows unasked); a release is the panel's when its press was. Answers whether
    // the panel took it: a key it leaves is the host's. `modifiers` (MK_SHIFT, MK_CONTROL,
    // MK_ALT) are the keys the host says are held with it: they count for this key alone, as
    // hosts need not send the modifier keys themselves. With Control or Alt held the key is a
    // shortcut: the panel takes it only when the focus wants every key or acts on `vk`.
    bool HostKeyEvent(bool down, std::uint32_t vk, std::uint32_t ch, std::uint32_t modifiers = 0);
    // MK_SHIFT and MK_CONTROL while those keys are down (from the key events seen), and
    // during a key the host hands over, the modifiers it names.
    std::uint32_t KeyState() const { return key_state_ | host_modifiers_; }
    // What the window with the keyboard focus wants of the keys (see Window::WantsKeys),
    // asked of it and then its parents; without a focus, of the window the host's keyboard
    // would go to (TakeHostFocus).
    Window::KeyWant KeysWanted();
    // Whether the window with the focus (or one of its parents) acts on the key `vk`.
    bool FocusUsesKey(std::uint32_t vk);
    // The pointer left the screen's windows: no tooltip shows until it comes back, and one
    // shown goes.
    void PointerLeft();

    // Shows `menu` at a screen point for `owner`; a chosen command is posted to the owner
    // (it arrives on the next turn). Answers the chosen command when the backend knows it at
    // once, else 0: a backend whose menus stay open while the host runs on (X11) posts the
    // choice when it is made.
    int TrackPopupMenu(const PopupMenu& menu, int x, int y, Window& owner);

    // One turn of the loop: deletions, posted commands, due timers, repaint, tooltip.
    void Turn();
    // Repaints every invalid part of the top-level windows and presents it.
    void Update();

    // The tooltip shown now (empty when none) and where it was asked for (screen).
    const std::u16string& ToolTipText() const { return tooltip_text_; }
    POINT ToolTipPoint() const { return tooltip_point_; }

    // Where top-level windows may go, in this screen's coordinates (for the X11 backend, the
    // X screen around the editor's window; without a display, a large area from the origin).
    virtual RECT DesktopArea() const { return RECT{0, 0, 1 << 15, 1 << 15}; }

    // The window under a screen point (topmost first), or null.
    Window* WindowFromPoint(POINT screen);

    // Tasks posted here from any thread run at the start of the next turn. Workers keep a
    // std::weak_ptr: once the screen is gone, nothing they post runs.
    const std::shared_ptr<GuiThreadQueue>& GuiQueue() const { return gui_queue_; }

    // The clipboard. Copy puts text on it; Paste hands its text to `done` (on this GUI thread,
    // at once or, when another program holds the clipboard, once it has answered; an empty
    // text when nothing usable is there). This base keeps one process-wide text; the X11
    // backend uses the X server's CLIPBOARD selection.
    using PasteDone = std::function<void(const std::u16string& text)>;
    virtual void CopyText(const std::u16string& text);
    virtual void PasteText(PasteDone done);

    // A native window of the backend over `window`'s client area, for foreign code that needs
    // a parent of its own (a hosted plug-in's editor); null when the backend has none (the
    // headless screen). It stays where it was made until DestroyNativeChild.
    virtual void* CreateNativeChild(Window& window) { (void)window; return nullptr; }
    virtual void DestroyNativeChild(void* handle) { (void)handle; }
    // A window that foreign code made inside a native child (an X Window id), whose exposure,
    // left-button and drag events are read here and handed to `handler` (kinds as the window
    // events of module GUIs: 0 expose, 1 left down, 2 move, 3 left up; points in that window);
    // false when the backend cannot. Ends with UnwatchNativeWindow or the screen.
    using NativeEventHandler = std::function<void(int kind, std::uint32_t flags, int x, int y)>;
    virtual bool WatchNativeWindow(std::uintptr_t window, NativeEventHandler handler) {
        (void)window, (void)handler;
        return false;
    }
    virtual void UnwatchNativeWindow(std::uintptr_t window) { (void)window; }

protected:
    // The composited image of a top-level window (null before it exists).
    static gfx::Canvas* ImageOf(Window& top) { return top.GetTopLevel()->image_.get(); }

    // Backend hooks.
    // A top-level window was made, or is going (its image goes with it).
    virtual void TopLevelAdded(Window& top) { (void)top; }
    virtual void TopLevelRemoved(Window& top) { (void)top; }
    virtual void Present(Window& top, const RECT& area) { (void)top, (void)area; }
    virtual int ChooseFromMenu(const PopupMenu& menu, int x, int y, Window& owner) = 0;
    virtual void CaptureChanged(Window* capture) { (void)capture; }
    virtual void FocusChanged(Window* focus) { (void)focus; }
    virtual void ToolTipChanged() {}
    // Whether a tooltip may show now (a backend with a menu open says no).
    virtual bool ToolTipsAllowed() const { return true; }
    // The window a shown menu's choice goes to (null once it is gone); MenuChosen posts a
    // chosen command to it, if it is still there, and forgets it.
    void SetMenuOwner(Window* owner) { menu_owner_ = owner; }
    void MenuChosen(int id);
    // Gives the keyboard focus to the topmost visible child of the first top-level window
    // (or that window) unless one of ours holds it: the host handed us the keyboard.
    void TakeHostFocus();

private:
    friend class Window;
    struct Timer {
        Window* window;
        int id;
        int interval;
        std::int64_t due;
    };
    struct Posted {
        Window* window;
        int id;
    };

    void add_top_level(Window* w);
    void forget(Window* w);  // drops every reference to w
    void set_capture(Window* w);
    void set_focus(Window* w);
    void schedule_delete(Window* w);
    void cancel_delete(Window* w);
    void paint_subtree(Window& w, gfx::Canvas& canvas, const gfx::Region& dirty, POINT origin, const RECT& visible, bool erase);
    void pointer_moved(POINT screen);
    // Hides the tooltip, and shows none until the pointer moves again.
    void drop_tooltip();
    Window* host_focus_target() const;
    bool alive(Window* w) const;

    std::vector<Window*> top_levels_;
    Window* capture_ = nullptr;
    Window* focus_ = nullptr;
    std::vector<Timer> timers_;
    std::vector<Posted> posted_;
    std::vector<Window*> doomed_;
    POINT pointer_;
    std::int64_t pointer_rest_since_ = 0;
    bool pointer_known_ = false;
    // A tooltip may show once the pointer has moved since the last press or menu.
    bool tooltip_armed_ = true;
    std::u16string tooltip_text_;
    POINT tooltip_point_;
    Window* menu_owner_ = nullptr;
    std::uint32_t key_state_ = 0;
    std::uint32_t host_modifiers_ = 0;  // while a key the host hands over is delivered
    std::vector<std::uint32_t> host_keys_down_;  // keys handed over by the host, pressed and taken
    std::shared_ptr<GuiThreadQueue> gui_queue_ = std::make_shared<GuiThreadQueue>();
};

}  // namespace platform::window
