#include "platform/window/HostWindow.h"

#include <utility>

namespace platform::window {
namespace {

HostWindowResolver& resolver() {
    static HostWindowResolver r;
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
