#pragma once
// EditorWindow: a top-level X window of the host tool in which a plug-in opens its editor.
// It has its own connection to the X server in DISPLAY, counts X errors instead of exiting,
// reads back what the server shows, and can inject clicks with the X test extension.
//
// Clicks are played by a thread of their own, on a connection of its own, so that they also
// reach a popup menu that an editor runs modally inside its idle call (the host's thread is
// then inside the plug-in). Xlib's thread support is switched on before the first connection.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class EditorWindow {
public:
    EditorWindow() = default;
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // False (with `error` set) when there is no X server or the window cannot be made.
    bool Open(int width, int height, std::string& error);
    // The X window id, as the handle an editor opens in.
    void* Handle() const;
    // Gives the window another size (an editor that sizes itself once open, or later).
    void Resize(int width, int height);
    // Handles the window's own events (none matter) and flushes.
    void Pump();
    struct Click {
        int x = 0, y = 0;  // in the window
        int button = 1;    // 1 left, 3 right
        // The click opens a menu (every right click may): the next click waits until it is
        // on the screen.
        bool opens_menu = false;
        // A drag: the button goes down at (x, y), the pointer moves to (to_x, to_y) in ten
        // steps, and the button comes up there.
        bool drag = false;
        int to_x = 0, to_y = 0;
        // A key (an X keysym name such as "Up" or "a") pressed and released instead of a
        // click; it goes to the window that has the keyboard.
        std::string key;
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
    // The window's pixels as the server has them (0x00RRGGBB, rows from the top).
    bool Capture(std::vector<std::uint32_t>& pixels, int& width, int& height);
    static int ErrorCount();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::thread clicker_;
    std::atomic<bool> run_over_{false};
    std::atomic<bool> clicks_sent_{false};
};
