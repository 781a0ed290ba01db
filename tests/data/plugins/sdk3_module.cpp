// A test module plug-in of the SDK3 form (MP_GetFactory): one audio object, "TLTest SDK3",
// with pins 0 audio in, 1 float "Level" in, 2 audio out and 3 float "Echo" out. It adds the
// level to its input, echoes each new level on pin 3 at the event's time, and logs every call.
// Its GUI object (composited) draws its level (0 to 1) as a bar on the panel; a press or drag
// sets the level from the pointer's x and sends it to the audio object (message "lvl"), whose
// level it then is. Its context menu has one entry, item id 3. When the host offers the
// drawing host of a window GUI (the module described with graphics API "HWND"), the GUI object
// opens an X window of its own (its own connection to the server) and draws the bar there in
// blue, on its exposures and changes; its left-button input comes through the host.
#include <X11/Xlib.h>

#include <cstring>
#include <new>
#include <string>

#include "hosting/gmpi_interface.h"
#include "test_log.h"

using tl_test_plugin::log;

namespace {

// CreateInstance compares this with the whole requested id, so a longer, shorter or differently
// cased id is refused.
const char16_t kModuleId[] = u"TLTest SDK3";
// Used in both directions between the GUI and audio objects. The payload is the raw four bytes of
// a float, and receivers ignore any other size.
constexpr int32_t kLevelMessage = 0x6C766C;  // "lvl"

// How the next GUI objects misbehave (tests set it): 0 not at all; 1 oversized and malformed
// messages, pins that do not exist and menu entries outside a menu when opened; 2 a negative
// and a huge size when measured.
int g_hostile = 0;

// Reference counted and deleted by its own last Release, so it must be created with new. The count
// starts at 1, and that first reference goes to the caller of CreateInstance.
class audio_object final : public gmpi::IMpAudioPlugin {
public:
    explicit audio_object(gmpi::IMpHost* host) : host_(host) {}

    int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        if (gmpi::SameGuid(iid, gmpi::MP_IID_AUDIO_PLUGIN) || gmpi::SameGuid(iid, gmpi::MP_IID_UNKNOWN)) {
            *object = this;
            // The pointer handed out carries its own reference, which the caller must give back
            // with Release.
            AddRef();
            return gmpi::MP_OK;
        }
        *object = nullptr;
        return gmpi::MP_NOSUPPORT;
    }
    int32_t AddRef() override { return ++refs_; }
    int32_t Release() override {
        // The new count is kept in a local because delete this ends the life of refs_, and the
        // return below still needs the value.
        const int32_t left = --refs_;
        if (left == 0) {
            log("sdk3 release");
            delete this;
        }
        return left;
    }

