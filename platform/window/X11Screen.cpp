#include "platform/window/X11Screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/SystemColours.h"
#include "platform/window/NativeChildPlacement.h"
#include "platform/window/PopupMenuView.h"
#include "platform/window/ToolTipLayout.h"
#include "platform/window/X11KeyText.h"
#include "platform/window/WindowTypes.h"

// Xlib's hook for turning an error off the wire into an XErrorEvent (from Xlibint.h, whose
// macros we keep out of this file). A hook that answers False drops the error.
extern "C" Bool (*XESetWireToError(::Display*, int, Bool (*)(::Display*, XErrorEvent*, xError*)))(::Display*, XErrorEvent*,
                                                                                                   xError*);

namespace platform::window {
namespace {

// X errors on our own connections (a host window that went away, say) must not end the host
// process. They are dropped on the connection itself, through its wire-to-error hooks, which
// Xlib consults before the process-wide error handler: that handler stays the host's, so
// nothing of ours is left in it once the plug-in is unloaded, and errors on the host's own
// connections reach the host's handler as before.
Bool drop_x_error(::Display*, XErrorEvent*, xError*) { return False; }

void drop_errors_of(::Display* d) {
    for (int code = 1; code < 256; ++code) XESetWireToError(d, code, &drop_x_error);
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
    case XK_Delete:
    case XK_KP_Delete:
        return VK_DELETE;
    case XK_space:
        return VK_SPACE;
    case XK_Home:
    case XK_KP_Home:
        return VK_HOME;
    case XK_End:
    case XK_KP_End:
        return VK_END;
    case XK_Prior:
    case XK_KP_Prior:
        return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next:
        return VK_NEXT;
    case XK_F4:
        return VK_F4;
    default:
        if (sym >= XK_a && sym <= XK_z) return static_cast<std::uint32_t>(sym - XK_a + 'A');
        if (sym >= XK_0 && sym <= XK_9) return static_cast<std::uint32_t>(sym);
        return 0;
    }
}

// The character a key symbol types: Latin-1 symbols are their code points, and symbols of the
// 0x1000000 range carry any Unicode code point (the server's keyboard layout chose the
// symbol). 0 for keys that type nothing.
std::uint32_t character_of(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<std::uint32_t>(sym);
    if (sym >= 0x1000100 && sym <= 0x110FFFF) return static_cast<std::uint32_t>(sym - 0x1000000);
    if (sym == XK_EuroSign) return 0x20AC;
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<std::uint32_t>('0' + (sym - XK_KP_0));
    return 0;
}

struct OpenScreens {
    std::mutex mutex;
    std::map<Window*, std::unique_ptr<X11Screen>> screens;
};

OpenScreens& open_screens() {
    static OpenScreens table;
    return table;
}

// The position and width of the bits of a visual's colour mask.
struct Channel {
    int shift = 0;
    int bits = 0;
};

Channel channel_of(unsigned long mask) {
    Channel c;
    if (mask == 0) return c;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++c.shift;
    }
    while ((mask & 1) != 0) {
        mask >>= 1;
        ++c.bits;
    }
    return c;
}

unsigned long scale_channel(std::uint32_t value8, const Channel& c) {
    if (c.bits == 0) return 0;
    const unsigned long v = c.bits >= 8 ? static_cast<unsigned long>(value8) << (c.bits - 8) : value8 >> (8 - c.bits);
    return v << c.shift;
}

// Puts `area` of a canvas on an X window at the same place. Our pixels are 0x00RRGGBB words;
// a visual of another layout (16-bit, say) gets each pixel converted through its masks.
void put_canvas(::Display* d, ::Window window, GC gc, gfx::Canvas& image, const RECT& area) {
    RECT a = gfx::intersect_rects(area, RECT{0, 0, image.width(), image.height()});
    if (a.IsEmpty()) return;
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    const unsigned w = static_cast<unsigned>(a.Width()), h = static_cast<unsigned>(a.Height());
    const bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                        visual->blue_mask == 0xFF;
    XImage* ximage = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, w, h, 32, 0);
    if (ximage == nullptr) return;
    // XDestroyImage frees the data with free().
    ximage->data = static_cast<char*>(std::calloc(static_cast<size_t>(ximage->bytes_per_line) * h, 1));
    if (ximage->data == nullptr) {
        XDestroyImage(ximage);
        return;
    }
    if (direct && ximage->bits_per_pixel == 32) {
        for (unsigned y = 0; y < h; ++y) {
            const std::uint32_t* row = image.DeviceRow(a.top + static_cast<int>(y));
            std::copy(row + a.left, row + a.right,
                      reinterpret_cast<std::uint32_t*>(ximage->data + static_cast<std::ptrdiff_t>(y) * ximage->bytes_per_line));
        }
    } else {
        const Channel r = channel_of(visual->red_mask), g = channel_of(visual->green_mask), b = channel_of(visual->blue_mask);
        for (unsigned y = 0; y < h; ++y) {
            const std::uint32_t* row = image.DeviceRow(a.top + static_cast<int>(y));
            for (unsigned x = 0; x < w; ++x) {
                const std::uint32_t p = row[a.left + static_cast<int>(x)];
                const unsigned long pixel =
                    scale_channel((p >> 16) & 0xFF, r) | scale_channel((p >> 8) & 0xFF, g) | scale_channel(p & 0xFF, b);
                XPutPixel(ximage, static_cast<int>(x), static_cast<int>(y), pixel);
            }
        }
    }
    XPutImage(d, window, gc, ximage, 0, 0, a.left, a.top, w, h);
    XDestroyImage(ximage);
}

// How long a menu waits for its window to be mapped and for the pointer grab (another client
// may hold a grab for a moment, the button that opened the menu) before it gives up.
constexpr std::int64_t kMenuGrabPatienceMs = 1500;
// How often a long menu scrolls a row while the pointer rests on one of its arrows.
constexpr std::int64_t kMenuScrollStepMs = 50;

