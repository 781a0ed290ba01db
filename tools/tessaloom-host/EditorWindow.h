#pragma once
// EditorWindow: a top-level X window of the host tool in which a plug-in opens its editor.
// It has its own connection to the X server in DISPLAY, counts X errors instead of exiting,
// reads back what the server shows, and can inject a click with the X test extension.

#include <cstdint>
#include <string>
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
    // Handles the window's own events (none matter) and flushes.
    void Pump();
    // A left click at a point of the window, through the X test extension; false without it.
    bool Click(int x, int y);
    // The window's pixels as the server has them (0x00RRGGBB, rows from the top).
    bool Capture(std::vector<std::uint32_t>& pixels, int& width, int& height);
    static int ErrorCount();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    int width_ = 0;
    int height_ = 0;
};