    // Calls a range of host services and records their answers in the log for the tests to
    // compare. Nothing that Process uses is set up here.
    int32_t Open() override {
        void* a = nullptr;
        void* b = nullptr;
        // The -1 would show in the log if the host left a result unwritten.
        int32_t first = -1, second = -1;
        host_->CreateSharedLookup(u"tl sdk3 table", &a, 44100.0f, 32, &first);
        // The second request has the same name, rate and size as the first. The log's same=1 means
        // both gave one non-null table.
        host_->CreateSharedLookup(u"tl sdk3 table", &b, 44100.0f, 32, &second);
        // The x filling makes an unwritten cell visible. Three characters and a terminator exactly
        // fill the four cells, which the log reports as nul=1.
        char16_t id[4] = {u'x', u'x', u'x', u'x'};
        host_->GetHostId(4, id);
        int32_t version = 0;
        host_->GetHostVersion(&version);
        std::string content;
        gmpi::IProtectedFile* file = nullptr;
        const int32_t opened = host_->OpenProtectedFile(u"sdk3data.txt", &file);
        if (opened == 0 && file != nullptr) {
            int32_t size = 0;
            file->GetSize(&size);
            // The upper bound keeps the read inside bytes. An empty file, or one of 256 bytes or
            // more, is not read and is logged as ''.
            if (size > 0 && size < 256) {
                char bytes[256] = {};
                file->Read(bytes, size);
                content.assign(bytes, static_cast<std::size_t>(size));
            }
            file->Close();
        }
        // Starts as null, so the last number in the log is 1 unless the failed open stores a
        // pointer.
        gmpi::IProtectedFile* missing = nullptr;
        const int32_t missing_result = host_->OpenProtectedFile(u"no such file.txt", &missing);
        char16_t owner[8];
        // Sets each cell to 0x7A7A. The host is told of six cells, so cells 6 and 7 act as guards:
        // if either changes, the log shows untouched=0.
        std::memset(owner, 0x7A, sizeof owner);
        host_->GetProjectOwnerText(6, owner);
        std::string narrow;
        // Stops at the terminator or after six characters, so narrow.size() is at most 6 and still
        // a valid index into owner. With six characters and no terminator, the check below reads
        // guard cell 6 and gives nul=0.
        for (int i = 0; i < 6 && owner[i] != 0; ++i) narrow.push_back(static_cast<char>(owner[i]));
        log("sdk3 owner '%s' nul=%d untouched=%d", narrow.c_str(), owner[narrow.size()] == 0 ? 1 : 0,
            owner[6] == 0x7A7A && owner[7] == 0x7A7A ? 1 : 0);
        log("sdk3 open table %d %d same=%d id=%c%c%c nul=%d version=%d file=%d '%s' missing=%d %d", first, second,
            a != nullptr && a == b ? 1 : 0, static_cast<char>(id[0]), static_cast<char>(id[1]),
            static_cast<char>(id[2]), id[3] == 0 ? 1 : 0, version, opened, content.c_str(), missing_result,
            missing == nullptr ? 1 : 0);
        return gmpi::MP_OK;
    }

    int32_t SetBuffer(int32_t pin_id, float* buffer) override {
        log("sdk3 buffer %d", pin_id);
        // The pointer is kept for later Process calls, so the buffer must stay valid until another
        // one replaces it. Ids other than 0 and 2 are only logged.
        if (pin_id == 0) in_ = buffer;
        if (pin_id == 2) out_ = buffer;
        return gmpi::MP_OK;
    }

    // Renders the block in pieces cut at the event times, so a level change starts on its exact
    // sample. With count 64 and a level event at 16, samples 0 to 15 use the old level and 16 to
    // 63 the new one.
    void Process(int32_t count, const gmpi::MpEvent* events) override {
        int32_t done = 0;
        for (const gmpi::MpEvent* e = events; e != nullptr; e = e->next) {
            log("sdk3 event t=%d type=%d p1=%d p2=%d", e->time, e->type, e->parm1, e->parm2);
            // Clamped so that Run stays inside the buffers: with count 64, a time of 70 becomes 64
            // and -3 becomes 0. Events are expected in ascending time, because an earlier one
            // would move done back and the samples after it would be written again.
            const int32_t at = e->time < 0 ? 0 : (e->time > count ? count : e->time);
            // The samples before the event must be rendered first, while level_ still holds the
            // old value.
            Run(done, at);
            done = at;
            if (e->type == gmpi::EVENT_PIN_SET && e->parm1 == 1 && e->parm2 == 4) {
                // parm3 carries the bits of the float, so they are copied as they are; a numeric
                // conversion would give a different value.
                std::memcpy(&level_, &e->parm3, 4);
                // Passes on the event's own time, not the clamped one.
                host_->SetPin(e->time, 3, 4, &level_);
                // The GUI object shows the level.
                host_->SendMessageToGui(kLevelMessage, 4, &level_);
            }
            // When the audio input starts streaming, the output pin is reported as streaming from
            // the same time.
            if (e->type == gmpi::EVENT_PIN_STREAMING_START && e->parm1 == 0)
                host_->SetPinStreaming(e->time, 2, 1);
        }
        // Renders what is left after the last event, or the whole block when there are no events.
        Run(done, count);
        log("sdk3 process(%d)", count);
    }