// The tooltip's place below the pointer, and its margin around the text.
constexpr int kToolTipOffsetY = 20;

}  // namespace

struct X11Screen::MenuLevel {
    std::unique_ptr<PopupMenu> menu;  // the view refers to it
    std::unique_ptr<PopupMenuView> view;
    ::Window window = 0;
    GC gc = nullptr;
    std::unique_ptr<gfx::Canvas> image;
    int root_x = 0, root_y = 0;
    SIZE size{0, 0};
    bool is_submenu = false;
    bool mapped = false;
    bool grabbed = false;
    std::int64_t opened_ms = 0;
    int hover_arrow = 0;  // the arrow strip of a scrolling menu the pointer rests on (-1 up, 1 down)
    std::int64_t scrolled_ms = 0;
};

X11Screen::X11Screen() = default;

std::unique_ptr<X11Screen> X11Screen::OpenChildOf(unsigned long parent_xid, int width, int height) {
    if (parent_xid == 0) return nullptr;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0) return nullptr;
    ::Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return nullptr;
    drop_errors_of(d);
    std::unique_ptr<X11Screen> s(new X11Screen);
    s->display_ = d;
    s->parent_ = parent_xid;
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
    const int screen = DefaultScreen(d);
    width = std::clamp(width, 1, std::max(1, DisplayWidth(d, screen)));
    height = std::clamp(height, 1, std::max(1, DisplayHeight(d, screen)));
    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | StructureNotifyMask | FocusChangeMask | EnterWindowMask | LeaveWindowMask;
    attributes.background_pixmap = None;
    s->xwindow_ = XCreateWindow(d, static_cast<::Window>(parent_xid), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWEventMask | CWBackPixmap, &attributes);
    if (s->xwindow_ == 0) return nullptr;
    // The host's window tells us when it gets the keyboard focus, and brings the keys a host
    // forwards to it (selecting focus and key events on another client's window is allowed;
    // it changes nothing for that client).
    XSelectInput(d, static_cast<::Window>(parent_xid), FocusChangeMask | KeyPressMask | KeyReleaseMask);
    s->gc_ = XCreateGC(d, s->xwindow_, 0, nullptr);
    XMapWindow(d, s->xwindow_);
    s->root_ = std::make_unique<Window>();
    s->root_->CreateTopLevel(*s, RECT{0, 0, width, height}, WS_VISIBLE);
    XSync(d, False);
    // Opened in a window that already has the focus: take it now.
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == static_cast<::Window>(parent_xid)) s->take_focus();
    return s;
}

struct X11Screen::native_child {
    Window* owner = nullptr;
    ::Window clip = 0;
    ::Window inner = 0;
    NativeChildPlacement placed;
    // The inner window's size: its window's client size (an editor that sizes itself after
    // opening, or later, makes its window grow, and the parent it was given grows along).
    int width = 0, height = 0;
};

X11Screen::~X11Screen() {
    close_menus(0);
    hide_tooltip();
    root_.reset();
    auto* d = static_cast<::Display*>(display_);
    if (d == nullptr) return;
    // A keyboard a click took goes back to whoever had it.
    if (click_took_focus_) {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == xwindow_) XSetInputFocus(d, focus_before_, revert_before_, CurrentTime);
    }
    for (const top_window& w : top_windows_) XDestroyWindow(d, w.xid);
    top_windows_.clear();
    for (const auto& child : native_children_) XDestroyWindow(d, child->clip);
    native_children_.clear();
    key_text_.reset();
    if (gc_ != nullptr) XFreeGC(d, static_cast<GC>(gc_));
    if (xwindow_ != 0) XDestroyWindow(d, xwindow_);
    XSync(d, False);
    XCloseDisplay(d);
}

namespace {

// Puts a native child's clipping window over the visible part of its window and the editor's
// window at the window's origin inside it; unmapped when nothing of it may show.
void place_native_child(::Display* d, ::Window clip, ::Window inner, const NativeChildPlacement& place) {
    if (!place.shown) {
        XUnmapWindow(d, clip);
        return;
    }
    XMoveResizeWindow(d, clip, place.clip.left, place.clip.top, static_cast<unsigned>(place.clip.Width()),
                      static_cast<unsigned>(place.clip.Height()));
    XMoveWindow(d, inner, place.origin.x - place.clip.left, place.origin.y - place.clip.top);
    XMapWindow(d, clip);
}

}  // namespace

void* X11Screen::CreateNativeChild(Window& window) {
    auto* d = static_cast<::Display*>(display_);
    if (d == nullptr || xwindow_ == 0) return nullptr;
    const RECT client = window.GetClientRect();
    const unsigned width = static_cast<unsigned>(std::max(client.Width(), 1));
    const unsigned height = static_cast<unsigned>(std::max(client.Height(), 1));
    // The editor's window grows to hold it, as it does for our own windows.
    fit_to_content();
    auto child = std::make_unique<native_child>();
    child->owner = &window;
    child->clip = XCreateSimpleWindow(d, xwindow_, 0, 0, width, height, 0, 0, 0);
    if (child->clip == 0) return nullptr;
    child->inner = XCreateSimpleWindow(d, child->clip, 0, 0, width, height, 0, 0, 0);
    if (child->inner == 0) {
        XDestroyWindow(d, child->clip);
        return nullptr;
    }
    XMapWindow(d, child->inner);
    child->placed = PlaceNativeChild(window);
    child->width = static_cast<int>(width);
    child->height = static_cast<int>(height);
    place_native_child(d, child->clip, child->inner, child->placed);
    XSync(d, False);
    const ::Window inner = child->inner;
    native_children_.push_back(std::move(child));
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(inner));
}

