// "MIDI Monitor": the line each message prints (time stamp, channel, description, the break
// of long lines) and what reaches the DSP-to-GUI queue.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "params/ug_midi_monitor.h"
#include "platform/Text.h"
#include "support/AllocationCounter.h"
#include "support/GuiCapture.h"
#include "support/TestGraph.h"

namespace {

using bytes = std::vector<uint8_t>;

std::string Line(int64_t time, const bytes& message, int32_t rate = 44100) {
    char16_t out[ug_midi_monitor::kMaxText];
    const int32_t n =
        ug_midi_monitor::FormatLine(time, rate, static_cast<int32_t>(message.size()), message.data(), out);
    return platform::utf16_to_utf8(std::u16string_view(out, static_cast<std::size_t>(n)));
}

TEST(MidiMonitor, LinesFollowTheFormatTable) {
    const struct {
        int64_t time;
        bytes message;
        const char* line;
    } cases[] = {
        {100000, {0x90, 0x3C, 0x64}, "0:02+11800 C 1 Note On  ( 60,100)\n"},
        {0, {0x94, 0x3C, 0x00}, "0:00+00000 C 5 Note Off ( 60,  0)\n"},
        {0, {0x80, 0x3C, 0x40}, "0:00+00000 C 1 Note Off ( 60, 64)\n"},
        {44100 * 185 + 7, {0xBF, 0x07, 0x64}, "3:05+00007 C16 CC7 100 - Volume\n"},
        {0, {0xB0, 0x03, 0x01}, "0:00+00000 C 1 CC3 1 3\n"},
        {0, {0xB0, 0x40, 0x7F}, "0:00+00000 C 1 CC64 127 - Hold Pedal\n"},
        {0, {0xC0, 0x00}, "0:00+00000 C 1 Prg change (  1)\n"},
        {0, {0xD2, 0x05}, "0:00+00000 C 3 Channel Pressure (  5)\n"},
        {0, {0xA0, 0x3C, 0x10}, "0:00+00000 C 1 Poly After-touch (60, 16)\n"},
        {0, {0xE0, 0x00, 0x40}, "0:00+00000 C 1 Bender (000) 0.000\n"},
        {0, {0xE0, 0x7F, 0x7F}, "0:00+00000 C 1 Bender (8191) 1.000\n"},
        {0, {0xE0, 0x00, 0x00}, "0:00+00000 C 1 Bender (-8192) -1.000\n"},
        {0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, "0:00+00000 SX F0 7E 7F 09 01 F7\n"},
        {0, {0xF8}, "0:00+00000 CLOCK\n"},
        {0, {0xFA}, "0:00+00000 CLOCK - Start\n"},
        {0, {0xFB}, "0:00+00000 CLOCK - Continue\n"},
        {0, {0xFC}, "0:00+00000 CLOCK - Stop\n"},
        {0, {0xFE}, "0:00+00000 SYSTEM (fe)\n"},
        {0, {0x25, 0x01, 0x02}, "0:00+00000 C 6 Byte = 20 01 02\n"},
        {0, {0x00, 0x00, 0x00}, "0:00+00000 C 1 Zeros bytes!\n"},
        // A message cut short reads its missing data bytes as 0.
        {0, {0x91}, "0:00+00000 C 2 Note Off (  0,  0)\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Line(c.time, c.message), c.line);
    EXPECT_EQ(Line(0, {}), "");
}

// A 30-byte system-exclusive message shows its first 20 bytes and "...", and the line breaks
// once after its 40th character.
TEST(MidiMonitor, LongLineBreaksOnceAfterForty) {
    bytes sx(30, 0x11);
    sx.front() = 0xF0;
    sx.back() = 0xF7;
    std::string shown = "0:00+00000 SX F0";
    for (int i = 1; i < 20; ++i) shown += " 11";
    shown += "...";
    const std::string expected = shown.substr(0, 40) + "\n" + std::string(28, ' ') + shown.substr(40) + "\n";
    EXPECT_EQ(Line(0, sx), expected);
}

// The bend fraction is printed without the process locale; it must match "%.3f" (the C
// locale of the test) for every bend value, the rounding of halves included.
TEST(MidiMonitor, BendFractionMatchesPrintfForEveryValue) {
    for (int d2 = 0; d2 < 128; ++d2) {
        for (int d1 = 0; d1 < 128; ++d1) {
            const int v = (d2 - 64) * 128 + d1;
            char expected[64];
            std::snprintf(expected, sizeof expected, "0:00+00000 C 1 Bender (%.3d) %.3f\n", v,
                          static_cast<double>(static_cast<float>(v) / 8192.0f));
            ASSERT_EQ(Line(0, {0xE0, static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)}), expected) << v;
        }
    }
}

// In a graph: "Sound ON" (no line feed) when the module opens, then one "prnt" message per
// MIDI message, each an int32 character count and the UTF-16 text, written without
// allocating; the module sleeps between messages.
TEST(MidiMonitor, SendsPrntMessagesToItsHandle) {
    gui_capture_host host;
    TestGraph g(&host, 64);
    auto* monitor = g.Add(static_cast<ug_midi_monitor*>(ug_midi_monitor::CreateInstance()));
    auto* src = g.Add(new test_midi_source());
    src->sort_order = monitor->sort_order + 1;
    TestGraph::Connect(src, 0, monitor, ug_midi_monitor::PN_MIDI_IN);
    src->SendAt(100, {0x90, 0x3C, 0x64});
    src->SendAt(200, {0xF8});
    g.Start();
    const int32_t prnt = gui_capture_host::FourCc("prnt");
    auto opened = host.Read(monitor->handle, prnt);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(gui_capture_host::Text(opened[0]), u"Sound ON");
    EXPECT_EQ(opened[0].payload.size(), 4u + 2u * 8u);
    {
        tl_test::AllocationCounter counter;
        g.Run(8);
        EXPECT_EQ(counter.Count(), 0);
    }
    auto lines = host.Read(monitor->handle, prnt);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(gui_capture_host::Text(lines[0]), u"0:00+00100 C 1 Note On  ( 60,100)\n");
    EXPECT_EQ(lines[0].payload.size(), 4u + 2u * 34u);
    EXPECT_EQ(gui_capture_host::Text(lines[1]), u"0:00+00200 CLOCK\n");
    EXPECT_TRUE(IsAsleep(g, monitor));
}

}  // namespace
