#pragma once
// How an editor finds the window it opens in. A host hands an editor an opaque handle (on X11
// an X Window id); the backend in use turns it into a Window of our tree that the editor's
// view becomes a child of. Tests (and the headless backend) install a resolver that answers
// their own windows. Without a resolver an editor opens without showing anything.

#include <functional>

#include "platform/window/Window.h"

namespace platform::window {

// Answers the window for a host handle (null: none); `release` is called with it on close.
struct HostWindowResolver {
    std::function<Window*(void* handle)> open;
    std::function<void(Window* window)> close;
    // Pumps the window's events and repaints (the editor's idle); may be empty.
    std::function<void(Window* window)> idle;
};

void SetHostWindowResolver(HostWindowResolver resolver);
Window* OpenHostWindow(void* handle);
void CloseHostWindow(Window* window);
void IdleHostWindow(Window* window);

}  // namespace platform::window