void X11Screen::DestroyNativeChild(void* handle) {
    auto* d = static_cast<::Display*>(display_);
    const auto inner = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(handle));
    auto it = std::find_if(native_children_.begin(), native_children_.end(),
                           [inner](const std::unique_ptr<native_child>& c) { return c->inner == inner; });
    if (d == nullptr || it == native_children_.end()) return;
    XDestroyWindow(d, (*it)->clip);  // the editor's window goes with it
    native_children_.erase(it);
    XSync(d, False);
}

unsigned long X11Screen::NativeChildClipWindow(void* handle) const {
    const auto inner = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(handle));
    for (const auto& c : native_children_)
        if (c->inner == inner) return c->clip;
    return 0;
}

void X11Screen::place_native_children() {
    auto* d = static_cast<::Display*>(display_);
    if (d == nullptr) return;
    for (const auto& c : native_children_) {
        const RECT client = c->owner->GetClientRect();
        const int width = std::max(client.Width(), 1), height = std::max(client.Height(), 1);
        if (width != c->width || height != c->height) {
            c->width = width;
            c->height = height;
            XResizeWindow(d, c->inner, static_cast<unsigned>(width), static_cast<unsigned>(height));
        }
        const NativeChildPlacement place = PlaceNativeChild(*c->owner);
        if (place == c->placed) continue;
        c->placed = place;
        place_native_child(d, c->clip, c->inner, place);
    }
}

bool X11Screen::WatchNativeWindow(std::uintptr_t window, NativeEventHandler handler) {
    auto* d = static_cast<::Display*>(display_);
    // Our own windows are never taken for foreign ones: selecting their input here would
    // replace the editor's.
    const auto id = static_cast<unsigned long>(window);
    if (d == nullptr || window == 0 || !handler || id == xwindow_ || id == static_cast<unsigned long>(parent_) ||
        id == tooltip_window_)
        return false;
    UnwatchNativeWindow(window);
    // Only one client may take a window's button presses: a window whose maker took them
    // already answers an error here, and then only its exposures reach us.
    XSelectInput(d, static_cast<::Window>(window),
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask);
    XSync(d, False);
    watched_.emplace_back(static_cast<unsigned long>(window), std::move(handler));
    return true;
}

void X11Screen::UnwatchNativeWindow(std::uintptr_t window) {
    auto it = std::find_if(watched_.begin(), watched_.end(),
                           [&](const auto& w) { return w.first == static_cast<unsigned long>(window); });
    if (it == watched_.end()) return;
    watched_.erase(it);
    // The window may be gone already: an error then is dropped on our connection.
    if (auto* d = static_cast<::Display*>(display_)) XSelectInput(d, static_cast<::Window>(window), NoEventMask);
}

void X11Screen::Present(Window& top, const RECT& area) {
    gfx::Canvas* image = ImageOf(top);
    auto* d = static_cast<::Display*>(display_);
    if (image == nullptr || d == nullptr) return;
    ::Window target = xwindow_;
    if (&top != root_.get()) {
        auto it = std::find_if(top_windows_.begin(), top_windows_.end(), [&](const top_window& w) { return w.top == &top; });
        if (it == top_windows_.end()) return;
        target = it->xid;
    }
    put_canvas(d, target, static_cast<GC>(gc_), *image, area);
}

RECT X11Screen::DesktopArea() const {
    auto* d = static_cast<::Display*>(display_);
    if (d == nullptr || xwindow_ == 0) return Screen::DesktopArea();
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(d, xwindow_, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    const int screen = DefaultScreen(d);
    return RECT{-x, -y, DisplayWidth(d, screen) - x, DisplayHeight(d, screen) - y};
}

unsigned long X11Screen::TopLevelWindowId(const Window& top) const {
    for (const top_window& w : top_windows_)
        if (w.top == &top) return w.xid;
    return 0;
}

namespace {

// The top-level X window (a child of the root) that `window` is inside, or 0.
::Window top_level_of(::Display* d, ::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    for (int depth = 0; depth < 64 && window != 0; ++depth) {
        if (!XQueryTree(d, window, &root, &parent, &children, &count)) return 0;
        if (children != nullptr) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

}  // namespace

void X11Screen::TopLevelAdded(Window& top) {
    auto* d = static_cast<::Display*>(display_);
    if (d == nullptr || root_ == nullptr || &top == root_.get()) return;
    const RECT r = top.GetWindowRect();
    int ox = 0, oy = 0;
    ::Window child;
    XTranslateCoordinates(d, xwindow_, DefaultRootWindow(d), 0, 0, &ox, &oy, &child);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | StructureNotifyMask | LeaveWindowMask;
    const unsigned w = static_cast<unsigned>(std::max(1, r.Width())), h = static_cast<unsigned>(std::max(1, r.Height()));
    const ::Window xid = XCreateWindow(d, DefaultRootWindow(d), ox + r.left, oy + r.top, w, h, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWEventMask | CWBackPixmap, &attributes);
    if (xid == 0) return;
    // A dialog of the host's window: the window manager keeps it above that window, at the
    // place and size asked for, and its close box asks it to close.
    if (const ::Window host = top_level_of(d, xwindow_)) XSetTransientForHint(d, xid, host);
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
        hints->x = ox + r.left;
        hints->y = oy + r.top;
        hints->min_width = hints->max_width = static_cast<int>(w);
        hints->min_height = hints->max_height = static_cast<int>(h);
        XSetWMNormalHints(d, xid, hints);
        XFree(hints);
    }
    Atom type = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(d, xid, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    Atom protocols = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(d, xid, &protocols, 1);
    if (top.IsVisible()) XMapRaised(d, xid);
    top_windows_.push_back(top_window{&top, xid});
    XFlush(d);
}

void X11Screen::TopLevelRemoved(Window& top) {
    auto* d = static_cast<::Display*>(display_);
    auto it = std::find_if(top_windows_.begin(), top_windows_.end(), [&](const top_window& w) { return w.top == &top; });
    if (it == top_windows_.end()) return;
    if (d != nullptr) XDestroyWindow(d, it->xid);
    top_windows_.erase(it);
    if (d != nullptr) XFlush(d);
}

bool X11Screen::top_window_event(top_window& w, XEvent& e) {
    auto* d = static_cast<::Display*>(display_);
    const RECT r = w.top->GetWindowRect();
    switch (e.type) {
        case Expose:
            w.top->InvalidateRect(RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
            return true;
        case MapNotify:
            // The dialog takes the keyboard (keys still reaching the editor's window go to it too).
            XSetInputFocus(d, w.xid, RevertToParent, CurrentTime);
            return true;
        case ClientMessage:
            if (static_cast<Atom>(e.xclient.data.l[0]) == atom("WM_DELETE_WINDOW")) w.top->OnCloseRequest();
            return true;
        case ButtonPress:
        case ButtonRelease:
            e.xbutton.x += r.left;
            e.xbutton.y += r.top;
            return false;
        case MotionNotify:
            e.xmotion.x += r.left;
            e.xmotion.y += r.top;
            return false;
        case KeyPress:
        case KeyRelease:
        case LeaveNotify:
            return false;
        default:
            return true;
    }
}

void X11Screen::take_focus() {
    auto* d = static_cast<::Display*>(display_);
    XSetInputFocus(d, xwindow_, RevertToParent, CurrentTime);
    host_gave_focus_ = true;
    click_took_focus_ = false;
    TakeHostFocus();
}

void X11Screen::take_keyboard_for_click(unsigned long time) {
    if (host_gave_focus_ || click_took_focus_) return;
    if (KeysWanted() == Window::KeyWant::none) return;
    auto* d = static_cast<::Display*>(display_);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // Already ours, or the host's window has it (and hands it on): nothing to take.
    if (focus == xwindow_ || focus == static_cast<::Window>(parent_)) return;
    focus_before_ = focus;
    revert_before_ = revert;
    XSetInputFocus(d, xwindow_, RevertToParent, time);
    click_took_focus_ = true;
}

void X11Screen::give_keyboard_back_when_done() {
    if (!click_took_focus_) return;
    const Window::KeyWant want = KeysWanted();
    if (want == Window::KeyWant::until_done) return;
    if (want == Window::KeyWant::while_pointer_inside && pointer_inside_) return;
    auto* d = static_cast<::Display*>(display_);
    click_took_focus_ = false;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus != xwindow_) return;  // someone took it meanwhile
    // PointerRoot and None are given back as they were; a window only while it is shown,
    // else the host's window that holds the editor gets it.
    ::Window back = static_cast<::Window>(focus_before_);
    if (back != PointerRoot && back != None) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, back, &a) == 0 || a.map_state != IsViewable) back = static_cast<::Window>(parent_);
    }
    XSetInputFocus(d, back, revert_before_, CurrentTime);
}

