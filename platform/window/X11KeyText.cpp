#include "platform/window/X11KeyText.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>
#include <string>

#include "platform/LibraryTurn.h"

namespace platform::window {

namespace {

// Decodes UTF-8 from Xlib (well formed); a broken sequence ends the text.
std::u32string decode_utf8(const char* s, int n) {
    std::u32string out;
    for (int i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(s[i]);
        int more = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            more = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            more = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            more = 3;
        } else {
            break;
        }
        bool ok = true;
        for (int k = 1; k <= more; ++k) {
            if (i + k >= n || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!ok) break;
        out.push_back(c);
        i += more + 1;
    }
    return out;
}

// Xlib's locale modifiers and its input-method set-up are process-wide state: editors opened
// on several threads at once take turns (and with the other plug-ins' copies of this code:
// LibraryTurn).
std::mutex& input_method_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

X11KeyText::X11KeyText(_XDisplay* display, unsigned long window) {
    if (display == nullptr) return;
    const std::lock_guard<std::mutex> hold(input_method_lock());
    const LibraryTurn turn(LibraryTurn::library::xlib_input_method);
    if (!XSupportsLocale()) return;
    // Xlib's own input method, whatever the process's modifiers name; they are put back
    // before anything else runs on this thread.
    const char* current = XSetLocaleModifiers(nullptr);
    const std::string previous = current != nullptr ? current : "";
    XSetLocaleModifiers("@im=none");
    XIM im = XOpenIM(display, nullptr, nullptr, nullptr);
    XSetLocaleModifiers(previous.c_str());
    if (im == nullptr) return;
    XIC ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                       static_cast<Window>(window), nullptr);
    if (ic == nullptr) {
        XCloseIM(im);
        return;
    }
    im_ = im;
    ic_ = ic;
}

X11KeyText::~X11KeyText() {
    if (ic_ == nullptr && im_ == nullptr) return;
    const std::lock_guard<std::mutex> hold(input_method_lock());
    const LibraryTurn turn(LibraryTurn::library::xlib_input_method);
    if (ic_ != nullptr) XDestroyIC(static_cast<XIC>(ic_));
    if (im_ != nullptr) XCloseIM(static_cast<XIM>(im_));
}

std::u32string X11KeyText::Lookup(const _XEvent& key_press) {
    if (ic_ == nullptr || key_press.type != KeyPress) return {};
    XKeyEvent event = key_press.xkey;
    char text[64];
    KeySym sym = NoSymbol;
    Status status = 0;
    const int n = Xutf8LookupString(static_cast<XIC>(ic_), &event, text, sizeof text, &sym, &status);
    if (n <= 0 || (status != XLookupChars && status != XLookupBoth)) return {};
    std::u32string typed;
    for (char32_t c : decode_utf8(text, n))
        if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) typed.push_back(c);
    return typed;
}

}  // namespace platform::window
