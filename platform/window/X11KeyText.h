#pragma once
// The text a key press types, as the X server's keyboard layout and Xlib's own keysym tables
// give it (Xutf8LookupString through a local input context): Cyrillic, Greek, Hebrew, Thai and
// every other layout type their letters, not only Latin-1 ones.
//
// The input method is Xlib's built-in one ("@im=none"), opened with the process's locale
// modifiers put back at once, so that no input-method server is contacted and the host's own
// choice stays. Where Xlib cannot open it (a locale it does not support), Lookup answers
// nothing and the caller keeps its own mapping.
//
// GUI thread only (the thread of the display connection).

#include <string>

struct _XDisplay;
union _XEvent;

namespace platform::window {

class X11KeyText {
public:
    X11KeyText(_XDisplay* display, unsigned long window);
    ~X11KeyText();
    X11KeyText(const X11KeyText&) = delete;
    X11KeyText& operator=(const X11KeyText&) = delete;

    // The characters a KeyPress event types (control characters left out); empty for a
    // release, a key that types nothing, or without an input context.
    std::u32string Lookup(const _XEvent& key_press);

private:
    void* im_ = nullptr;  // XIM
    void* ic_ = nullptr;  // XIC
};

}  // namespace platform::window
