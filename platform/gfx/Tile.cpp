/*
 * Keeps one cairo image surface for the process and gives direct access to its words. Direct
 * writers call MemoryRow, write, then MarkDirty, so cairo notices the change.
 */
#include "platform/gfx/Tile.h"

#include <cairo.h>

namespace platform::gfx {

Tile& Tile::Instance() {
    static Tile tile;
    return tile;
}

Tile::Tile() = default;

Tile::~Tile() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

cairo_surface_t* Tile::surface() const {
    // Concurrent first callers wait here and share a single surface.
    std::call_once(made_,
                   [this] { surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize); });
    return surface_;
}

std::uint32_t* Tile::MemoryRow(int memory_row) {
    if (memory_row < 0 || memory_row >= kSize) return nullptr;
    cairo_surface_t* surface = this->surface();
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    if (data == nullptr) return nullptr;
    // Memory row 0 maps to surface row 127, and 127 to 0.
    const int surface_row = kSize - 1 - memory_row;
    return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(surface_row) *
                                                       cairo_image_surface_get_stride(surface));
}

std::uint32_t Tile::PanelPixel(int column, int row) {
    if (column < 0 || column >= kSize) return 0;
    // The two flips cancel out; row -1 becomes memory row 128, which yields null and so 0.
    const std::uint32_t* words = MemoryRow(kSize - 1 - row);
    return words ? words[column] & 0x00FFFFFFu : 0;
}

void Tile::MarkDirty() {
    cairo_surface_mark_dirty(surface());
}

}  // namespace platform::gfx
