#pragma once
// The host's side of an editor test under X: a black top-level window of the host's own
// connection, mapped and waited for, as a host's plug-in window is before it opens an editor.

#include <X11/Xlib.h>

namespace tl_test {

inline ::Window MapHostWindow(Display* host, int x, int y, unsigned width, unsigned height) {
    const int s = DefaultScreen(host);
    const ::Window window = XCreateSimpleWindow(host, RootWindow(host, s), x, y, width, height, 0,
                                                BlackPixel(host, s), BlackPixel(host, s));
    XSelectInput(host, window, StructureNotifyMask);
    XMapWindow(host, window);
    for (;;) {
        XEvent e;
        XNextEvent(host, &e);
        if (e.type == MapNotify && e.xmap.window == window) break;
    }
    return window;
}

}  // namespace tl_test