    int32_t ReceiveMessageFromGui(int32_t id, int32_t size, const void* data) override {
        log("sdk3 gui message %d %d", id, size);
        // A level from the GUI takes effect at the next Run. Unlike a pin event, it is neither
        // echoed on pin 3 nor sent back to the GUI.
        if (id == kLevelMessage && size == 4 && data != nullptr) std::memcpy(&level_, data, 4);
        return gmpi::MP_OK;
    }

private:
    void Run(int32_t from, int32_t to) {
        // Until both buffers are set no samples are written, though Process still handles and logs
        // its events.
        if (in_ == nullptr || out_ == nullptr) return;
        // An empty or reversed range does nothing, which covers several events at the same time.
        for (int32_t i = from; i < to; ++i) out_[i] = in_[i] + level_;
    }

    // Used without null checks: CreateInstance makes the object only after the host has supplied
    // this interface.
    gmpi::IMpHost* host_;
    int32_t refs_ = 1;
    float* in_ = nullptr;
    float* out_ = nullptr;
    float level_ = 0.0f;
};

// Holds its own copy of the level, changed by the pointer or by a message from the audio object.
// Changes only ask for a redraw; the pixels are written in Render, when the host passes a surface.
class gui_object final : public gmpi::IMpGuiPlugin, public gmpi::IMpGraphicsComposited {
public:
    explicit gui_object(gmpi::IMpUserInterfaceHost* host, gmpi::ITlGraphicsHostComposited* drawing_host)
        : host_(host), drawing_host_(drawing_host) {}

