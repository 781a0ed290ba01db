#pragma once
// EditorWindow: a top-level X window of the host tool in which a plug-in opens its editor.
// It has its own connection to the X server in DISPLAY, counts X errors instead of exiting,
// reads back what the server shows, and can inject clicks with the X test extension.
//
// How it handles the keyboard (KeyMode): `pointer` leaves the keyboard to the X server (keys go
// to the window under the pointer while nothing holds the focus); `host` holds the X focus on
// its own window, as a host's window does when the user works in it, and takes every key it
// gets itself (noted in HostKeys), so that the editor gets keys only when it takes the focus;
// `forward` holds it as well and forwards each key to the window the editor opened in, as
// Ardour does with its keyboard-focus button on: a KeyPress event sent to that window, for a
// key's release too; `dispatch` holds it too, keeps it (a click of the editor's that takes
// the focus loses it again at the next Pump), and hands each key to the plug-in through its
// dispatcher (KeyDispatcher: effEditKeyDown and effEditKeyUp), keeping the presses the plug-in
// leaves (noted in HostKeys). In the last three the editor opens in a child window of the
// top-level one.
//
// Clicks are played by a thread of their own, on a connection of its own, so that they also
// reach a popup menu that an editor runs modally inside its idle call (the host's thread is
// then inside the plug-in). Xlib's thread support is switched on before the first connection.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class EditorWindow {
public:
    EditorWindow() = default;
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    enum class KeyMode { pointer, host, forward, dispatch };
    // Hands a key to the plug-in in the dispatch mode (the character, the named key and the
    // modifiers as hosts send them); true when the plug-in used it.
    using KeyDispatcher = std::function<bool(bool down, std::int32_t character, std::int32_t key, std::int32_t modifiers)>;
    void SetKeyDispatcher(KeyDispatcher dispatcher) { key_dispatcher_ = std::move(dispatcher); }
    // Connects to the X server before the plug-in loads, so that the server keeps a client
    // (and does not reset) while the plug-in opens and closes connections of its own. False
    // (with `error` set) when there is no X server.
    bool Connect(std::string& error);
    // Makes the window (connecting first when Connect was not called). False (with `error`
    // set) when there is no X server or the window cannot be made.
    bool Open(int width, int height, std::string& error, KeyMode keys = KeyMode::pointer);
    // The X window id, as the handle an editor opens in.
    void* Handle() const;
    // Gives the window another size (an editor that sizes itself once open, or later).
    void Resize(int width, int height);
    // Handles the window's own events (keys in the host and forward modes) and flushes; once a
    // pass of the editor's loop (after the plug-in's idle), which injected gestures wait for.
    void Pump();
    // The keysym names of the keys pressed that the host's window got (host and forward modes).
    const std::vector<std::string>& HostKeys() const { return host_keys_; }
    struct Click {
        int x = 0, y = 0;  // in the window
        int button = 1;    // 1 left, 3 right
        // The click opens a menu (every right click may): the next click waits until it is
        // on the screen.
        bool opens_menu = false;
        // The click opens a window of its own (a dialog larger than the editor): the next
        // gesture waits until it is on the screen.
        bool opens_window = false;
        // A drag: the button goes down at (x, y), the pointer moves to (to_x, to_y) in ten
        // steps, and the button comes up there.
        bool drag = false;
        int to_x = 0, to_y = 0;
        // A key (an X keysym name such as "Up" or "a") pressed and released instead of a
        // click; it goes to the window that has the keyboard.
        std::string key;
        // Only the press (1) or only the release (2) of the key, 0 both.
        int key_half = 0;
        // The pointer moves to (x, y) with no button (it may leave the window).
        bool move = false;
        // A state chunk loaded, or a program (>= 0) chosen by the host, while the editor is
        // open instead of a click: the click player waits until the host's thread has done it
        // (TakeHostRequest, HostRequestDone).
        std::string chunk;
        int program = -1;
    };
    // What the host's thread is asked to do between two idle calls.
    struct HostRequest {
        std::string chunk;  // a state chunk file to load, or empty
        int program = -1;   // a program to change to, or -1
    };
    // Whether the X server knows a keysym of that name.
    static bool IsKeysymName(const std::string& name);
    // Plays the clicks in order, the first after `delay_ms` and each further one `gap_ms`
    // after the one before, through the X test extension; false without it. A menu that the
    // clicks leave open would hold the host inside the editor's idle call: when the run has
    // not finished `run_ms` after the start, Escape is pressed until it has.
    bool StartClicks(std::vector<Click> clicks, int delay_ms, int gap_ms, int run_ms);
    // Tells the click player the run is over and waits for it.
    void FinishClicks();
    // Whether every click of StartClicks has been sent.
    bool ClicksSent() const { return clicks_sent_; }
    // What the click player waits for the host's thread to do (false: nothing). The host's
    // thread asks between idle calls and answers HostRequestDone when it is done.
    bool TakeHostRequest(HostRequest& request);
    void HostRequestDone();
    // The window's pixels as the screen shows them, with what is over it (an open menu), or
    // the whole screen (0x00RRGGBB, rows from the top).
    bool Capture(std::vector<std::uint32_t>& pixels, int& width, int& height, bool whole_screen = false);
    // The whole screen's pixels (menus and tooltips over the window included).
    bool CaptureScreen(std::vector<std::uint32_t>& pixels, int& width, int& height);
    // The size of the editor's X window (the first child of the window the editor opened
    // in); false when there is none.
    bool EditorSize(int& width, int& height);
    static int ErrorCount();

private:
    bool CaptureWindowOnly(std::vector<std::uint32_t>& pixels, int& width, int& height);
    // Converts an XImage (freed here) of w x h pixels; false for none.
    static bool ToPixels(void* ximage, int w, int h, std::vector<std::uint32_t>& pixels, int& width, int& height);

    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long socket_ = 0;  // the editor's parent in the host and forward modes
    KeyMode keys_ = KeyMode::pointer;
    std::vector<std::string> host_keys_;
    KeyDispatcher key_dispatcher_;
    int width_ = 0;
    int height_ = 0;
    std::thread clicker_;
    std::atomic<bool> run_over_{false};
    std::atomic<bool> clicks_sent_{false};
    std::atomic<unsigned> loop_steps_{0};  // passes of the editor's loop (Pump calls)
    std::mutex chunk_mutex_;  // guards the three below
    std::condition_variable chunk_done_;
    HostRequest request_;
    bool chunk_pending_ = false;
};
