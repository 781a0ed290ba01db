#include "platform/window/HostWindow.h"

#include <utility>

#include "platform/window/X11Screen.h"

namespace platform::window {
namespace {

HostWindowResolver& resolver() {
    // By default the handle is an X window id of a host on the X server in DISPLAY.
    static HostWindowResolver r{&X11OpenHostWindow, &X11CloseHostWindow, &X11IdleHostWindow};
    return r;
}

}  // namespace

void SetHostWindowResolver(HostWindowResolver r) { resolver() = std::move(r); }

Window* OpenHostWindow(void* handle) { return resolver().open ? resolver().open(handle) : nullptr; }

void CloseHostWindow(Window* window) {
    if (window != nullptr && resolver().close) resolver().close(window);
}

void IdleHostWindow(Window* window) {
    if (window != nullptr && resolver().idle) resolver().idle(window);
}

}  // namespace platform::window