bool X11Screen::uses_key(const XEvent& e) {
    if (e.type == KeyRelease) return keys_down_[e.xkey.keycode & 0xFFu];
    XKeyEvent key = e.xkey;
    const std::uint32_t vk = virtual_key(XLookupKeysym(&key, 0));
    return vk != 0 && FocusUsesKey(vk);
}

void X11Screen::give_key_back(const XEvent& e) {
    // To the window above the host's: a host that selects its keys there (or further up)
    // gets them as if our window had never been in the way. Without such a window the key
    // is dropped (sending it to the host's own window would bring it back to us).
    auto* d = static_cast<::Display*>(display_);
    ::Window root_return = 0, above = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, static_cast<::Window>(parent_), &root_return, &above, &children, &count) == 0) return;
    if (children != nullptr) XFree(children);
    if (above == 0 || above == root_return) return;
    XEvent back = e;
    back.xkey.window = above;
    back.xkey.subwindow = None;
    ::Window child = 0;
    XTranslateCoordinates(d, e.xkey.window, above, e.xkey.x, e.xkey.y, &back.xkey.x, &back.xkey.y, &child);
    XSendEvent(d, above, True, e.type == KeyPress ? KeyPressMask : KeyReleaseMask, &back);
}

X11KeyText& X11Screen::key_text() {
    // Xlib opens its input method with process-wide state that is not safe from two threads at
    // once (editors of several plug-in binaries may open on several threads): it is opened at the
    // first key typed into this editor, not when the editor opens.
    if (key_text_ == nullptr) key_text_ = std::make_unique<X11KeyText>(static_cast<::Display*>(display_), xwindow_);
    return *key_text_;
}

void X11Screen::key_event(const XEvent& event, bool forwarded) {
    auto* d = static_cast<::Display*>(display_);
    XEvent e = event;
    const unsigned code = e.xkey.keycode & 0xFFu;
    bool press = e.type == KeyPress;
    if (forwarded) {
        // Some hosts forward a key's release as another press. A press of a key already
        // pressed is a repeat while the key is still down on the keyboard, else its release.
        if (press && forwarded_down_[code]) {
            char keymap[32] = {};
            XQueryKeymap(d, keymap);
            if ((keymap[code / 8] & (1 << (code % 8))) == 0) press = false;
        }
        forwarded_down_[code] = press;
        e.type = press ? KeyPress : KeyRelease;
    } else if (e.type == KeyRelease && XEventsQueued(d, QueuedAfterReading) > 0) {
        // X sends an auto-repeat as a release and a press at the same time: the release is
        // dropped, and a press of a key that is still down carries the repeat flag.
        XEvent next;
        XPeekEvent(d, &next);
        if (next.type == KeyPress && next.xkey.time == e.xkey.time && next.xkey.keycode == e.xkey.keycode) return;
    }
    char text[8] = {};
    KeySym sym = 0;
    int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
    std::u32string typed;  // the layout's text of a press (any script)
    bool repeat = press && keys_down_[code];
    keys_down_[code] = press;
    // Keys that arrive while none of our windows has the focus go to the top one.
    if (GetFocus() == nullptr) TakeHostFocus();
    if (std::uint32_t vk = virtual_key(sym)) KeyEvent(press, vk, repeat);
    // Shift+Tab is ISO_Left_Tab, which has no text: it is still a tab for focus walks.
    if (press && sym == XK_ISO_Left_Tab) {
        CharEvent('\t');
    } else if (press && (e.xkey.state & ControlMask) == 0 &&
               !(typed = key_text().Lookup(e)).empty()) {
        for (char32_t c : typed) CharEvent(static_cast<std::uint32_t>(c));
    } else if (press && (e.xkey.state & ControlMask) == 0 && character_of(sym) != 0) {
        CharEvent(character_of(sym));
    } else if (press && n == 1) {
        CharEvent(static_cast<unsigned char>(text[0]));
    }
}

