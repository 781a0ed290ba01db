#pragma once
// X11Screen: a Screen on an X server. Each instance has its own Xlib Display connection and
// one X window, created as a child of a window given by id (the host's editor window); the
// top-level Window of our tree stands for it. The composited image is put on the X window
// after every repaint; opened without a size, it fills the parent window, and grows to hold
// the windows put in it (hosts often size their window after the editor's). Pump reads the pending X
// events without blocking, turns them into our input, and runs one turn of the screen; it is
// called from the editor's idle, under the GUI lock, so no Xlib threading is needed. A popup menu is an override-redirect window of the
// root with the pointer and keyboard grabbed; it is run modally until an entry is chosen (with
// either button, or the arrow keys and Return) or it is dismissed (Escape, a press outside).

#include <cstdint>
#include <memory>

#include "platform/window/Screen.h"

namespace platform::window {

class X11Screen : public Screen {
public:
    // Connects to the X server in DISPLAY; null when there is none or the parent is unknown.
    static std::unique_ptr<X11Screen> OpenChildOf(unsigned long parent_xid, int width, int height);
    ~X11Screen() override;

    Window& Root() { return *root_; }
    // Reads the pending events, dispatches them and repaints; never blocks.
    void Pump();
    unsigned long WindowId() const { return xwindow_; }

protected:
    void Present(Window& top, const RECT& area) override;
    int ChooseFromMenu(const PopupMenu& menu, int x, int y, Window& owner) override;

private:
    X11Screen() = default;
    void fit_to_content();

    void* display_ = nullptr;  // Display*
    unsigned long xwindow_ = 0;
    void* gc_ = nullptr;  // GC
    std::unique_ptr<Window> root_;
    bool keys_down_[256] = {};
};

// The resolver the editor uses by default: the host's handle is an X window id.
Window* X11OpenHostWindow(void* handle);
void X11CloseHostWindow(Window* window);
void X11IdleHostWindow(Window* window);

}  // namespace platform::window
