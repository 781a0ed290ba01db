// "TL Que Monitor" drawing given queue readings into a 20 x 80 canvas: the bar of each half
// by its free bytes and ring size, the red strip of a queue in overflow, and the left half
// black before the audio side runs and after a fault.

#include <gtest/gtest.h>

#include <string>

#include "modulepanels/ui_que_monitor.h"
#include "platform/gfx/Canvas.h"

namespace {

constexpr platform::gfx::COLORREF kBlack = 0x000000, kRed = 0x0000FF, kCyan = 0xFFFF00;

// The colour of each row of one half, top to bottom: 'k' black, 'r' red, 'c' cyan, '?' other.
std::string column(platform::gfx::Canvas& dc, int x) {
    std::string rows;
    for (int y = 0; y < ui_que_monitor::kHeight; ++y) {
        const platform::gfx::COLORREF c = dc.GetPixel(x, y);
        rows += c == kBlack ? 'k' : c == kRed ? 'r' : c == kCyan ? 'c' : '?';
    }
    return rows;
}

// Black rows, then `red` red rows from the top, then cyan from `cyan_from` to the bottom.
std::string expected(int red, int cyan_from) {
    std::string rows(ui_que_monitor::kHeight, 'k');
    for (int y = 0; y < red; ++y) rows[y] = 'r';
    for (int y = cyan_from; y < ui_que_monitor::kHeight; ++y) rows[y] = 'c';
    return rows;
}

TEST(QueMonitor, BarsFollowTheFillOfEachQueue) {
    using q = ui_que_monitor::queue_reading;
    const std::string none(ui_que_monitor::kHeight, 'k');
    const struct {
        const char* what;
        ui_que_monitor::reading r;
        std::string left, right;
    } cases[] = {
        // h = 80, the quarter line at 20: a bar starts at 20 + 60 * free / size.
        {"empty rings",
         {true, false, q{true, 999, 1000}, q{true, 9999, 10000}, true},
         expected(0, 79),
         expected(0, 79)},
        {"full rings",
         {true, false, q{true, 0, 1000}, q{true, 0, 10000}, true},
         expected(0, 20),
         expected(0, 20)},
        {"half and a quarter",
         {true, false, q{true, 500, 1000}, q{true, 7500, 10000}, true},
         expected(0, 50),
         expected(0, 65)},
        {"overflow",
         {true, false, q{false, 0, 1000}, q{false, 5000, 10000}, true},
         expected(19, 20),
         expected(19, 50)},
        {"before the first resume",
         {false, false, q{true, 0, 1000}, q{true, 0, 10000}, true},
         none,
         expected(0, 20)},
        {"after a fault", {true, true, q{false, 0, 1000}, q{true, 9999, 10000}, true}, none, expected(0, 79)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::gfx::Canvas dc(ui_que_monitor::kWidth, ui_que_monitor::kHeight);
        dc.FillSolidRect(RECT{0, 0, ui_que_monitor::kWidth, ui_que_monitor::kHeight}, 0x808080);
        ui_que_monitor::DrawReading(dc, RECT{0, 0, ui_que_monitor::kWidth, ui_que_monitor::kHeight}, c.r);
        for (int x : {0, 9}) EXPECT_EQ(column(dc, x), c.left) << "left column " << x;
        for (int x : {10, 19}) EXPECT_EQ(column(dc, x), c.right) << "right column " << x;
    }
}

TEST(QueMonitor, KeepsItsSizeAndHasNoPins) {
    ui_que_monitor m;
    const SIZE s = m.CalcLayout(300, 5);
    EXPECT_EQ(s.cx, 20);
    EXPECT_EQ(s.cy, 80);
    EXPECT_EQ(m.GetCachedSize().cy, 80);
    EXPECT_EQ(m.GetToolTipText(), u"cat");
    sdk2_plug_record record;
    EXPECT_FALSE(ui_que_monitor::PinInfo(0, record));
    EXPECT_TRUE(m.OnIdle()) << "it stays in the idle list";
}

}  // namespace
