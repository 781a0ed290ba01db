#include "platform/window/X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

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
    RECT a = gfx::intersect_rects(area, RECT{0, 0, image->width(), image->height()});
    if (a.IsEmpty()) return;
    int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    int depth = DefaultDepth(d, screen);
    if (depth != 24 && depth != 32) return;  // our pixels are 0x00RRGGBB words
    std::vector<std::uint32_t> pixels(static_cast<size_t>(a.Width()) * a.Height());
    for (int y = 0; y < a.Height(); ++y) {
        const std::uint32_t* row = image->DeviceRow(a.top + y);
        std::copy(row + a.left, row + a.right, pixels.begin() + static_cast<std::ptrdiff_t>(y) * a.Width());
    }
    XImage* ximage = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                                  static_cast<unsigned>(a.Width()), static_cast<unsigned>(a.Height()), 32, 0);
    if (ximage == nullptr) return;
    XPutImage(d, xwindow_, static_cast<GC>(gc_), ximage, 0, 0, a.left, a.top, static_cast<unsigned>(a.Width()),
              static_cast<unsigned>(a.Height()));
    ximage->data = nullptr;  // the vector owns the pixels
    XDestroyImage(ximage);
    XFlush(d);
}

int X11Screen::ChooseFromMenu(const PopupMenu&, int, int, Window&) { return 0; }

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
    Turn();
    XFlush(d);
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