    int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        // The casts matter because the two base classes can sit at different addresses in the
        // object, and a void pointer keeps no type by which the caller could correct it.
        if (gmpi::SameGuid(iid, gmpi::MP_IID_GUI_PLUGIN) || gmpi::SameGuid(iid, gmpi::MP_IID_UNKNOWN)) {
            *object = static_cast<gmpi::IMpGuiPlugin*>(this);
        } else if (gmpi::SameGuid(iid, gmpi::MP_IID_GRAPHICS_COMPOSITED)) {
            *object = static_cast<gmpi::IMpGraphicsComposited*>(this);
        } else {
            *object = nullptr;
            return gmpi::MP_NOSUPPORT;
        }
        AddRef();
        return gmpi::MP_OK;
    }
    int32_t AddRef() override { return ++refs_; }
    int32_t Release() override {
        const int32_t left = --refs_;
        if (left == 0) {
            log("sdk3 gui release");
            delete this;
        }
        return left;
    }

    int32_t Initialize() override {
        int32_t pins = -1;
        host_->GetPinCount(&pins);
        log("sdk3 gui initialize pins=%d", pins);
        return gmpi::MP_OK;
    }
    int32_t SetGuiPin(int32_t index, int32_t voice, int32_t size, const void*) override {
        log("sdk3 gui pin %d voice %d size %d", index, voice, size);
        return gmpi::MP_OK;
    }
    int32_t NotifyGuiPin(int32_t, int32_t) override { return gmpi::MP_OK; }
    // Takes over the level without answering, so the two objects do not bounce a value back and
    // forth.
    int32_t ReceiveMessageFromAudio(int32_t id, int32_t size, const void* data) override {
        log("sdk3 gui from audio %d %d", id, size);
        if (id == kLevelMessage && size == 4 && data != nullptr) {
            std::memcpy(&level_, data, 4);
            drawing_host_->InvalidateArea(nullptr);
        }
        return gmpi::MP_OK;
    }
    int32_t PopulateContextMenu() override {
        host_->AddContextMenuItem(u"Reset level", 3, 0);
        return gmpi::MP_OK;
    }
    int32_t OnContextMenu(int32_t id) override {
        log("sdk3 gui menu %d", id);
        return gmpi::MP_OK;
    }

    int32_t Render(tl_gui_surface* s) override {
        // The clip is logged relative to the object's own corner, so the numbers do not depend on
        // where the panel places it.
        log("sdk3 gui render %dx%d clip %d,%d,%d,%d", width_, height_, s->clip_left - s->origin_x,
            s->clip_top - s->origin_y, s->clip_right - s->origin_x, s->clip_bottom - s->origin_y);
        // The order matters, as later fills cover earlier ones: background, bar, then the four
        // one-pixel edges.
        Fill(s, 0, 0, width_, height_, 0x183020);
        // The bar lies two pixels inside each edge. At width 60 and level 0.5 it is 56 * 0.5 = 28
        // pixels wide, from x 2 up to but not including 30.
        Fill(s, 2, 2, 2 + static_cast<int>((width_ - 4) * level_), height_ - 2, 0x30C060);
        Fill(s, 0, 0, width_, 1, 0xD0D0D0);
        Fill(s, 0, height_ - 1, width_, height_, 0xD0D0D0);
        Fill(s, 0, 0, 1, height_, 0xD0D0D0);
        Fill(s, width_ - 1, 0, width_, height_, 0xD0D0D0);
        return gmpi::MP_OK;
    }
    // Ignores the size on offer and asks for 60 by 24, unless the tests have chosen mode 2.
    int32_t Measure(int32_t, int32_t, gmpi::MpSize* desired) override {
        *desired = g_hostile == 2 ? gmpi::MpSize{-7, 1 << 30} : gmpi::MpSize{60, 24};
        return gmpi::MP_OK;
    }
    // Only the size is kept; the position comes with each surface as its origin.
    int32_t Arrange(gmpi::MpRect r) override {
        width_ = r.right - r.left;
        height_ = r.bottom - r.top;
        return gmpi::MP_OK;
    }
    int32_t OpenDrawing() override {
        log("sdk3 gui open drawing");
        if (g_hostile == 1) {
            // Static, which keeps these 262144 bytes off the stack.
            static char big[1 << 18];
            host_->SendMessageToAudio(kLevelMessage, sizeof big, big);
            host_->SendMessageToAudio(kLevelMessage, -4, big);
            host_->SendMessageToAudio(kLevelMessage, 4, nullptr);
            log("sdk3 gui hostile pin %d", host_->PinTransmit(99, 4, big, 0));
            host_->AddContextMenuItem(u"stray", 5, 0);
            drawing_host_->InvalidateArea(nullptr);
        }
        return gmpi::MP_OK;
    }
    int32_t CloseDrawing() override {
        log("sdk3 gui close drawing");
        return gmpi::MP_OK;
    }
    int32_t OnPointerDown(int32_t, int32_t x, int32_t y) override {
        log("sdk3 gui down %d,%d", x, y);
        // Capture is requested for the length of the drag, and OnPointerUp gives it back.
        drawing_host_->SetMouseCapture();
        dragging_ = true;
        SetLevelFrom(x);
        return gmpi::MP_OK;
    }
    int32_t OnPointerMove(int32_t, int32_t x, int32_t) override {
        // Moves without a press are ignored, and moves are not logged.
        if (dragging_) SetLevelFrom(x);
        return gmpi::MP_OK;
    }
    int32_t OnPointerUp(int32_t, int32_t x, int32_t y) override {
        log("sdk3 gui up %d,%d", x, y);
        int32_t captured = 0;
        // Asks first, so capture is released only if the host still reports it as held.
        drawing_host_->GetMouseCapture(&captured);
        if (captured != 0) drawing_host_->ReleaseMouseCapture();
        dragging_ = false;
        return gmpi::MP_OK;
    }

private:
    // The inverse of the bar drawn in Render. At width 60, x 30 gives 28 / 56 = 0.5, while x 0
    // gives a negative value that is clamped to 0.
    void SetLevelFrom(int32_t x) {
        // A width of 4 or less would make the divisor zero or negative, so 1 is used instead.
        const int32_t w = width_ > 4 ? width_ - 4 : 1;
        float level = static_cast<float>(x - 2) / static_cast<float>(w);
        level_ = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
        host_->SendMessageToAudio(kLevelMessage, 4, &level_);
        drawing_host_->InvalidateArea(nullptr);
    }
    // Takes coordinates relative to the object, with x1 and y1 exclusive, moves them by the
    // surface origin and then cuts them to the clip. A rectangle that ends up empty writes
    // nothing.
    void Fill(const tl_gui_surface* s, int x0, int y0, int x1, int y1, uint32_t colour) {
        x0 += s->origin_x, x1 += s->origin_x, y0 += s->origin_y, y1 += s->origin_y;
        if (x0 < s->clip_left) x0 = s->clip_left;
        if (y0 < s->clip_top) y0 = s->clip_top;
        if (x1 > s->clip_right) x1 = s->clip_right;
        if (y1 > s->clip_bottom) y1 = s->clip_bottom;
        // The stride counts pixels, not bytes, because it indexes the pixel array. The row offset
        // is computed in intptr_t so that it cannot overflow int where pointers are wider.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) s->pixels[static_cast<intptr_t>(y) * s->stride + x] = colour;
    }

    gmpi::IMpUserInterfaceHost* host_;
    gmpi::ITlGraphicsHostComposited* drawing_host_;
    int32_t refs_ = 1;
    // Width and height stay zero until Arrange; a Render before that draws nothing, as its fills
    // all come out empty.
    int32_t width_ = 0;
    int32_t height_ = 0;
    float level_ = 0.0f;
    bool dragging_ = false;
};

