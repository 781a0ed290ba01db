#pragma once
// HeadlessScreen: a Screen without a display. Tests inject input, move its clock by hand,
// script what a popup menu answers, and read back the composited image of a top-level window.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/Screen.h"

namespace platform::window {

class HeadlessScreen : public Screen {
public:
    // Chooses a command from a shown menu (0: dismissed).
    using MenuScript = std::function<int(const PopupMenu& menu, int x, int y)>;

    std::int64_t Now() const override { return now_; }
    void SetTime(std::int64_t ms) { now_ = ms; }
    void Advance(std::int64_t ms) { now_ += ms; }

    void SetMenuScript(MenuScript script) { script_ = std::move(script); }
    // The menus shown so far, in order.
    const std::vector<PopupMenu>& ShownMenus() const { return shown_; }

    // The composited pixels of a top-level window (0x00RRGGBB, rows from the top), after Update.
    std::vector<std::uint32_t> Snapshot(Window& top);
    std::uint32_t Pixel(Window& top, int x, int y);
    bool WritePng(Window& top, const std::string& path);

protected:
    int ChooseFromMenu(const PopupMenu& menu, int x, int y, Window& owner) override;

private:
    std::int64_t now_ = 1000;
    MenuScript script_;
    std::vector<PopupMenu> shown_;
};

}  // namespace platform::window
