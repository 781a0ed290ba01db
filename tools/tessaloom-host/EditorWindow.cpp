#include "tools/tessaloom-host/EditorWindow.h"

#include <cstdio>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/vst2/VstKeyCode.h"

namespace {

std::atomic<int> x_errors{0};
// The clicker's own connection, which lists the screen's windows: one may go (a menu closing
// as the dialog it chose opens) between the list and the question about it.
std::atomic<Display*> window_scan_display{nullptr};

int count_x_error(Display*, XErrorEvent* e) {
    if (e->display == window_scan_display.load() && e->error_code == BadWindow) return 0;
    ++x_errors;
    // What failed, for the run's report (the error handler may not call Xlib).
    std::fprintf(stderr, "tessaloom-host: X error %d (request %d.%d, resource 0x%lx)\n", e->error_code, e->request_code,
                 e->minor_code, e->resourceid);
    return 0;
}

// Presses and releases the key of a keysym. A keysym on the second level of its key (a capital,
// a colon) is pressed with Shift; one that no key of the server's layout has (eacute on a US
// layout) is given a key without symbols first, which keeps it until ForgetSpareKeys, so that
// the window reading the press still finds the symbol when it looks the key up.
// `half`: 0 press and release, 1 the press alone, 2 the release alone.
void PressKey(Display* d, KeySym sym, std::vector<unsigned>& spare_codes, int half) {
    if (sym == NoSymbol) return;
    KeyCode code = XKeysymToKeycode(d, sym);
    bool shift = false;
    if (code != 0) {
        shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
    } else {
        int low = 0, high = 0, per_code = 0;
        XDisplayKeycodes(d, &low, &high);
        KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per_code);
        if (map == nullptr) return;
        for (int k = high; k >= low && code == 0; --k) {
            bool empty = true;
            for (int j = 0; j < per_code; ++j) empty = empty && map[(k - low) * per_code + j] == NoSymbol;
            if (empty && std::find(spare_codes.begin(), spare_codes.end(), static_cast<unsigned>(k)) == spare_codes.end())
                code = static_cast<KeyCode>(k);
        }
        XFree(map);
        if (code == 0) return;
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(d, code, 2, both, 1);
        spare_codes.push_back(code);
        XSync(d, False);
        // Clients hear of the new layout before the press.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
    if (half != 2) XTestFakeKeyEvent(d, code, True, CurrentTime);
    if (half != 1) XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
    XSync(d, False);
}

// Gives the keys PressKey borrowed their empty mapping back.
void ForgetSpareKeys(Display* d, std::vector<unsigned>& spare_codes) {
    for (unsigned code : spare_codes) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(d, static_cast<int>(code), 2, none, 1);
    }
    spare_codes.clear();
    XSync(d, False);
}

}  // namespace

int EditorWindow::ErrorCount() { return x_errors.load(); }

EditorWindow::~EditorWindow() {
    FinishClicks();
    auto* d = static_cast<Display*>(display_);
    if (d == nullptr) return;
    if (window_ != 0) XDestroyWindow(d, window_);
    XCloseDisplay(d);
}

bool EditorWindow::Connect(std::string& error) {
    if (display_ != nullptr) return true;
    // The click thread has a connection of its own; Xlib must know threads are about before
    // any Xlib call of the process (a plug-in may make some when it loads).
    static const bool threads = XInitThreads() != 0;
    (void)threads;
    // An X server whose last client has just left (another run's, or a connection a plug-in
    // opened and closed while loading) resets itself and drops connections for a moment:
    // a refused connection is tried again for a while.
    const char* name = std::getenv("DISPLAY");
    Display* d = XOpenDisplay(nullptr);
    for (int attempt = 0; d == nullptr && name != nullptr && *name != 0 && attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        d = XOpenDisplay(nullptr);
    }
    if (d == nullptr) {
        error = "no X server (set DISPLAY, for example run under Xvfb)";
        return false;
    }
    display_ = d;
    return true;
}

bool EditorWindow::Open(int width, int height, std::string& error, KeyMode keys) {
    keys_ = keys;
    if (!Connect(error)) return false;
    auto* d = static_cast<Display*>(display_);
    XSetErrorHandler(&count_x_error);
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    int screen = DefaultScreen(d);
    window_ = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                                  BlackPixel(d, screen), BlackPixel(d, screen));
    if (window_ == 0) {
        error = "the X window could not be created";
        return false;
    }
    XStoreName(d, window_, "tessaloom-host editor");
    XSelectInput(d, window_, StructureNotifyMask | (keys == KeyMode::pointer ? 0 : KeyPressMask | KeyReleaseMask));
    if (keys != KeyMode::pointer) {
        socket_ = XCreateSimpleWindow(d, window_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                                      BlackPixel(d, screen), BlackPixel(d, screen));
        XMapWindow(d, socket_);
    }
    XMapWindow(d, window_);
    // Wait until the window is on the screen.
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && e.xmap.window == window_) break;
    }
    if (keys != KeyMode::pointer) XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    return true;
}