// The window GUI: the bar, in blue, in an X window of its own.
class window_gui_object final : public gmpi::IMpGuiPlugin, public gmpi::IMpGraphicsWindow {
public:
    explicit window_gui_object(gmpi::IMpUserInterfaceHost* host) : host_(host) {}
    // Frees the X resources even if the last reference goes without a CloseWindow call.
    ~window_gui_object() { CloseWindow(); }

    int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        if (gmpi::SameGuid(iid, gmpi::MP_IID_GUI_PLUGIN) || gmpi::SameGuid(iid, gmpi::MP_IID_UNKNOWN)) {
            *object = static_cast<gmpi::IMpGuiPlugin*>(this);
        } else if (gmpi::SameGuid(iid, gmpi::MP_IID_GRAPHICS_WINDOW)) {
            *object = static_cast<gmpi::IMpGraphicsWindow*>(this);
        } else {
            *object = nullptr;
            return gmpi::MP_NOSUPPORT;
        }
        AddRef();
        return gmpi::MP_OK;
    }
    int32_t AddRef() override { return ++refs_; }
    int32_t Release() override {
        const int32_t left = --refs_;
        if (left == 0) {
            log("sdk3 window gui release");
            delete this;
        }
        return left;
    }

    int32_t Initialize() override {
        log("sdk3 window gui initialize");
        return gmpi::MP_OK;
    }
    int32_t SetGuiPin(int32_t, int32_t, int32_t, const void*) override { return gmpi::MP_OK; }
    int32_t NotifyGuiPin(int32_t, int32_t) override { return gmpi::MP_OK; }
    int32_t ReceiveMessageFromAudio(int32_t id, int32_t size, const void* data) override {
        if (id == kLevelMessage && size == 4 && data != nullptr) {
            std::memcpy(&level_, data, 4);
            // Drawn at once, with no request to the host, because the object owns its window and
            // connection.
            Draw();
        }
        return gmpi::MP_OK;
    }
    int32_t PopulateContextMenu() override {
        host_->AddContextMenuItem(u"Reset level", 3, 0);
        return gmpi::MP_OK;
    }
    int32_t OnContextMenu(int32_t id) override {
        log("sdk3 window gui menu %d", id);
        return gmpi::MP_OK;
    }

    int32_t Measure(int32_t, int32_t, gmpi::MpSize* desired) override {
        *desired = gmpi::MpSize{60, 24};
        return gmpi::MP_OK;
    }
    int32_t Arrange(gmpi::MpRect r) override {
        log("sdk3 window gui arrange %d,%d,%d,%d", r.top, r.bottom, r.left, r.right);
        // Kept even while no window exists, since OpenWindow takes its position and size from
        // here.
        rect_ = r;
        if (display_ != nullptr && window_ != 0) {
            XMoveResizeWindow(display_, window_, r.left, r.top, Width(), Height());
            Draw();
        }
        return gmpi::MP_OK;
    }
    int32_t OpenWindow(uintptr_t parent, uintptr_t* window) override {
        *window = 0;
        log("sdk3 window gui open %d", parent != 0 ? 1 : 0);
        // A connection that is already open is used again.
        if (display_ == nullptr) display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr || parent == 0) return gmpi::MP_FAIL;
        // The parent was made on another connection, which works because window ids are valid
        // across the whole X server.
        window_ = XCreateSimpleWindow(display_, static_cast<::Window>(parent), rect_.left, rect_.top, Width(),
                                      Height(), 0, 0, 0x183020);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        XMapWindow(display_, window_);
        // Waits until the server has handled the creation, so the id is already known there when
        // the host uses it from its own connection.
        XSync(display_, False);
        Draw();
        *window = window_;
        return gmpi::MP_OK;
    }
    int32_t CloseWindow() override {
        // Makes a repeated call harmless; the destructor calls this again after a normal close.
        if (display_ == nullptr) return gmpi::MP_OK;
        log("sdk3 window gui close");
        // The graphics context and window must go before the connection they belong to. Clearing
        // the fields afterwards makes Draw and Arrange skip X calls.
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        if (window_ != 0) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
        display_ = nullptr;
        gc_ = nullptr;
        window_ = 0;
        return gmpi::MP_OK;
    }
    // The object selects no X events itself, so without these calls from the host it would neither
    // repaint after an exposure nor follow the pointer.
    int32_t OnWindowEvent(int32_t kind, int32_t, int32_t x, int32_t) override {
        if (kind == gmpi::MP_WINDOW_EXPOSE) {
            Draw();
        } else if (kind == gmpi::MP_WINDOW_LBUTTON_DOWN) {
            dragging_ = true;
            SetLevelFrom(x);
        } else if (kind == gmpi::MP_WINDOW_MOUSE_MOVE && dragging_) {
            SetLevelFrom(x);
        } else if (kind == gmpi::MP_WINDOW_LBUTTON_UP) {
            dragging_ = false;
        }
        return gmpi::MP_OK;
    }