int X11Screen::ChooseFromMenu(const PopupMenu& menu, int x, int y, Window& owner) {
    auto* d = static_cast<::Display*>(display_);
    close_menus(0);
    if (d == nullptr || menu.Count() == 0) return 0;
    // Our screen coordinates are those of our X window; the menu is a window of the root.
    int root_x = x, root_y = y;
    ::Window child;
    XTranslateCoordinates(d, xwindow_, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
    SetMenuOwner(&owner);
    // No tooltip over the menu, nor after it, until the pointer rests in the editor again.
    PointerLeft();
    open_menu_level(menu, root_x, root_y, false);
    XFlush(d);
    return 0;  // the choice is posted when it is made
}

void X11Screen::open_menu_level(const PopupMenu& menu, int root_x, int root_y, bool is_submenu) {
    auto* d = static_cast<::Display*>(display_);
    auto level = std::make_unique<MenuLevel>();
    level->menu = std::make_unique<PopupMenu>(menu);
    const int screen = DefaultScreen(d);
    const int screen_w = DisplayWidth(d, screen), screen_h = DisplayHeight(d, screen);
    // A menu is never larger than the screen: a long one scrolls.
    level->view = std::make_unique<PopupMenuView>(*level->menu, SIZE{screen_w, screen_h});
    level->size = level->view->Size();
    // Kept on the screen: moved left or up when it would run off.
    level->root_x = std::max(0, std::min(root_x, screen_w - level->size.cx));
    level->root_y = std::max(0, std::min(root_y, screen_h - level->size.cy));
    level->is_submenu = is_submenu;
    level->opened_ms = Now();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | StructureNotifyMask;
    level->window = XCreateWindow(d, DefaultRootWindow(d), level->root_x, level->root_y, static_cast<unsigned>(level->size.cx),
                                  static_cast<unsigned>(level->size.cy), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWEventMask, &attributes);
    if (level->window == 0) {
        close_menus(0);
        return;
    }
    level->gc = XCreateGC(d, level->window, 0, nullptr);
    level->image = std::make_unique<gfx::Canvas>(level->size.cx, level->size.cy);
    XMapRaised(d, level->window);
    menus_.push_back(std::move(level));
}

int X11Screen::MenuLevelsTakingInput() const {
    return !menus_.empty() && menus_.back()->grabbed ? static_cast<int>(menus_.size()) : 0;
}

void X11Screen::paint_menu(MenuLevel& level) {
    level.view->Paint(*level.image);
    put_canvas(static_cast<::Display*>(display_), level.window, level.gc, *level.image, RECT{0, 0, level.size.cx, level.size.cy});
}

void X11Screen::grab_top_menu() {
    auto* d = static_cast<::Display*>(display_);
    MenuLevel& top = *menus_.back();
    if (top.grabbed || !top.mapped) return;
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (XGrabPointer(d, top.window, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess) return;
    XGrabKeyboard(d, top.window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (top.is_submenu && top.view->Highlighted() < 0) top.view->MoveHighlight(true);
    top.grabbed = true;
    paint_menu(top);
}

void X11Screen::close_top_menu() {
    if (menus_.empty()) return;
    auto* d = static_cast<::Display*>(display_);
    std::unique_ptr<MenuLevel> level = std::move(menus_.back());
    menus_.pop_back();
    if (level->grabbed) {
        XUngrabKeyboard(d, CurrentTime);
        XUngrabPointer(d, CurrentTime);
    }
    if (level->gc != nullptr) XFreeGC(d, level->gc);
    XDestroyWindow(d, level->window);
    // The menu that opened it takes the grabs again on the next pump.
    if (!menus_.empty()) menus_.back()->grabbed = false;
}

void X11Screen::close_menus(int chosen) {
    if (menus_.empty()) return;
    while (!menus_.empty()) close_top_menu();
    XFlush(static_cast<::Display*>(display_));
    MenuChosen(chosen);
}

bool X11Screen::choose_menu_item(int item) {
    MenuLevel& top = *menus_.back();
    if (item < 0) return false;
    if (top.view->IsSubmenu(item)) {
        const RECT r = top.view->ItemRect(item);
        const PopupMenu& sub = *top.menu->Items()[static_cast<size_t>(item)].submenu;
        open_menu_level(sub, top.root_x + r.right, top.root_y + r.top, true);
        return true;
    }
    close_menus(top.view->CommandOf(item));
    return true;
}

void X11Screen::menu_event(MenuLevel& level, bool is_top, const XEvent& e) {
    switch (e.type) {
    case Expose:
        if (e.xexpose.count == 0) paint_menu(level);
        return;
    case MapNotify:
        level.mapped = true;
        return;
    case UnmapNotify:
    case DestroyNotify:
        close_menus(0);
        return;
    default: break;
    }
    if (!is_top) return;
    // Before its grab (taken on the pump after the menu is mapped) a menu still takes the
    // pointer's events in its window: a quick click as soon as it shows chooses its entry.
    // Keys reach it only once it holds the keyboard.
    if (!level.grabbed && e.type != MotionNotify && e.type != ButtonPress && e.type != ButtonRelease) return;
    PopupMenuView& view = *level.view;
    switch (e.type) {
    case MotionNotify:
        level.hover_arrow = view.ScrollArrowAt(POINT{e.xmotion.x, e.xmotion.y});
        if (view.SetHighlighted(view.ItemAt(POINT{e.xmotion.x, e.xmotion.y}))) paint_menu(level);
        break;
    case ButtonPress: {
        // A press outside the menu dismisses it (and the menus that opened it).
        if (e.xbutton.x < 0 || e.xbutton.y < 0 || e.xbutton.x >= level.size.cx || e.xbutton.y >= level.size.cy) {
            close_menus(0);
            break;
        }
        // The wheel scrolls a menu taller than the screen; the item under the pointer is lit.
        const POINT at{e.xbutton.x, e.xbutton.y};
        if ((e.xbutton.button == Button4 || e.xbutton.button == Button5) && view.ScrollRows(e.xbutton.button == Button4 ? -3 : 3)) {
            view.SetHighlighted(view.ItemAt(at));
            paint_menu(level);
        }
        break;
    }
    case ButtonRelease:
        if (e.xbutton.button == Button1 || e.xbutton.button == Button3) {
            const POINT at{e.xbutton.x, e.xbutton.y};
            if (const int arrow = view.ScrollArrowAt(at); arrow != 0) {
                view.ScrollPage(arrow);
                view.SetHighlighted(-1);
                paint_menu(level);
            } else if (!choose_menu_item(view.ItemAt(at))) {
                paint_menu(level);
            }
        }
        break;
    case KeyPress: {
        XKeyEvent key = e.xkey;
        switch (XLookupKeysym(&key, 0)) {
        case XK_Down: view.MoveHighlight(true); paint_menu(level); break;
        case XK_Up: view.MoveHighlight(false); paint_menu(level); break;
        case XK_Home: view.MoveHighlightToEnd(false); paint_menu(level); break;
        case XK_End: view.MoveHighlightToEnd(true); paint_menu(level); break;
        case XK_Next: view.MoveHighlightByPage(true); paint_menu(level); break;
        case XK_Prior: view.MoveHighlightByPage(false); paint_menu(level); break;
        case XK_Right:
            if (view.IsSubmenu(view.Highlighted())) {
                choose_menu_item(view.Highlighted());
            } else {
                view.MoveHighlightAcross(true);
                paint_menu(level);
            }
            break;
        case XK_Left:
            if (level.is_submenu) {
                close_top_menu();
            } else {
                view.MoveHighlightAcross(false);
                paint_menu(level);
            }
            break;
        case XK_Return: case XK_KP_Enter: case XK_space:
            if (!choose_menu_item(view.Highlighted())) paint_menu(level);
            break;
        case XK_Escape:
            // In a submenu: back to the menu that opened it.
            if (level.is_submenu)
                close_top_menu();
            else
                close_menus(0);
            break;
        default: break;
        }
        break;
    }
    default: break;
    }
}

void X11Screen::ToolTipChanged() {
    hide_tooltip();
    const std::u16string& text = ToolTipText();
    auto* d = static_cast<::Display*>(display_);
    if (text.empty() || d == nullptr) return;
    gfx::FontRequest request;
    request.size = 12;
    std::shared_ptr<const gfx::Font> font = gfx::Font::Create(request);
    const ToolTipLayout layout = LayoutToolTip(*font, text);
    const int w = std::clamp(layout.size.cx, 1, 2000), h = std::clamp(layout.size.cy, 1, 2000);
    const POINT at = ToolTipPoint();
    int root_x = at.x, root_y = at.y + kToolTipOffsetY;
    ::Window child;
    XTranslateCoordinates(d, xwindow_, DefaultRootWindow(d), at.x, at.y + kToolTipOffsetY, &root_x, &root_y, &child);
    const int screen = DefaultScreen(d);
    root_x = std::max(0, std::min(root_x, DisplayWidth(d, screen) - w));
    root_y = std::max(0, std::min(root_y, DisplayHeight(d, screen) - h));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask;
    ::Window window = XCreateWindow(d, DefaultRootWindow(d), root_x, root_y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                    CopyFromParent, InputOutput, CopyFromParent,
                                    CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWEventMask, &attributes);
    if (window == 0) return;
    tooltip_window_ = window;
    tooltip_image_ = std::make_unique<gfx::Canvas>(w, h);
    gfx::Canvas& image = *tooltip_image_;
    image.FillSolidRect(RECT{0, 0, w, h}, gfx::GetSysColor(gfx::COLOR_INFOBK));
    image.FrameRect(RECT{0, 0, w, h}, gfx::Brush::Solid(gfx::GetSysColor(gfx::COLOR_WINDOWFRAME)));
    image.SelectFont(font);
    image.SetBkMode(gfx::TRANSPARENT);
    image.SetTextColor(gfx::GetSysColor(gfx::COLOR_INFOTEXT));
    for (std::size_t i = 0; i < layout.lines.size(); ++i)
        image.TextOut(kToolTipMargin, kToolTipMargin + static_cast<int>(i) * layout.line_height, layout.lines[i].text);
    XMapRaised(d, window);
    XFlush(d);
}

void X11Screen::hide_tooltip() {
    if (tooltip_window_ == 0) return;
    XDestroyWindow(static_cast<::Display*>(display_), tooltip_window_);
    tooltip_window_ = 0;
    tooltip_image_.reset();
}

void X11Screen::Pump() {
    auto* d = static_cast<::Display*>(display_);
    if (d == nullptr) return;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (!menus_.empty()) {
            size_t level = 0;
            while (level < menus_.size() && menus_[level]->window != e.xany.window) ++level;
            if (level < menus_.size()) {
                menu_event(*menus_[level], level + 1 == menus_.size(), e);
                continue;
            }
        }
        if (tooltip_window_ != 0 && e.xany.window == tooltip_window_) {
            if (e.type == Expose && e.xexpose.count == 0 && tooltip_image_)
                put_canvas(d, tooltip_window_, static_cast<GC>(gc_), *tooltip_image_,
                           RECT{0, 0, tooltip_image_->width(), tooltip_image_->height()});
            continue;
        }
        if (e.type == MappingNotify) {
            // The server's keyboard layout changed: key symbols are looked up in the new one.
            XRefreshKeyboardMapping(&e.xmapping);
            continue;
        }
        if (e.xany.window == static_cast<::Window>(parent_)) {
            // The host's window itself got the keyboard: ours takes it on. (Focus passing
            // through it to ours, or coming back to it from ours, is not the host's doing.)
            if (e.type == FocusIn && e.xfocus.mode == NotifyNormal &&
                (e.xfocus.detail == NotifyAncestor || e.xfocus.detail == NotifyNonlinear))
                take_focus();
            // Keys the host forwards to its window are the panel's; keys that come up to it
            // from below are the host's.
            if (e.type == KeyPress || e.type == KeyRelease) {
                if (e.xkey.send_event)
                    key_event(e, true);
                else
                    give_key_back(e);
            }
            continue;
        }
        if (e.xany.window != xwindow_) {
            auto own = std::find_if(top_windows_.begin(), top_windows_.end(),
                                    [&](const top_window& w) { return w.xid == e.xany.window; });
            if (own != top_windows_.end() && top_window_event(*own, e)) continue;
        }
        const bool ours = e.xany.window == xwindow_ ||
                          std::any_of(top_windows_.begin(), top_windows_.end(),
                                      [&](const top_window& w) { return w.xid == e.xany.window; });
        if (!ours) {
            auto it = std::find_if(watched_.begin(), watched_.end(),
                                   [&](const auto& w) { return w.first == e.xany.window; });
            if (it == watched_.end()) continue;
            // The handler may stop watching (or close the window) while it runs.
            const NativeEventHandler handler = it->second;
            if (e.type == Expose && e.xexpose.count == 0)
                handler(0, 0, 0, 0);
            else if (e.type == ButtonPress && e.xbutton.button == Button1)
                handler(1, key_flags(e.xbutton.state), e.xbutton.x, e.xbutton.y);
            else if (e.type == MotionNotify)
                handler(2, key_flags(e.xmotion.state), e.xmotion.x, e.xmotion.y);
            else if (e.type == ButtonRelease && e.xbutton.button == Button1)
                handler(3, key_flags(e.xbutton.state), e.xbutton.x, e.xbutton.y);
            continue;
        }
        switch (e.type) {
            case SelectionRequest:
                selection_request(e);
                break;
            case SelectionNotify:
                selection_notify(e);
                break;
            case SelectionClear:
                clipboard_.clear();
                break;
            case Expose:
                if (e.xany.window != xwindow_) break;
                root_->InvalidateRect(RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                           e.xexpose.y + e.xexpose.height});
                break;
            case ConfigureNotify:
                if (e.xany.window != xwindow_) break;
                root_->SetWindowPos(RECT{0, 0, e.xconfigure.width, e.xconfigure.height});
                break;
            case FocusIn:
                if (e.xany.window == xwindow_ && e.xfocus.detail != NotifyPointer) TakeHostFocus();
                break;
            case FocusOut:
                // Another window took the keyboard (the host, a click elsewhere); focus going
                // into a child window of ours (a hosted editor's) keeps it ours.
                if (e.xfocus.mode == NotifyNormal && e.xfocus.detail != NotifyInferior) {
                    host_gave_focus_ = false;
                    click_took_focus_ = false;
                }
                break;
            case EnterNotify:
                pointer_inside_ = true;
                break;
            case LeaveNotify:
                // Into a child window of ours (a hosted editor's) is not out of the editor.
                if (e.xcrossing.detail != NotifyInferior) {
                    pointer_inside_ = false;
                    PointerLeft();
                    hide_tooltip();
                }
                break;
            case ButtonPress:
                pointer_inside_ = true;
                if (e.xbutton.button == Button1) {
                    MouseEvent(Mouse::left_down, e.xbutton.x, e.xbutton.y, key_flags(e.xbutton.state));
                    take_keyboard_for_click(e.xbutton.time);
                } else if (e.xbutton.button == Button3)
                    MouseEvent(Mouse::right_down, e.xbutton.x, e.xbutton.y, key_flags(e.xbutton.state));
                else if (e.xbutton.button == Button4 || e.xbutton.button == Button5)
                    WheelEvent(e.xbutton.x, e.xbutton.y, e.xbutton.button == Button4 ? 120 : -120,
                               key_flags(e.xbutton.state));
                else if (e.xbutton.button == 6 || e.xbutton.button == 7)  // the sideways wheel: left, right
                    WheelEvent(e.xbutton.x, e.xbutton.y, e.xbutton.button == 7 ? 120 : -120,
                               key_flags(e.xbutton.state), true);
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
            case KeyRelease:
                // Ours when the host gave us the keyboard or something of ours wants keys
                // (a host that forwards keys may also send them straight here), or the
                // focused window acts on this key (a knob's arrows; the release of a key
                // whose press was ours follows it); else the host's.
                if (e.xkey.send_event || host_gave_focus_ || click_took_focus_ || KeysWanted() != Window::KeyWant::none ||
                    uses_key(e))
                    key_event(e, e.xkey.send_event);
                else
                    give_key_back(e);
                break;
        default: break;
        }
    }
    // A menu waits for its window and its grabs without holding up the host.
    if (!menus_.empty()) {
        grab_top_menu();
        MenuLevel& top = *menus_.back();
        if (!top.grabbed && Now() - top.opened_ms > kMenuGrabPatienceMs) {
            close_menus(0);
        } else if (top.grabbed && top.hover_arrow != 0 && Now() - top.scrolled_ms >= kMenuScrollStepMs) {
            // Resting on an arrow strip scrolls a row at a time.
            top.scrolled_ms = Now();
            if (top.view->ScrollRows(top.hover_arrow)) paint_menu(top);
        }
    }
    // A paste whose owner never answers is given up (an empty text).
    if (paste_done_ && Now() - paste_asked_ms_ > kPasteTimeoutMs) {
        PasteDone done = std::move(paste_done_);
        paste_done_ = nullptr;
        done(std::u16string());
    }
    fit_to_content();
    Turn();
    give_keyboard_back_when_done();
    place_native_children();
    XFlush(d);
}

unsigned long X11Screen::atom(const char* name) {
    return XInternAtom(static_cast<::Display*>(display_), name, False);
}

void X11Screen::CopyText(const std::u16string& text) {
    auto* d = static_cast<::Display*>(display_);
    clipboard_ = text;
    XSetSelectionOwner(d, atom("CLIPBOARD"), xwindow_, CurrentTime);
    XFlush(d);
}

void X11Screen::PasteText(PasteDone done) {
    auto* d = static_cast<::Display*>(display_);
    if (!done) return;
    const ::Window owner = XGetSelectionOwner(d, atom("CLIPBOARD"));
    if (owner == xwindow_) {
        done(clipboard_);
        return;
    }
    if (owner == None) {
        done(std::u16string());
        return;
    }
    // One paste at a time: an earlier one still waiting gets nothing.
    if (paste_done_) {
        PasteDone earlier = std::move(paste_done_);
        earlier(std::u16string());
    }
    paste_done_ = std::move(done);
    paste_asked_ms_ = Now();
    XConvertSelection(d, atom("CLIPBOARD"), atom("UTF8_STRING"), atom("TL_PASTE"), xwindow_, CurrentTime);
    XFlush(d);
}

void X11Screen::selection_request(const XEvent& e) {
    auto* d = static_cast<::Display*>(display_);
    const XSelectionRequestEvent& r = e.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    // Old clients name no property: the target's name serves.
    const Atom property = r.property != None ? r.property : r.target;
    const Atom utf8 = atom("UTF8_STRING"), targets = atom("TARGETS");
    if (r.selection == atom("CLIPBOARD") && XGetSelectionOwner(d, r.selection) == xwindow_) {
        if (r.target == targets) {
            const Atom offered[] = {targets, utf8, XA_STRING};
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.xselection.property = property;
        } else if (r.target == utf8 || r.target == XA_STRING) {
            std::string bytes = utf16_to_utf8(clipboard_);
            if (r.target == XA_STRING) {
                // Latin-1 for the old target; other characters become '?'.
                std::string latin;
                for (char16_t c : clipboard_) latin.push_back(c < 0x100 ? static_cast<char>(c) : '?');
                bytes = latin;
            }
            XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

void X11Screen::selection_notify(const XEvent& e) {
    auto* d = static_cast<::Display*>(display_);
    if (!paste_done_) return;
    PasteDone done = std::move(paste_done_);
    paste_done_ = nullptr;
    std::u16string text;
    const XSelectionEvent& s = e.xselection;
    if (s.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, xwindow_, s.property, 0, kMaxPasteBytes / 4, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            // A text in transfer pieces (INCR) or beyond the limit is not taken.
            if (format == 8 && after == 0 && type != atom("INCR")) {
                const std::string bytes(reinterpret_cast<const char*>(data), count);
                if (type == XA_STRING) {
                    for (unsigned char c : bytes) text.push_back(static_cast<char16_t>(c));
                } else {
                    text = utf8_to_utf16(bytes);
                }
            }
            XFree(data);
        }
    }
    done(text);
}

void X11Screen::fit_to_content() {
    // Our windows (the editor's view) may reach beyond the X window when the host's window had
    // no size yet when the editor opened in it; the X window grows to hold them, and a host
    // that sizes its window after the editor's (Ardour does) follows. It never shrinks, and it
    // never follows the host's window, which would make the two grow each other. It never
    // grows beyond the X screen: no more of it can be shown, and the composited image and
    // every present follow its size.
    // Only the editor's own window (the first child) counts: a dialog over it (a later
    // child, which may be larger) never makes the host's window grow, which it would keep.
    auto* d = static_cast<::Display*>(display_);
    RECT client = root_->GetClientRect();
    int w = client.Width(), h = client.Height();
    if (!root_->Children().empty() && root_->Children().front()->IsVisible()) {
        RECT r = root_->Children().front()->GetWindowRect();
        w = std::max(w, r.right);
        h = std::max(h, r.bottom);
    }
    const int screen = DefaultScreen(d);
    w = std::min(w, std::max(client.Width(), DisplayWidth(d, screen)));
    h = std::min(h, std::max(client.Height(), DisplayHeight(d, screen)));
    if (w == client.Width() && h == client.Height()) return;
    XResizeWindow(d, xwindow_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    root_->SetWindowPos(RECT{0, 0, w, h});
}

Window* X11OpenHostWindow(void* handle) {
    auto xid = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle));
    std::unique_ptr<X11Screen> s = X11Screen::OpenChildOf(xid, 1, 1);
    if (!s) return nullptr;
    Window* root = &s->Root();
    OpenScreens& table = open_screens();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.screens[root] = std::move(s);
    return root;
}

void X11CloseHostWindow(Window* window) {
    std::unique_ptr<X11Screen> closing;
    {
        OpenScreens& table = open_screens();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.screens.find(window);
        if (it == table.screens.end()) return;
        closing = std::move(it->second);
        table.screens.erase(it);
    }
    // Closed outside the table's lock: other editors go on meanwhile.
}

void X11IdleHostWindow(Window* window) {
    X11Screen* screen = nullptr;
    {
        OpenScreens& table = open_screens();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.screens.find(window);
        if (it != table.screens.end()) screen = it->second.get();
    }
    // Only this editor's own close (under the same instance's GUI lock) removes its screen.
    if (screen != nullptr) screen->Pump();
}

}  // namespace platform::window
