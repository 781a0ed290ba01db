/*
 * Records each menu and lets the script answer it at once, and reads pixels back from the image of
 * the top-level window that the given window belongs to.
 */
#include "platform/window/HeadlessScreen.h"

#include "platform/gfx/PngWriter.h"

namespace platform::window {

int HeadlessScreen::ChooseFromMenu(const PopupMenu& menu, int x, int y, Window& owner) {
    (void)owner;
    // Stored before the script runs, so ShownMenus already includes this menu inside it.
    shown_.push_back(menu);
    return script_ ? script_(menu, x, y) : 0;
}

std::vector<std::uint32_t> HeadlessScreen::Snapshot(Window& top) {
    Update();
    std::vector<std::uint32_t> pixels;
    Window* t = top.GetTopLevel();
    if (t->image_ == nullptr) return pixels;
    gfx::Canvas& image = *t->image_;
    pixels.reserve(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const std::uint32_t* row = image.DeviceRow(y);
        // The top byte is cleared: 0xFF102030 becomes 0x00102030.
        for (int x = 0; x < image.width(); ++x) pixels.push_back(row[x] & 0x00FFFFFFu);
    }
    return pixels;
}

std::uint32_t HeadlessScreen::Pixel(Window& top, int x, int y) {
    Window* t = top.GetTopLevel();
    // Unlike Snapshot, this reads the image as last composited, without an Update.
    if (t->image_ == nullptr) return 0;
    return t->image_->DevicePixel(x, y);
}

bool HeadlessScreen::WritePng(Window& top, const std::string& path) {
    std::vector<std::uint32_t> pixels = Snapshot(top);
    Window* t = top.GetTopLevel();
    if (t->image_ == nullptr) return false;
    return gfx::WritePngFile(path, pixels.data(), t->image_->width(), t->image_->height(), t->image_->width());
}

}  // namespace platform::window