private:
    // Never less than 1, because X refuses to create or resize a window to a zero width or height.
    unsigned Width() const { return rect_.right > rect_.left ? static_cast<unsigned>(rect_.right - rect_.left) : 1u; }
    unsigned Height() const { return rect_.bottom > rect_.top ? static_cast<unsigned>(rect_.bottom - rect_.top) : 1u; }
    // Maps x to the bar as the composited GUI does: at width 60 the range from 2 to 58 becomes 0
    // to 1, with clamping outside it.
    void SetLevelFrom(int32_t x) {
        const int32_t w = static_cast<int32_t>(Width()) > 4 ? static_cast<int32_t>(Width()) - 4 : 1;
        float level = static_cast<float>(x - 2) / static_cast<float>(w);
        level_ = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
        host_->SendMessageToAudio(kLevelMessage, 4, &level_);
        Draw();
    }
    // Paints three nested rectangles, each over the last: the frame colour on the whole window,
    // the background one pixel in, then the bar two pixels in.
    void Draw() {
        if (display_ == nullptr || window_ == 0) return;
        const int w = static_cast<int>(Width()), h = static_cast<int>(Height());
        XSetForeground(display_, gc_, 0xD0D0D0);
        XFillRectangle(display_, window_, gc_, 0, 0, w, h);
        XSetForeground(display_, gc_, 0x183020);
        XFillRectangle(display_, window_, gc_, 1, 1, w > 2 ? w - 2 : 1, h > 2 ? h - 2 : 1);
        XSetForeground(display_, gc_, 0x3080E0);
        const int bar = static_cast<int>((w - 4) * level_);
        // In a window narrower than 4 pixels the bar can come out negative. Xlib takes unsigned
        // sizes, so a negative one would turn into a huge rectangle without this test.
        if (bar > 0 && h > 4) XFillRectangle(display_, window_, gc_, 2, 2, bar, h - 4);
        // Xlib buffers requests and there is no event loop here to flush them, so without this the
        // drawing could stay unsent.
        XSync(display_, False);
    }

    gmpi::IMpUserInterfaceHost* host_;
    int32_t refs_ = 1;
    Display* display_ = nullptr;
    ::Window window_ = 0;
    GC gc_ = nullptr;
    // Gives the 60 by 24 that Measure asks for, in case the window opens before the first Arrange.
    gmpi::MpRect rect_{0, 24, 0, 60};
    float level_ = 0.0f;
    bool dragging_ = false;
};

