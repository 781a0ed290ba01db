#pragma once
// X11Screen: a Screen on an X server. Each instance has its own Xlib Display connection and
// one X window, created as a child of a window given by id (the host's editor window); the
// top-level Window of our tree stands for it. The composited image is put on the X window
// after every repaint; opened without a size, it fills the parent window, and grows to hold
// the editor's own window (the first child of the top window; hosts often size their window
// after the editor's), never for a dialog and never beyond the X screen, which is all a host
// can show of it. Pump reads the pending X events without
// blocking, turns them into our input, and runs one turn of the screen; it is called from the
// editor's idle, under the instance's GUI lock, so no Xlib threading is needed.
//
// Nothing here waits for the user. A popup menu is an override-redirect window of the root
// with the pointer and keyboard grabbed, driven by Pump like the editor's own window: an entry
// chosen (with either button, or the arrow keys and Return) is posted to the menu's owner;
// Escape or a press outside dismisses it. A tooltip is an override-redirect window beside the
// pointer while it rests inside the editor, never while a menu is open; it goes when the
// pointer leaves.
//
// Keys, as hosts deliver them: when the host's window takes the keyboard focus the editor's X
// window takes it on; keys a host forwards to its window (sent events, as Ardour does) are the
// panel's; a left click on a window of ours that wants keys (Window::WantsKeys: a text field,
// an open list, a panel played from the computer keyboard) takes the X focus, given back when
// that window is done with keys or, for a played panel, when the pointer leaves. A key that
// reaches our window while nothing of ours wants it (nor acts on it: a focused knob takes its
// arrow keys) goes back to the host's windows (sent to
// the parent of the host's window), so the host's shortcuts keep working over the editor.
// Further top-level windows of our tree (a dialog larger than the editor) are X windows of
// their own, transient for the host's top-level window, placed in our screen coordinates (those
// of the editor's X window) and kept on the X screen; their input is read like the editor's.
// Keys go to the top window of our tree unless one of ours holds the focus. Any TrueColor
// visual is drawn to (24/32-bit, 16-bit, ...). X errors on our connection are dropped on that
// connection alone; the process's error handler stays the host's.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/Screen.h"

union _XEvent;

namespace platform::window {

class X11KeyText;

class X11Screen : public Screen {
public:
    // Connects to the X server in DISPLAY; null when there is none or the parent is unknown.
    static std::unique_ptr<X11Screen> OpenChildOf(unsigned long parent_xid, int width, int height);
    ~X11Screen() override;

    Window& Root() { return *root_; }
    // Reads the pending events, dispatches them and repaints; never blocks.
    void Pump();
    unsigned long WindowId() const { return xwindow_; }
    // Whether a popup menu is open (its choice is posted to its owner when made).
    bool MenuOpen() const { return !menus_.empty(); }
    // How many menu levels are open once the top one holds the pointer and keyboard (until
    // then it sees no input), else 0.
    int MenuLevelsTakingInput() const;
    // The tooltip's X window while one is shown, else 0.
    unsigned long ToolTipWindowId() const { return tooltip_window_; }
    // The X window of a further top-level window of our tree (0 for none), for tests.
    unsigned long TopLevelWindowId(const Window& top) const;
    RECT DesktopArea() const override;

    // The clipboard is the X server's CLIPBOARD selection: a copy makes our window its owner
    // (and we answer other programs' requests for it as UTF-8 text); a paste asks the owner
    // and hands the text over when it answers, or gives up after kPasteTimeoutMs.
    void CopyText(const std::u16string& text) override;
    void PasteText(PasteDone done) override;
    static constexpr std::int64_t kPasteTimeoutMs = 2000;
    // A pasted text beyond this many bytes is not taken.
    static constexpr long kMaxPasteBytes = 1 << 20;

    // A real X child window of the editor's X window over `window` (an X Window id). It sits
    // in a clipping X window that follows `window` after every turn (moves, scrolling, a
    // scrolling window's edges) and is unmapped while `window` is scrolled out of view or one
    // of our windows covers it (PlaceNativeChild). `window` must call DestroyNativeChild
    // before it goes.
    void* CreateNativeChild(Window& window) override;
    void DestroyNativeChild(void* handle) override;
    // The clipping X window of a native child (0 for an unknown handle), for tests.
    unsigned long NativeChildClipWindow(void* handle) const;
    bool WatchNativeWindow(std::uintptr_t window, NativeEventHandler handler) override;
    void UnwatchNativeWindow(std::uintptr_t window) override;

    struct MenuLevel;

protected:
    void Present(Window& top, const RECT& area) override;
    int ChooseFromMenu(const PopupMenu& menu, int x, int y, Window& owner) override;
    void ToolTipChanged() override;
    void TopLevelAdded(Window& top) override;
    void TopLevelRemoved(Window& top) override;
    bool ToolTipsAllowed() const override { return menus_.empty(); }

private:
    X11Screen();
    void fit_to_content();
    void open_menu_level(const PopupMenu& menu, int root_x, int root_y, bool is_submenu);
    void close_top_menu();
    void close_menus(int chosen);
    void menu_event(MenuLevel& level, bool top, const union _XEvent& e);
    bool choose_menu_item(int item);
    void grab_top_menu();
    void paint_menu(MenuLevel& level);
    void hide_tooltip();
    void take_focus();
    void key_event(const union _XEvent& e, bool forwarded);
    void give_key_back(const union _XEvent& e);
    bool uses_key(const union _XEvent& e);
    void take_keyboard_for_click(unsigned long time);
    void give_keyboard_back_when_done();
    void selection_request(const union _XEvent& e);
    void selection_notify(const union _XEvent& e);
    unsigned long atom(const char* name);

    void* display_ = nullptr;  // Display*
    unsigned long xwindow_ = 0;
    unsigned long parent_ = 0;
    void* gc_ = nullptr;  // GC
    std::unique_ptr<Window> root_;
    bool keys_down_[256] = {};
    std::unique_ptr<X11KeyText> key_text_;  // the text key presses type (made at the first key)
    X11KeyText& key_text();
    bool forwarded_down_[256] = {};  // keys a host forwarded as pressed and not yet released
    bool host_gave_focus_ = false;   // the host's window handed us the keyboard
    bool click_took_focus_ = false;  // a click took the X focus from focus_before_
    unsigned long focus_before_ = 0;
    int revert_before_ = 0;
    bool pointer_inside_ = false;
    std::vector<std::unique_ptr<MenuLevel>> menus_;  // the open menu, then its open submenus
    unsigned long tooltip_window_ = 0;
    std::unique_ptr<gfx::Canvas> tooltip_image_;
    std::u16string clipboard_;  // what we offer while we own CLIPBOARD
    PasteDone paste_done_;      // a paste waiting for the owner's answer
    std::int64_t paste_asked_ms_ = 0;
    struct top_window {
        Window* top = nullptr;
        unsigned long xid = 0;
    };
    std::vector<top_window> top_windows_;
    // Handles an event of a further top-level X window; false (with the pointer's place moved
    // into our screen coordinates) when the editor's own handling should follow.
    bool top_window_event(top_window& w, union _XEvent& e);
    struct native_child;
    void place_native_children();
    std::vector<std::unique_ptr<native_child>> native_children_;
    std::vector<std::pair<unsigned long, NativeEventHandler>> watched_;
};

// The resolver the editor uses by default: the host's handle is an X window id. The open
// screens of every editor in the process are kept in one table under a lock (editors of
// several instances run on different threads).
Window* X11OpenHostWindow(void* handle);
void X11CloseHostWindow(Window* window);
void X11IdleHostWindow(Window* window);

}  // namespace platform::window
