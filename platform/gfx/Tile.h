#pragma once
// The process-wide 128 x 128 tile that every panel paints through, one surface shared by all
// plug-in instances in the process. Panels paint while holding Lock(), so that two instances
// whose GUI work runs on different threads never paint into it at once (the lock is recursive:
// a painter may call code that locks again).
//
// The panel code addresses the tile's words as a bottom-up bitmap (memory row 0 is the bottom
// row of the picture); MemoryRow maps that row order onto the surface, whose rows run from the
// top. Everything else draws through a Canvas made over surface().

#include <cstdint>
#include <mutex>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::gfx {

class Tile {
public:
    static constexpr int kSize = 128;

    static Tile& Instance();

    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }

    // Made on first use (the first panel that paints), not with the tile.
    cairo_surface_t* surface() const;

    // The 128 words of memory row `memory_row` (0 the bottom row); null outside 0..127.
    // Pending cairo drawing is flushed first; call MarkDirty after writing.
    std::uint32_t* MemoryRow(int memory_row);
    // The pixel at (column, row) counted from the top-left, 0x00RRGGBB; 0 outside.
    std::uint32_t PanelPixel(int column, int row);
    void MarkDirty();

private:
    Tile();
    ~Tile();

    mutable cairo_surface_t* surface_ = nullptr;
    mutable std::once_flag made_;
    std::recursive_mutex mutex_;
};

}  // namespace platform::gfx