// Chooses which object to build from the requested kind and from the interfaces the host answers
// to.
class factory final : public gmpi::IMpFactory {
public:
    int32_t QueryInterface(const gmpi::Guid& iid, void** object) override {
        if (gmpi::SameGuid(iid, gmpi::MP_IID_FACTORY) || gmpi::SameGuid(iid, gmpi::MP_IID_UNKNOWN)) {
            *object = this;
            return gmpi::MP_OK;
        }
        *object = nullptr;
        return gmpi::MP_NOSUPPORT;
    }
    // The factory is a static object: references are not counted.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }

    // The result is cleared first, so each failing path leaves it null. On success the caller owns
    // the new object's single reference.
    int32_t CreateInstance(const char16_t* module_id, int32_t kind, gmpi::IMpUnknown* host, void** object) override {
        *object = nullptr;
        // The id must be a non-null, zero-terminated string, as the view measures its length.
        if (std::u16string_view(module_id) != kModuleId) return gmpi::MP_FAIL;
        if (kind == gmpi::MP_SUB_TYPE_GUI) {
            void* ui = nullptr;
            void* drawing = nullptr;
            // The window form is tried first, so a host offering both drawing interfaces gets the
            // window GUI.
            if (host != nullptr && host->QueryInterface(gmpi::MP_IID_UI_HOST, &ui) == gmpi::MP_OK &&
                host->QueryInterface(gmpi::MP_IID_GRAPHICS_HOST_WINDOW, &drawing) == gmpi::MP_OK) {
                // With nothrow, running out of memory becomes an MP_FAIL result rather than an
                // exception crossing the plug-in interface.
                auto* made = new (std::nothrow) window_gui_object(static_cast<gmpi::IMpUserInterfaceHost*>(ui));
                if (made == nullptr) return gmpi::MP_FAIL;
                log("sdk3 window gui create");
                *object = static_cast<gmpi::IMpGuiPlugin*>(made);
                return gmpi::MP_OK;
            }
            // Reached when the host offers no window drawing. The composited GUI needs both
            // interfaces, and creation fails if either is absent.
            if (host == nullptr || host->QueryInterface(gmpi::MP_IID_UI_HOST, &ui) != gmpi::MP_OK ||
                host->QueryInterface(gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED, &drawing) != gmpi::MP_OK)
                return gmpi::MP_FAIL;
            auto* made = new (std::nothrow) gui_object(static_cast<gmpi::IMpUserInterfaceHost*>(ui),
                                                       static_cast<gmpi::ITlGraphicsHostComposited*>(drawing));
            if (made == nullptr) return gmpi::MP_FAIL;
            log("sdk3 gui create");
            *object = static_cast<gmpi::IMpGuiPlugin*>(made);
            return gmpi::MP_OK;
        }
        if (kind != gmpi::MP_SUB_TYPE_AUDIO) return gmpi::MP_FAIL;
        void* h = nullptr;
        if (host == nullptr || host->QueryInterface(gmpi::MP_IID_HOST, &h) != gmpi::MP_OK) return gmpi::MP_FAIL;
        auto* made = new (std::nothrow) audio_object(static_cast<gmpi::IMpHost*>(h));
        if (made == nullptr) return gmpi::MP_FAIL;
        log("sdk3 create");
        *object = static_cast<gmpi::IMpUnknown*>(made);
        return gmpi::MP_OK;
    }
};

// The one instance behind MP_GetFactory; it lives as long as the module stays loaded.
factory g_factory;

}  // namespace

// Exported with C linkage so that tests can find it by its plain name. The mode stays until set
// again and is read at each Measure and OpenDrawing, so it also affects composited GUI objects
// that already exist.
extern "C" __attribute__((visibility("default"))) void tl_test_sdk3_hostile(int mode) {
    g_hostile = mode;
}

// Succeeds on each call and hands out the same factory; object must not be null.
extern "C" __attribute__((visibility("default"))) int32_t MP_GetFactory(void** object) {
    *object = static_cast<gmpi::IMpUnknown*>(&g_factory);
    return gmpi::MP_OK;
}