void* EditorWindow::Handle() const {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(socket_ != 0 ? socket_ : window_));
}

void EditorWindow::Resize(int width, int height) {
    auto* d = static_cast<Display*>(display_);
    if (d == nullptr || width <= 0 || height <= 0 || (width == width_ && height == height_)) return;
    width_ = width;
    height_ = height;
    XResizeWindow(d, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(d, False);
}

namespace {

// A key as hosts name it to a plug-in's dispatcher: the character it types, or one of the
// named keys (VstKeyCode.h), and the modifiers held.
void vst_key_of(XKeyEvent& key, std::int32_t& character, std::int32_t& named, std::int32_t& modifiers) {
    const KeySym sym = XLookupKeysym(&key, 0);
    character = 0;
    named = vst_key::kNone;
    modifiers = ((key.state & ShiftMask) ? vst_key::kModifierShift : 0) | ((key.state & ControlMask) ? vst_key::kModifierControl : 0) |
                ((key.state & Mod1Mask) ? vst_key::kModifierAlternate : 0);
    switch (sym) {
    case XK_BackSpace: named = vst_key::kBack; return;
    case XK_Tab: named = vst_key::kTab; return;
    case XK_Return: named = vst_key::kReturn; return;
    case XK_KP_Enter: named = vst_key::kEnter; return;
    case XK_Escape: named = vst_key::kEscape; return;
    case XK_space: named = vst_key::kSpace; return;
    case XK_Left: named = vst_key::kLeft; return;
    case XK_Up: named = vst_key::kUp; return;
    case XK_Right: named = vst_key::kRight; return;
    case XK_Down: named = vst_key::kDown; return;
    case XK_Home: named = vst_key::kHome; return;
    case XK_End: named = vst_key::kEnd; return;
    case XK_Prior: named = vst_key::kPageUp; return;
    case XK_Next: named = vst_key::kPageDown; return;
    case XK_Delete: named = vst_key::kDelete; return;
    case XK_Shift_L: case XK_Shift_R: named = vst_key::kShift; return;
    case XK_Control_L: case XK_Control_R: named = vst_key::kControl; return;
    default: break;
    }
    if (sym >= XK_F1 && sym <= XK_F12) {
        named = vst_key::kF1 + static_cast<std::int32_t>(sym - XK_F1);
        return;
    }
    char text[8] = {};
    KeySym typed = 0;
    if (XLookupString(&key, text, sizeof text, &typed, nullptr) == 1) character = static_cast<unsigned char>(text[0]);
}

}  // namespace

void EditorWindow::Pump() {
    auto* d = static_cast<Display*>(display_);
    if (d == nullptr) return;
    if (keys_ == KeyMode::dispatch) {
        // This host keeps the keyboard.
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus != window_) XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    }
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if ((e.type != KeyPress && e.type != KeyRelease) || e.xany.window != window_) continue;
        if (keys_ == KeyMode::dispatch) {
            std::int32_t character = 0, named = 0, modifiers = 0;
            vst_key_of(e.xkey, character, named, modifiers);
            const bool used = key_dispatcher_ && key_dispatcher_(e.type == KeyPress, character, named, modifiers);
            if (!used && e.type == KeyPress && host_keys_.size() < 10000) {
                const char* name = XKeysymToString(XLookupKeysym(&e.xkey, 0));
                host_keys_.emplace_back(name != nullptr ? name : "?");
            }
        } else if (keys_ == KeyMode::forward) {
            XEvent sent = e;
            sent.xkey.type = KeyPress;
            sent.xkey.window = socket_;
            sent.xkey.subwindow = None;
            XSendEvent(d, socket_, True, KeyPressMask, &sent);
        } else if (e.type == KeyPress && host_keys_.size() < 10000) {
            const char* name = XKeysymToString(XLookupKeysym(&e.xkey, 0));
            host_keys_.emplace_back(name != nullptr ? name : "?");
        }
    }
    XFlush(d);
    ++loop_steps_;
}

namespace {

// Mapped children of the root window that bypass the window manager (`override_redirect`:
// popup menus, tooltips) or that it places (a dialog in a window of its own).
int MappedRootChildren(Display* d, bool override_redirect) {
    ::Window root_return, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count) == 0) return 0;
    int mapped = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) != 0 && (a.override_redirect != 0) == override_redirect &&
            a.map_state == IsViewable)
            ++mapped;
    }
    if (children != nullptr) XFree(children);
    return mapped;
}

