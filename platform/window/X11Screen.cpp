#include "platform/window/X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "platform/window/PopupMenuView.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {
namespace {

// X errors on our own connections (a host window that went away, say) must not end the host
// process; errors on the host's connections go to the handler the host installed.
using XErrorHandlerFn = int (*)(::Display*, XErrorEvent*);
XErrorHandlerFn previous_handler = nullptr;
bool handler_installed = false;
std::vector<::Display*>& our_displays() {
    static std::vector<::Display*> displays;
    return displays;
}

int ignore_x_error(::Display* d, XErrorEvent* e) {
    const auto& ours = our_displays();
    if (std::find(ours.begin(), ours.end(), d) != ours.end() || previous_handler == nullptr) return 0;
    return previous_handler(d, e);
}

std::uint32_t key_flags(unsigned state) {
    std::uint32_t f = 0;
    if (state & ShiftMask) f |= MK_SHIFT;
    if (state & ControlMask) f |= MK_CONTROL;
    if (state & Button1Mask) f |= MK_LBUTTON;
    if (state & Button3Mask) f |= MK_RBUTTON;
    return f;
}

std::uint32_t virtual_key(KeySym sym) {
    switch (sym) {
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_BackSpace: return VK_BACK;
    case XK_Escape: return VK_ESCAPE;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Delete: return VK_DELETE;
    default:
        if (sym >= XK_a && sym <= XK_z) return static_cast<std::uint32_t>(sym - XK_a + 'A');
        if (sym >= XK_0 && sym <= XK_9) return static_cast<std::uint32_t>(sym);
        return 0;
    }
}

std::map<Window*, std::unique_ptr<X11Screen>>& open_screens() {
    static std::map<Window*, std::unique_ptr<X11Screen>> screens;
    return screens;
}

// Puts `area` of a canvas on an X window at the same place.
void put_canvas(::Display* d, ::Window window, GC gc, gfx::Canvas& image, const RECT& area) {
    RECT a = gfx::intersect_rects(area, RECT{0, 0, image.width(), image.height()});
    if (a.IsEmpty()) return;
    int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    int depth = DefaultDepth(d, screen);
    if (depth != 24 && depth != 32) return;  // our pixels are 0x00RRGGBB words
    std::vector<std::uint32_t> pixels(static_cast<size_t>(a.Width()) * a.Height());
    for (int y = 0; y < a.Height(); ++y) {
        const std::uint32_t* row = image.DeviceRow(a.top + y);
        std::copy(row + a.left, row + a.right, pixels.begin() + static_cast<std::ptrdiff_t>(y) * a.Width());
    }
    XImage* ximage = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                                  static_cast<unsigned>(a.Width()), static_cast<unsigned>(a.Height()), 32, 0);
    if (ximage == nullptr) return;
    XPutImage(d, window, gc, ximage, 0, 0, a.left, a.top, static_cast<unsigned>(a.Width()), static_cast<unsigned>(a.Height()));
    ximage->data = nullptr;  // the vector owns the pixels
    XDestroyImage(ximage);
    XFlush(d);
}

Bool is_event_of(::Display*, XEvent* e, XPointer window) {
    return e->xany.window == *reinterpret_cast<::Window*>(window) ? True : False;
}

// Waits (at most `timeout_ms`) for the next event of one window, leaving the events of other
// windows queued for the editor's own pump. False on timeout.
bool next_event_of(::Display* d, ::Window window, XEvent& e, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (XCheckIfEvent(d, &e, &is_event_of, reinterpret_cast<XPointer>(&window))) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        XFlush(d);
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
}

