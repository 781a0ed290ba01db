// Several plug-in instances in one process paint through one tile and share the font cache;
// their GUI work may run on different threads.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "panel/SkinFontInfo.h"
#include "panel/SkinList.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Tile.h"

using namespace platform::gfx;

TEST(SharedDrawing, InstancesOnTwoThreadsShareTheTileAndTheFontCache) {
    std::atomic<int> torn{0};
    std::atomic<int> bad_fonts{0};
    auto instance = [&](COLORREF colour, int first_size) {
        for (int i = 0; i < 150; ++i) {
            {
                Tile& tile = Tile::Instance();
                auto lock = tile.Lock();
                Canvas canvas(tile.surface());
                canvas.FillSolidRect(RECT{0, 0, Tile::kSize, Tile::kSize}, colour);
                std::this_thread::yield();
                for (int y = 0; y < Tile::kSize; y += 9)
                    if (tile.PanelPixel(y, y) != pixel_from_colorref(colour)) ++torn;
            }
            // Sizes enough to push entries out of the cache while the other thread draws.
            const SkinFontInfo d(u"c", u"DejaVu Sans", first_size + i % 14, 0);
            const auto entry = SkinList::Instance().GetCachedFont(d);
            if (entry->font->GetTextExtent(u"M").cx <= 0) ++bad_fonts;
        }
    };
    std::thread a(instance, RGB(255, 0, 0), 8);
    std::thread b(instance, RGB(0, 0, 255), 15);
    a.join();
    b.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(bad_fonts.load(), 0);
    EXPECT_LE(SkinList::Instance().FontCacheFaces().size(), SkinList::kFontCacheSize);
}