int MappedOverrideRedirectWindows(Display* d) { return MappedRootChildren(d, true); }
// Not menus, which may go as the window comes.
int MappedTopLevelWindows(Display* d) { return MappedRootChildren(d, false); }

// Polls `ready` every 20 ms for up to 20 s.
template <typename Ready>
void WaitFor(Display* d, Ready ready) {
    for (int i = 0; i < 1000 && !ready(d); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

bool EditorWindow::IsKeysymName(const std::string& name) { return XStringToKeysym(name.c_str()) != NoSymbol; }

bool EditorWindow::StartClicks(std::vector<Click> clicks, int delay_ms, int gap_ms, int run_ms) {
    auto* d = static_cast<Display*>(display_);
    int event_base, error_base, major, minor;
    if (d == nullptr || clicks.empty() || !XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) return false;
    // Where the window's origin is on the screen, asked now (the window does not move).
    ::Window child;
    int origin_x = 0, origin_y = 0;
    XTranslateCoordinates(d, window_, DefaultRootWindow(d), 0, 0, &origin_x, &origin_y, &child);
    FinishClicks();
    run_over_ = false;
    clicks_sent_ = false;
    const ::Window window = window_;
    clicker_ = std::thread([this, clicks = std::move(clicks), delay_ms, gap_ms, run_ms, origin_x, origin_y, window] {
        const auto start = std::chrono::steady_clock::now();
        Display* own = XOpenDisplay(nullptr);
        if (own == nullptr) {
            clicks_sent_ = true;
            return;
        }
        window_scan_display = own;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        // A loaded machine can be slow to map windows: each click waits (a while at most) for
        // what it is meant for, the editor's window first, and after a click that opens a
        // menu (a right click, or a left click marked so) the menu.
        WaitFor(own, [window](Display* d) {
            XWindowAttributes a{};
            return XGetWindowAttributes(d, window, &a) != 0 && a.map_state == IsViewable;
        });
        std::vector<unsigned> spare_codes;
        bool first = true;
        auto sent_at = std::chrono::steady_clock::now();
        unsigned steps_at_send = 0;
        for (const Click& c : clicks) {
            if (!first) {
                // The next gesture comes a gap after the last one, and never before the editor's
                // loop has run twice since it: the plug-in took it and built what it opened (a
                // table, a dialog), as a user waits to see it, however busy the machine.
                for (int i = 0; i < 1000 && loop_steps_.load() < steps_at_send + 2 && !run_over_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::this_thread::sleep_until(sent_at + std::chrono::milliseconds(gap_ms));
            }
            first = false;
            // (Stamped when the gesture is done, at the end of this pass.)
            struct stamp {
                std::chrono::steady_clock::time_point& at;
                unsigned& steps;
                const std::atomic<unsigned>& now;
                ~stamp() {
                    at = std::chrono::steady_clock::now();
                    steps = now.load();
                }
            } const stamp_it{sent_at, steps_at_send, loop_steps_};
            if (!c.key.empty()) {
                PressKey(own, XStringToKeysym(c.key.c_str()), spare_codes, c.key_half);
                continue;
            }
            if (c.move) {
                XTestFakeMotionEvent(own, -1, origin_x + c.x, origin_y + c.y, CurrentTime);
                XSync(own, False);
                continue;
            }
            if (!c.chunk.empty() || c.program >= 0) {
                // The host's thread does it between two idle calls; the next gesture waits
                // (20 s at most) until it has, so it acts on the loaded state or program.
                std::unique_lock<std::mutex> lock(chunk_mutex_);
                request_ = HostRequest{c.chunk, c.program};
                chunk_pending_ = true;
                chunk_done_.wait_for(lock, std::chrono::seconds(20), [this] { return !chunk_pending_ || run_over_; });
                chunk_pending_ = false;
                request_ = HostRequest{};
                continue;
            }
            const int menus = MappedOverrideRedirectWindows(own);
            const int windows = c.opens_window ? MappedTopLevelWindows(own) : 0;
            XTestFakeMotionEvent(own, -1, origin_x + c.x, origin_y + c.y, CurrentTime);
            XTestFakeButtonEvent(own, static_cast<unsigned>(c.button), True, CurrentTime);
            if (c.drag) {
                XSync(own, False);
                for (int k = 1; k <= 10; ++k) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    XTestFakeMotionEvent(own, -1, origin_x + c.x + (c.to_x - c.x) * k / 10,
                                         origin_y + c.y + (c.to_y - c.y) * k / 10, CurrentTime);
                    XSync(own, False);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            XTestFakeButtonEvent(own, static_cast<unsigned>(c.button), False, CurrentTime);
            XSync(own, False);
            if (c.opens_menu)
                WaitFor(own, [menus](Display* d) { return MappedOverrideRedirectWindows(d) > menus; });
            if (c.opens_window)
                WaitFor(own, [windows](Display* d) { return MappedTopLevelWindows(d) > windows; });
        }
        clicks_sent_ = true;
        // A menu left open keeps the host inside the editor; Escape closes it. Only a menu on
        // the screen gets one (a slow run on a busy machine is no reason to send the editor a
        // key it would pass to the host), unless the run is long overdue.
        const auto deadline = std::max(start + std::chrono::milliseconds(run_ms + 1000),
                                       std::chrono::steady_clock::now() + std::chrono::milliseconds(1500));
        const auto overdue = deadline + std::chrono::seconds(20);
        while (!run_over_) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline && (MappedOverrideRedirectWindows(own) > 0 || now >= overdue)) {
                const KeyCode escape = XKeysymToKeycode(own, XK_Escape);
                XTestFakeKeyEvent(own, escape, True, CurrentTime);
                XTestFakeKeyEvent(own, escape, False, CurrentTime);
                XSync(own, False);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ForgetSpareKeys(own, spare_codes);
        window_scan_display = nullptr;
        XCloseDisplay(own);
    });
    return true;
}

bool EditorWindow::TakeHostRequest(HostRequest& request) {
    std::lock_guard<std::mutex> lock(chunk_mutex_);
    if (!chunk_pending_) return false;
    request = request_;
    return true;
}

void EditorWindow::HostRequestDone() {
    {
        std::lock_guard<std::mutex> lock(chunk_mutex_);
        chunk_pending_ = false;
    }
    chunk_done_.notify_all();
}

void EditorWindow::FinishClicks() {
    {
        std::lock_guard<std::mutex> lock(chunk_mutex_);
        run_over_ = true;
    }
    chunk_done_.notify_all();
    if (clicker_.joinable()) clicker_.join();
}

bool EditorWindow::Capture(std::vector<std::uint32_t>& pixels, int& width, int& height, bool whole_screen) {
    auto* d = static_cast<Display*>(display_);
    if (d == nullptr) return false;
    XSync(d, False);
    // Read from the root window: a window's own image leaves out the windows over it (popup
    // menus, dialogs), which the screen shows.
    const int screen = DefaultScreen(d);
    const int screen_w = DisplayWidth(d, screen), screen_h = DisplayHeight(d, screen);
    int x = 0, y = 0, w = screen_w, h = screen_h;
    if (!whole_screen) {
        ::Window child;
        XTranslateCoordinates(d, window_, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        w = width_;
        h = height_;
        // The part of the window off the screen has nothing to show.
        if (x < 0 || y < 0 || x + w > screen_w || y + h > screen_h) return CaptureWindowOnly(pixels, width, height);
    }
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    return ToPixels(image, w, h, pixels, width, height);
}

bool EditorWindow::CaptureWindowOnly(std::vector<std::uint32_t>& pixels, int& width, int& height) {
    auto* d = static_cast<Display*>(display_);
    XImage* image = XGetImage(d, window_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    return ToPixels(image, width_, height_, pixels, width, height);
}

bool EditorWindow::ToPixels(void* ximage, int w, int h, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    auto* image = static_cast<XImage*>(ximage);
    if (image == nullptr) return false;
    width = w;
    height = h;
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            std::uint32_t r = static_cast<std::uint32_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask ? image->red_mask : 1));
            std::uint32_t g = static_cast<std::uint32_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask ? image->green_mask : 1));
            std::uint32_t b = static_cast<std::uint32_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask ? image->blue_mask : 1));
            pixels[static_cast<size_t>(y) * width + x] = ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
        }
    XDestroyImage(image);
    return true;
}

bool EditorWindow::CaptureScreen(std::vector<std::uint32_t>& pixels, int& width, int& height) {
    return Capture(pixels, width, height, true);
}

bool EditorWindow::EditorSize(int& width, int& height) {
    auto* d = static_cast<Display*>(display_);
    if (d == nullptr) return false;
    ::Window root_return = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, socket_ != 0 ? socket_ : window_, &root_return, &parent, &children, &count) == 0) return false;
    const ::Window first = count > 0 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    if (first == 0) return false;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (XGetGeometry(d, first, &root_return, &x, &y, &w, &h, &border, &depth) == 0) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}