bool grab_pointer(::Display* d, ::Window window) {
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // Another client may hold a grab for a moment (the button that opened the menu).
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (XGrabPointer(d, window, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// How a shown menu ended.
constexpr int kMenuBack = -1;  // Escape or Left in a submenu: back to the menu that opened it

// Shows a menu at a point of the root window and runs it until an item is chosen (its command
// id), the user dismisses it (0) or steps back out of a submenu (kMenuBack). The pointer and
// the keyboard are grabbed meanwhile, so a press outside the menu ends it.
int run_menu(::Display* d, const PopupMenu& menu, int root_x, int root_y, bool is_submenu) {
    PopupMenuView view(menu);
    const SIZE size = view.Size();
    const int screen = DefaultScreen(d);
    const int screen_w = DisplayWidth(d, screen), screen_h = DisplayHeight(d, screen);
    // Kept on the screen: moved left or up when it would run off.
    root_x = std::max(0, std::min(root_x, screen_w - size.cx));
    root_y = std::max(0, std::min(root_y, screen_h - size.cy));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | StructureNotifyMask;
    ::Window window = XCreateWindow(d, DefaultRootWindow(d), root_x, root_y, static_cast<unsigned>(size.cx),
                                    static_cast<unsigned>(size.cy), 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWEventMask, &attributes);
    if (window == 0) return 0;
    GC gc = XCreateGC(d, window, 0, nullptr);
    XMapRaised(d, window);
    gfx::Canvas image(size.cx, size.cy);
    auto repaint = [&] {
        view.Paint(image);
        put_canvas(d, window, gc, image, RECT{0, 0, size.cx, size.cy});
    };
    // The grabs need the window on the screen.
    XEvent e;
    bool mapped = false;
    while (!mapped && next_event_of(d, window, e, 2000)) mapped = e.type == MapNotify;
    int result = 0;
    bool done = !mapped || !grab_pointer(d, window);
    if (!done) {
        XGrabKeyboard(d, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (is_submenu) view.MoveHighlight(true);
        repaint();
    }
    // Opens the submenu of an item; true when that ends this menu too.
    auto open_submenu = [&](int item) {
        const RECT r = view.ItemRect(item);
        const PopupMenu& sub = *menu.Items()[static_cast<size_t>(item)].submenu;
        int chosen = run_menu(d, sub, root_x + r.right, root_y + r.top, true);
        if (chosen != kMenuBack) {
            result = chosen;
            return true;
        }
        // Back here: the submenu's grabs went with its window.
        if (!grab_pointer(d, window)) return true;
        XGrabKeyboard(d, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        return false;
    };
    auto choose = [&](int item) {
        if (item < 0) return false;
        if (view.IsSubmenu(item)) return open_submenu(item);
        result = view.CommandOf(item);
        return true;
    };
    while (!done) {
        if (!next_event_of(d, window, e, 1000)) continue;
        switch (e.type) {
        case Expose:
            if (e.xexpose.count == 0) repaint();
            break;
        case MotionNotify:
            if (view.SetHighlighted(view.ItemAt(POINT{e.xmotion.x, e.xmotion.y}))) repaint();
            break;
        case ButtonPress:
            // A press outside the menu dismisses it (and the menus that opened it).
            if (e.xbutton.x < 0 || e.xbutton.y < 0 || e.xbutton.x >= size.cx || e.xbutton.y >= size.cy) done = true;
            break;
        case ButtonRelease:
            if (e.xbutton.button == Button1 || e.xbutton.button == Button3) done = choose(view.ItemAt(POINT{e.xbutton.x, e.xbutton.y}));
            if (!done) repaint();
            break;
        case KeyPress: {
            KeySym sym = XLookupKeysym(&e.xkey, 0);
            switch (sym) {
            case XK_Down: view.MoveHighlight(true); repaint(); break;
            case XK_Up: view.MoveHighlight(false); repaint(); break;
            case XK_Right:
                if (view.IsSubmenu(view.Highlighted())) {
                    done = open_submenu(view.Highlighted());
                } else {
                    view.MoveHighlightAcross(true);
                }
                if (!done) repaint();
                break;
            case XK_Left:
                if (is_submenu) {
                    result = kMenuBack;
                    done = true;
                } else {
                    view.MoveHighlightAcross(false);
                    repaint();
                }
                break;
            case XK_Return: case XK_KP_Enter: case XK_space:
                done = choose(view.Highlighted());
                if (!done) repaint();
                break;
            case XK_Escape:
                result = is_submenu ? kMenuBack : 0;
                done = true;
                break;
            default: break;
            }
            break;
        }
        case UnmapNotify:
        case DestroyNotify: done = true; break;
        default: break;
        }
    }
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XFreeGC(d, gc);
    XDestroyWindow(d, window);
    XSync(d, False);
    // Drop what is left of the menu window's events.
    while (XCheckIfEvent(d, &e, &is_event_of, reinterpret_cast<XPointer>(&window))) {
    }
    return result;
}

}  // namespace

std::unique_ptr<X11Screen> X11Screen::OpenChildOf(unsigned long parent_xid, int width, int height) {
    if (parent_xid == 0) return nullptr;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0) return nullptr;
    ::Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return nullptr;
    if (!handler_installed) {
        previous_handler = XSetErrorHandler(&ignore_x_error);
        handler_installed = true;
    }
    our_displays().push_back(d);
    std::unique_ptr<X11Screen> s(new X11Screen);
    s->display_ = d;
    if (width <= 1 || height <= 1) {
        // Fill the parent window.
        ::Window root_return;
        int x, y;
        unsigned w = 0, h = 0, border, depth;
        if (XGetGeometry(d, static_cast<::Window>(parent_xid), &root_return, &x, &y, &w, &h, &border, &depth)) {
            width = static_cast<int>(w);
            height = static_cast<int>(h);
        }
    }
    width = std::max(1, width);
    height = std::max(1, height);
    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    attributes.background_pixmap = None;
    s->xwindow_ = XCreateWindow(d, static_cast<::Window>(parent_xid), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWEventMask | CWBackPixmap, &attributes);
    if (s->xwindow_ == 0) return nullptr;
    s->gc_ = XCreateGC(d, s->xwindow_, 0, nullptr);
    XMapWindow(d, s->xwindow_);
    s->root_ = std::make_unique<Window>();
    s->root_->CreateTopLevel(*s, RECT{0, 0, width, height}, WS_VISIBLE);
    XSync(d, False);
    return s;
}

X11Screen::~X11Screen() {
    root_.reset();
    auto* d = static_cast<::Display*>(display_);
    if (d == nullptr) return;
    if (gc_ != nullptr) XFreeGC(d, static_cast<GC>(gc_));
    if (xwindow_ != 0) XDestroyWindow(d, xwindow_);
    XSync(d, False);
    XCloseDisplay(d);
    auto& ours = our_displays();
    ours.erase(std::remove(ours.begin(), ours.end(), d), ours.end());
}

void X11Screen::Present(Window& top, const RECT& area) {
    gfx::Canvas* image = ImageOf(top);
    auto* d = static_cast<::Display*>(display_);
    if (image == nullptr || d == nullptr) return;
    put_canvas(d, xwindow_, static_cast<GC>(gc_), *image, area);
}

int X11Screen::ChooseFromMenu(const PopupMenu& menu, int x, int y, Window&) {
    auto* d = static_cast<::Display*>(display_);
    if (d == nullptr || menu.Count() == 0) return 0;
    // Our screen coordinates are those of our X window; the menu is a window of the root.
    int root_x = x, root_y = y;
    ::Window child;
    XTranslateCoordinates(d, xwindow_, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
    return std::max(0, run_menu(d, menu, root_x, root_y, false));
}

void X11Screen::Pump() {
    auto* d = static_cast<::Display*>(display_);
    if (d == nullptr) return;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.xany.window != xwindow_) continue;
        switch (e.type) {
        case Expose:
            root_->InvalidateRect(RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
            break;
        case ConfigureNotify:
            root_->SetWindowPos(RECT{0, 0, e.xconfigure.width, e.xconfigure.height});
            break;
        case ButtonPress:
            if (e.xbutton.button == Button1)
                MouseEvent(Mouse::left_down, e.xbutton.x, e.xbutton.y, key_flags(e.xbutton.state));
            else if (e.xbutton.button == Button3)
                MouseEvent(Mouse::right_down, e.xbutton.x, e.xbutton.y, key_flags(e.xbutton.state));
            else if (e.xbutton.button == Button4 || e.xbutton.button == Button5)
                WheelEvent(e.xbutton.x, e.xbutton.y, e.xbutton.button == Button4 ? 120 : -120, key_flags(e.xbutton.state));
            break;
        case ButtonRelease:
            if (e.xbutton.button == Button1)
                MouseEvent(Mouse::left_up, e.xbutton.x, e.xbutton.y, key_flags(e.xbutton.state));
            else if (e.xbutton.button == Button3)
                MouseEvent(Mouse::right_up, e.xbutton.x, e.xbutton.y, key_flags(e.xbutton.state));
            break;
        case MotionNotify:
            MouseEvent(Mouse::move, e.xmotion.x, e.xmotion.y, key_flags(e.xmotion.state));
            break;
        case KeyPress:
        case KeyRelease: {
            char text[8] = {};
            KeySym sym = 0;
            int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            // X sends an auto-repeat as a release and a press at the same time: the release is
            // dropped, and a press of a key that is still down carries the repeat flag.
            unsigned code = e.xkey.keycode & 0xFFu;
            if (e.type == KeyRelease && XEventsQueued(d, QueuedAfterReading) > 0) {
                XEvent next;
                XPeekEvent(d, &next);
                if (next.type == KeyPress && next.xkey.time == e.xkey.time && next.xkey.keycode == e.xkey.keycode) break;
            }
            bool repeat = e.type == KeyPress && keys_down_[code];
            keys_down_[code] = e.type == KeyPress;
            if (std::uint32_t vk = virtual_key(sym)) KeyEvent(e.type == KeyPress, vk, repeat);
            if (e.type == KeyPress && n == 1) CharEvent(static_cast<unsigned char>(text[0]));
            break;
        }
        default: break;
        }
    }
    fit_to_content();
    Turn();
    XFlush(d);
}

void X11Screen::fit_to_content() {
    // Our windows (the editor's view) may reach beyond the X window when the host's window had
    // no size yet when the editor opened in it; the X window grows to hold them, and a host
    // that sizes its window after the editor's (Ardour does) follows. It never shrinks, and it
    // never follows the host's window, which would make the two grow each other.
    RECT client = root_->GetClientRect();
    int w = client.Width(), h = client.Height();
    for (Window* child : root_->Children()) {
        if (!child->IsVisible()) continue;
        RECT r = child->GetWindowRect();
        w = std::max(w, r.right);
        h = std::max(h, r.bottom);
    }
    w = std::min(w, 16384);
    h = std::min(h, 16384);
    if (w == client.Width() && h == client.Height()) return;
    XResizeWindow(static_cast<::Display*>(display_), xwindow_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    root_->SetWindowPos(RECT{0, 0, w, h});
}

Window* X11OpenHostWindow(void* handle) {
    auto xid = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle));
    std::unique_ptr<X11Screen> s = X11Screen::OpenChildOf(xid, 1, 1);
    if (!s) return nullptr;
    Window* root = &s->Root();
    open_screens()[root] = std::move(s);
    return root;
}

void X11CloseHostWindow(Window* window) { open_screens().erase(window); }

void X11IdleHostWindow(Window* window) {
    auto it = open_screens().find(window);
    if (it != open_screens().end()) it->second->Pump();
}

}  // namespace platform::window
