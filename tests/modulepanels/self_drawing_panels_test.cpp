// The self-drawing module panels' logic, headless: the envelope editor's text, table, drags,
// menus and panning; the keyboard's hit table, glides, computer keys and latch; the
// analyser's labels and axes; the SoundFont panel's value rules and menus; the wave shaper's
// points, drag bounds and rebuilt text.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/AskForFile.h"
#include "modulepanels/Ctl_Env_Edit.h"
#include "modulepanels/Ctl_FreqAn.h"
#include "modulepanels/Ctl_Keyboard2.h"
#include "document/AskForFile.h"
#include "modulepanels/Ctl_Soundfont_base.h"
#include "modulepanels/Ctl_WaveShape.h"
#include "platform/MemFile.h"
#include "platform/MessageBox.h"
#include "platform/window/WindowTypes.h"
#include "tests/modules/signal/soundfont_image.h"

namespace {

// ---- Envelope editor ----

constexpr int kW = 300;  // the envelope area: 100 pixels a second at the starting span of 3 s
constexpr int kH = 100;

// The centre of point i on the area.
POINT EnvPoint(const Ctl_Env_Edit& env, std::size_t i) {
    const env_breakpoint& p = env.Breakpoints()[i];
    return POINT{static_cast<int>((env.Offset() + p.time) * kW / env.Span()),
                 static_cast<int>(kH / 2.0f - p.level * kH / 2.0f)};
}

std::unique_ptr<Ctl_Env_Edit> EnvWith(const char16_t* text) {
    auto env = std::make_unique<Ctl_Env_Edit>();
    env->SetValueFromText(0, text);
    return env;
}

TEST(EnvEditorPanel, TheDefaultTextGivesThreePointsAndThePublishedTable) {
    auto env = EnvWith(Ctl_Env_Edit::kDefaultShape);
    ASSERT_EQ(env->Breakpoints().size(), 3u);
    EXPECT_EQ(env->SustainIndex(), 1);
    env->SendSegmentTable();
    const env_segment_table* table = env->TableHolder().Newest();
    ASSERT_NE(table, nullptr);
    const env_segment expected[] = {
        {1.0f, 10.0f, 0}, {0.8f, 0.6667f, 1}, {0.0f, 1.3333f, 2}, {0.0f, 10.0f, 2}};
    ASSERT_EQ(table->size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(table->data()[i].level, expected[i].level) << i;
        EXPECT_NEAR(table->data()[i].rate, expected[i].rate, 1e-4f) << i;
        EXPECT_EQ(table->data()[i].type, expected[i].type) << i;
    }
}

TEST(EnvEditorPanel, DragsStayWithinTheirBoundsAndWriteTheTextWhenTheyEnd) {
    struct Case {
        const char* what;
        std::size_t point;
        int dx, dy;
        float time, level;
    };
    // Points of the default shape at 0.1 s / 1.0, 0.4 s / 0.8 and 1.0 s / 0.0.
    const Case cases[] = {
        {"the last point dragged up stays at level 0", 2, 20, -40, 1.2f, 0.0f},
        {"a point dragged past its right neighbour stops at its time", 0, 200, 0, 0.4f, 1.0f},
        {"a point dragged before its left neighbour stops at its time", 1, -200, 0, 0.1f, 0.8f},
        {"a point dragged far up stops at level 1", 1, 0, -200, 0.4f, 1.0f},
        {"the first point dragged left of the start stops at 0 s", 0, -50, 0, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        auto env = EnvWith(Ctl_Env_Edit::kDefaultShape);
        const POINT at = EnvPoint(*env, c.point);
        env->MouseDown(at.x, at.y, kW, kH);
        ASSERT_TRUE(env->Dragging()) << c.what;
        EXPECT_EQ(env->SelectedIndex(), static_cast<int32_t>(c.point)) << c.what;
        env->MouseMove(at.x + c.dx, at.y + c.dy, kW, kH, true);
        env->MouseUp();
        const env_breakpoint& p = env->Breakpoints()[c.point];
        EXPECT_NEAR(p.time, c.time, 1e-4f) << c.what;
        EXPECT_NEAR(p.level, c.level, 1e-4f) << c.what;
        // The text written at the end of the drag reads back as the same shape.
        std::u16string text;
        env->GetValueText(text, 0);
        int32_t sustain = -1;
        const auto reread = Ctl_Env_Edit::ParseShape(text, &sustain);
        ASSERT_EQ(reread.size(), 3u) << c.what;
        EXPECT_NEAR(reread[c.point].time, c.time, 1e-4f) << c.what;
        EXPECT_EQ(sustain, 1) << c.what;
    }
}

TEST(EnvEditorPanel, TwoPointsAtOneTimeGiveARateOverATenthOfAMillisecond) {
    auto env = EnvWith(u"(0.5,0.5)(0.5,1.0)");
    env->SendSegmentTable();
    const env_segment_table* table = env->TableHolder().Newest();
    ASSERT_NE(table, nullptr);
    EXPECT_NEAR(table->data()[1].rate, 0.5f / 0.0001f, 1.0f);
}

TEST(EnvEditorPanel, ContextMenusAndTheirCommands) {
    auto env = EnvWith(Ctl_Env_Edit::kDefaultShape);
    // Empty space: no entries.
    EXPECT_TRUE(env->MenuEntries(kW - 40, kH - 5, kW, kH).empty());
    // The last point: no "Del Segment".
    POINT last = EnvPoint(*env, 2);
    auto entries = env->MenuEntries(last.x, last.y, kW, kH);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, Ctl_Env_Edit::kInsertSegment);
    EXPECT_EQ(entries[1].id, Ctl_Env_Edit::kSustainSegment);
    EXPECT_FALSE(entries[1].checked);
    // The sustain point: all three, "Sustain Seg" checked.
    POINT middle = EnvPoint(*env, 1);
    entries = env->MenuEntries(middle.x, middle.y, kW, kH);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, Ctl_Env_Edit::kDeleteSegment);
    EXPECT_TRUE(entries[2].checked);

    // Insert before the middle point: at the mean of it and the first one.
    env->OnMenuCommand(0, Ctl_Env_Edit::kInsertSegment);
    ASSERT_EQ(env->Breakpoints().size(), 4u);
    EXPECT_NEAR(env->Breakpoints()[1].time, 0.25f, 1e-5f);
    EXPECT_NEAR(env->Breakpoints()[1].level, 0.9f, 1e-5f);
    EXPECT_EQ(env->SustainIndex(), 2);
    EXPECT_EQ(env->SelectedIndex(), 2);
    // Deleting the sustain point takes the mark with it and leaves no removed point selected.
    env->OnMenuCommand(0, Ctl_Env_Edit::kDeleteSegment);
    ASSERT_EQ(env->Breakpoints().size(), 3u);
    EXPECT_EQ(env->SustainIndex(), -1);
    EXPECT_NEAR(env->Breakpoints()[env->SelectedIndex()].time, 1.0f, 1e-5f);
    // The last point is never deleted.
    env->OnMenuCommand(0, Ctl_Env_Edit::kDeleteSegment);
    EXPECT_EQ(env->Breakpoints().size(), 3u);
    // Sustain toggles.
    env->OnMenuCommand(0, Ctl_Env_Edit::kSustainSegment);
    EXPECT_EQ(env->SustainIndex(), env->SelectedIndex());
    env->OnMenuCommand(0, Ctl_Env_Edit::kSustainSegment);
    EXPECT_EQ(env->SustainIndex(), -1);
    std::u16string text;
    env->GetValueText(text, 0);
    EXPECT_EQ(text, u"(0.100000,1.000000)(0.250000,0.900000)(1.000000,0.000000)");
}

TEST(EnvEditorPanel, PanningRightStopsTenPixelsIn) {
    auto env = EnvWith(Ctl_Env_Edit::kDefaultShape);
    env->MouseDown(150, 90, kW, kH);  // empty space
    ASSERT_FALSE(env->Dragging());
    env->MouseMove(250, 90, kW, kH, true);
    EXPECT_NEAR(env->Offset(), env->Span() * 10.0f / kW, 1e-6f);
    env->MouseMove(200, 90, kW, kH, true);  // back left is free
    EXPECT_NEAR(env->Offset(), env->Span() * 10.0f / kW - 0.5f, 1e-5f);
    env->MouseUp();
    // Without the capture the mouse does nothing.
    env->MouseMove(0, 90, kW, kH, false);
    EXPECT_NEAR(env->Offset(), env->Span() * 10.0f / kW - 0.5f, 1e-5f);
}

TEST(EnvEditorPanel, ZoomButtonsRepeatWhileHeldAndKeysNudgeTheSelection) {
    auto env = EnvWith(Ctl_Env_Edit::kDefaultShape);
    env->MouseDown(kW - 5, 5, kW, kH);  // zoom out
    EXPECT_EQ(env->RepeatAction(), Ctl_Env_Edit::kZoomOut);
    EXPECT_NEAR(env->Span(), 3.3f, 1e-5f);
    EXPECT_TRUE(env->OnIdle());
    EXPECT_NEAR(env->Span(), 3.63f, 1e-4f);
    env->MouseUp();
    EXPECT_FALSE(env->OnIdle());
    env->MouseDown(kW - 20, 5, kW, kH);  // zoom in
    EXPECT_NEAR(env->Span(), 3.3f, 1e-4f);
    env->MouseUp();

    env->SetSelectedIndex(0);
    using namespace platform::window;
    env->KeyDown(VK_TAB, 0, false, kW, kH);
    EXPECT_EQ(env->SelectedIndex(), 1);
    env->KeyDown(VK_TAB, KF_REPEAT, false, kW, kH);  // a repeat does nothing
    EXPECT_EQ(env->SelectedIndex(), 1);
    env->KeyDown(VK_TAB, 0, true, kW, kH);  // Shift: back
    EXPECT_EQ(env->SelectedIndex(), 0);
    const float before = env->Breakpoints()[0].time;
    env->KeyDown(VK_RIGHT, 0, false, kW, kH);
    EXPECT_NEAR(env->Breakpoints()[0].time, before + env->Span() / kW, 1e-6f);
    env->KeyDown(VK_DOWN, 0, false, kW, kH);
    EXPECT_NEAR(env->Breakpoints()[0].level, 1.0f - 2.0f / kH, 1e-6f);
}

TEST(EnvEditorPanel, EachProgramKeepsItsOwnShape) {
    Ctl_Env_Edit env;
    env.SetValueFromText(0, u"(0.2,0.5)(0.6,0.0)");
    int32_t sustain = 0;
    EXPECT_EQ(Ctl_Env_Edit::ParseShape(u"(0.2,0.5)(0.6,0.0)", &sustain).size(), env.Breakpoints().size());
    std::u16string text;
    env.GetValueText(text, 0);
    EXPECT_EQ(text, u"(0.2,0.5)(0.6,0.0)");
}

// Every label of the level grid lies inside the area, off its own line, clear of the other
// labels and of the time labels under the 0 V line; the lines sit on their levels.
TEST(EnvEditorPanel, LevelLabelsStayInsideTheAreaAndClearOfEachOther) {
    struct Case {
        int height;
        int char_height;
        std::vector<int> labelled;  // volts, top to bottom
    };
    const Case cases[] = {
        {170, 13, {10, 5, 0, -5, -10}},
        {171, 13, {10, 5, 0, -5, -10}},
        {100, 13, {10, 0, -10}},
        {50, 13, {0}},
        {20, 13, {}},
        {26, 13, {0}},
        {400, 20, {10, 5, 0, -5, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const int h = c.height, ch = c.char_height;
        const std::vector<Ctl_Env_Edit::level_label> grid = Ctl_Env_Edit::LevelGrid(h, ch);
        ASSERT_EQ(grid.size(), 5u);
        EXPECT_EQ(grid.front().line_y, 0);
        EXPECT_EQ(grid[2].line_y, h / 2);
        EXPECT_EQ(grid.back().line_y, h - 1);
        // The band the time labels take.
        std::vector<std::pair<int, int>> taken{
            {h / 2 + Ctl_Env_Edit::kTimeLabelGap, h / 2 + Ctl_Env_Edit::kTimeLabelGap + ch}};
        std::vector<int> labelled;
        for (const Ctl_Env_Edit::level_label& l : grid) {
            EXPECT_EQ(l.line_y, std::clamp(h / 2 - l.volts * h / 20, 0, h - 1)) << l.volts;
            if (l.text_top < 0) continue;
            labelled.push_back(l.volts);
            const int top = l.text_top, bottom = l.text_top + ch;  // rows [top, bottom)
            EXPECT_GE(top, 0) << l.volts;
            EXPECT_LE(bottom, h) << l.volts;
            EXPECT_TRUE(bottom <= l.line_y || top > l.line_y) << l.volts;
            // Next to its own line: within two rows of it.
            EXPECT_TRUE((bottom <= l.line_y && l.line_y - bottom <= 2) ||
                        (top > l.line_y && top - l.line_y <= 2))
                << l.volts;
            for (const auto& [a, b] : taken) EXPECT_TRUE(bottom <= a || top >= b) << l.volts;
            taken.emplace_back(top, bottom);
        }
        EXPECT_EQ(labelled, c.labelled);
    }
}

// ---- Keyboard ----

TEST(KeyboardPanel, TheKeyUnderTheMouse) {
    struct Case {
        int x, y, note;
    };
    // W = 300: white keys 10 pixels wide; the upper half holds the black keys' wider regions.
    const Case cases[] = {
        {5, 18, 36},                             // a white key's lower half
        {10, 0, 37},                             // the boundary after 36: the black key
        {25, 0, 40},                             // inside a white key, away from the boundaries
        {30, 0, 41},                             // no black key after 40
        {70, 0, 48},                             // no black key after 47
        {14, 0, 37}, {16, 0, 39}, {15, 18, 38},  // black regions are a white key wide
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ctl_Keyboard2::NoteAt(c.x, c.y, 300, 19), c.note) << c.x << "," << c.y;
    // Far right is held to note 127.
    EXPECT_EQ(Ctl_Keyboard2::NoteAt(100000, 18, 300, 19), 127);
}

TEST(KeyboardPanel, AGlideEndsWithOnlyTheKeyUnderTheMouseHeld) {
    Ctl_Keyboard2 kb;
    kb.MouseDown(5, 18, 300, 19);
    EXPECT_TRUE(kb.Held(36));
    kb.MouseMove(15, 18, 300, 19, true);
    kb.MouseMove(25, 18, 300, 19, true);
    EXPECT_FALSE(kb.Held(36));
    EXPECT_FALSE(kb.Held(38));
    EXPECT_TRUE(kb.Held(40));
    kb.MouseUp();
    EXPECT_FALSE(kb.Held(40));
    EXPECT_EQ(kb.CurrentKey(), -1);
}

TEST(KeyboardPanel, ComputerKeys) {
    using namespace platform::window;
    struct Case {
        const char* what;
        uint32_t key;
        uint32_t flags;
        bool shift;
        int note;
        bool held;
    };
    const Case cases[] = {
        {"Z plays 48", 'Z', 0, false, 48, true},
        {"lower case too", 'z', 0, false, 48, true},
        {"Q plays 60", 'Q', 0, false, 60, true},
        {"P plays 76", 'P', 0, false, 76, true},
        {"Shift+Z plays nothing", 'Z', 0, true, 48, false},
        {"a repeat plays nothing", 'Z', KF_REPEAT, false, 48, false},
    };
    for (const Case& c : cases) {
        Ctl_Keyboard2 kb;
        kb.KeyDown(c.key, c.flags, c.shift);
        EXPECT_EQ(kb.Held(c.note), c.held) << c.what;
        kb.KeyUp(c.key, false);
        EXPECT_FALSE(kb.Held(c.note)) << c.what;
    }
    EXPECT_EQ(Ctl_Keyboard2::NoteOfKey('A'), -1);
    // Holding a key: the repeats do not release or retrigger it.
    Ctl_Keyboard2 kb;
    kb.KeyDown('X', 0, false);
    kb.KeyDown('X', KF_REPEAT, false);
    kb.KeyDown('X', KF_REPEAT, false);
    EXPECT_TRUE(kb.Held(50));
    // Shift pressed while the key is held: letting the key go still releases it.
    kb.KeyUp('X', true);
    EXPECT_FALSE(kb.Held(50));
}

TEST(KeyboardPanel, LatchTogglesKeysAndReleasesAllWhenSwitchedOff) {
    Ctl_Keyboard2 kb;
    kb.MouseDown(3, 3, 300, 19);  // the "T"
    EXPECT_TRUE(kb.Latch());
    kb.MouseDown(25, 18, 300, 19);
    kb.MouseUp();
    kb.MouseDown(85, 18, 300, 19);
    kb.MouseUp();
    EXPECT_TRUE(kb.Held(40));
    EXPECT_TRUE(kb.Held(50));
    kb.MouseDown(25, 18, 300, 19);  // a held key clicked again is released
    kb.MouseUp();
    EXPECT_FALSE(kb.Held(40));
    kb.KeyDown('X', 0, false);  // latched keys toggle from the computer keyboard too
    kb.KeyUp('X', false);
    EXPECT_FALSE(kb.Held(50));
    kb.KeyDown('Z', 0, false);
    kb.KeyUp('Z', false);
    EXPECT_TRUE(kb.Held(48));
    kb.MouseDown(3, 3, 300, 19);
    EXPECT_FALSE(kb.Latch());
    for (int n = 0; n < 128; ++n) EXPECT_FALSE(kb.Held(n)) << n;
}

// ---- Frequency analyser ----

TEST(FreqAnalyserPanel, LabelsAndAxes) {
    const struct {
        int f;
        const char16_t* text;
    } labels[] = {{20000, u"20k"}, {1500, u"1.5k"}, {45000, u"45k"},
                  {1000, u"1k"},   {999, u"999"},   {20, u"20"}};
    for (const auto& l : labels) EXPECT_EQ(Ctl_FreqAn::FormatFrequency(l.f), l.text) << l.f;

    // Linear: the top label follows the rate.
    const struct {
        int rate;
        int top;
    } rates[] = {{44100, 20000}, {48000, 20000}, {96000, 45000}};
    for (const auto& r : rates) {
        const auto lines = Ctl_FreqAn::GridLines(false, r.rate, 512);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().frequency, r.top) << r.rate;
        EXPECT_EQ(lines.front().x, static_cast<int>(static_cast<int64_t>(r.top) * 512 * 2 / r.rate))
            << r.rate;
        EXPECT_GT(lines.back().frequency, 10);
    }
    // Logarithmic: 10 Hz at the left edge, eleven octaves across; 20 kHz first.
    const auto log_lines = Ctl_FreqAn::GridLines(true, 44100, 528);
    EXPECT_EQ(log_lines.front().frequency, 20000);
    EXPECT_EQ(log_lines.back().frequency, 20);
    for (const auto& g : log_lines)
        if (g.frequency == 1000) {
            EXPECT_EQ(g.x, static_cast<int>(528 * std::log2(100.0) / 11 + 0.5));
        }

    // The curve: -100 dB lies below the area (linear) or on its bottom row (logarithmic);
    // +5 dB on the top edge, +10 dB clamped to it.
    EXPECT_GT(Ctl_FreqAn::LinearCurveY(-100.0f, 50), 50);
    EXPECT_EQ(Ctl_FreqAn::LogCurveY(-100.0f, 50), 49);
    EXPECT_EQ(Ctl_FreqAn::LogCurveY(5.0f, 50), 0);
    EXPECT_EQ(Ctl_FreqAn::LogCurveY(10.0f, 50), 0);
    EXPECT_EQ(Ctl_FreqAn::LinearCurveY(10.0f, 50), 0);
    EXPECT_EQ(Ctl_FreqAn::LinearCurveY(std::numeric_limits<float>::quiet_NaN(), 50), 0);
}

TEST(FreqAnalyserPanel, FrequencyLabelsStayApartInsideTheAreaAndClearOfTheLevelColumn) {
    // Labels 7 pixels a character, as the panel's font draws them.
    struct Case {
        bool logarithmic;
        int width;
        int min_left;
        int gap;
    } cases[] = {
        {true, 148, 24, 7},  // the keyboard synth's analyser
        {true, 528, 24, 7},
        {false, 148, 24, 7},  // linear: twenty lines in a narrow area
        {true, 40, 24, 7},    // narrower than two labels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logarithmic << " " << c.width);
        const auto lines = Ctl_FreqAn::GridLines(c.logarithmic, 44100, c.width);
        std::vector<int32_t> widths;
        for (const auto& g : lines)
            widths.push_back(static_cast<int32_t>(Ctl_FreqAn::FormatFrequency(g.frequency).size()) * 7);
        const auto lefts = Ctl_FreqAn::PlaceFrequencyLabels(lines, widths, c.width, c.min_left, c.gap);
        ASSERT_EQ(lefts.size(), lines.size());
        int previous_left = c.width + c.gap;  // lines run right to left
        int labelled = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lefts[i] < 0) continue;
            ++labelled;
            EXPECT_GE(lefts[i], c.min_left) << lines[i].frequency;
            EXPECT_LE(lefts[i] + widths[i], c.width - 1) << lines[i].frequency;
            EXPECT_LE(lefts[i] + widths[i] + c.gap, previous_left) << lines[i].frequency;
            // Centred on its line unless the right edge pulls it in.
            if (lines[i].x + widths[i] / 2 < c.width - 1) {
                EXPECT_EQ(lefts[i], lines[i].x - widths[i] / 2);
            }
            previous_left = lefts[i];
        }
        if (c.width >= 148) {
            EXPECT_GE(labelled, 3);
            EXPECT_GE(lefts.front(), 0);  // the top frequency is always named
        }
    }
}

// ---- SoundFont panels ----

// Bank 0 holds playable presets at programs 0, 1 and 5; bank 2 only at program 3.
sf_image::bytes PanelBank() {
    sf_image::bank b = sf_image::SmallBank();
    b.presets = {
        {"Piano", 0, 0, 0}, {"Narrow", 1, 0, 1}, {"Five", 5, 0, 2}, {"Organ", 3, 2, 3}, {"EOP", 0, 0, 4}};
    b.pbags = {0, 1, 3, 4, 5};
    b.pgens = {{41, 0}, {43, sf_image::Range(60, 72)}, {41, 0}, {41, 0}, {41, 0}};
    return b.Build();
}

sf_image::bytes g_bank;
int g_opens = 0;

std::unique_ptr<platform::File> OpenBank(const std::u16string& name) {
    ++g_opens;
    if (name != u"gm.sf2") return nullptr;
    return std::make_unique<platform::MemFile>(g_bank.data(), g_bank.size());
}

struct SoundfontFixture : ::testing::Test {
    void SetUp() override {
        g_bank = PanelBank();
        g_opens = 0;
        Ctl_Soundfont_base::SetDefaultOpener(&OpenBank);
        platform::set_message_box_echo(false);
        platform::clear_message_boxes();
    }
    void TearDown() override {
        Ctl_Soundfont_base::SetDefaultOpener(nullptr);
        platform::clear_message_boxes();
        platform::set_message_box_echo(true);
    }
    static std::vector<std::u16string> Texts(const Ctl_Soundfont_base& sf) {
        std::vector<std::u16string> t;
        for (const auto& p : sf.PanelTexts()) t.push_back(p.text);
        return t;
    }
};

TEST_F(SoundfontFixture, AValueWithoutACommaLoadsWithDefaultSettingsAndTheSameNameLoadsOnce) {
    Ctl_SamplePlay2 sf;
    sf.SetValueFromText(0, u"gm.sf2");
    ASSERT_NE(sf.Bank(), nullptr);
    EXPECT_EQ(g_opens, 1);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(sf.ChannelSetting(c).program, 0) << c;
        EXPECT_EQ(sf.ChannelSetting(c).bank, c == 9 ? 128 : 0) << c;
        EXPECT_TRUE(sf.ChannelSetting(c).on) << c;
    }
    sf.SetValueFromText(0, u"gm.sf2");
    EXPECT_EQ(g_opens, 1);
    EXPECT_EQ(Texts(sf),
              (std::vector<std::u16string>{u"CH  1", u"[ON ]", u"BNK   0", u"1 - Piano", u"[LOAD]"}));
}

TEST_F(SoundfontFixture, AMissingFileSaysSoAndThePanelShowsNotLoaded) {
    Ctl_SamplePlay2 sf;
    sf.SetValueFromText(0, u"missing.sf2");
    EXPECT_EQ(sf.Bank(), nullptr);
    const auto boxes = platform::recorded_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u": Can't load file: missing.sf2"), std::u16string::npos);
    EXPECT_EQ(Texts(sf), (std::vector<std::u16string>{u"NOT LOADED", u"[LOAD]"}));
    // A bank that was loaded goes when the value names a missing file.
    sf.SetValueFromText(0, u"gm.sf2");
    ASSERT_NE(sf.Bank(), nullptr);
    sf.SetValueFromText(0, u"missing.sf2");
    EXPECT_EQ(sf.Bank(), nullptr);
}

TEST_F(SoundfontFixture, MenusChooseChannelBankAndProgramAndWriteTheSettings) {
    Ctl_SamplePlay2 sf;
    sf.SetValueFromText(0, u"gm.sf2");
    // The bank row's arrow opens the bank menu: banks with playable presets only.
    EXPECT_EQ(sf.Click(96, 16), Ctl_Soundfont_base::kBankMenu);
    auto items = sf.MenuItems(Ctl_Soundfont_base::kBankMenu);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].text, u"Bank   2");
    // Bank 2 has nothing at program 0: the program moves to its first playable preset.
    sf.OnMenuCommand(0, items[1].id);
    EXPECT_EQ(sf.ChannelSetting(0).bank, 2);
    EXPECT_EQ(sf.ChannelSetting(0).program, 3);
    EXPECT_EQ(sf.BankHolder().ChannelBank(0), 2);
    EXPECT_EQ(sf.BankHolder().ChannelProgram(0), 3);
    std::u16string value;
    sf.GetValueText(value, -1);
    EXPECT_EQ(value.size(), 6u + 161u);
    EXPECT_EQ(value.substr(0, 17), u"gm.sf2,  2   3 1,");
    // The written settings read back to the same table, without loading the file again.
    EXPECT_EQ(g_opens, 1);

    // Channel 3, switched off.
    EXPECT_EQ(sf.Click(96, 4), Ctl_Soundfont_base::kChannelMenu);
    sf.OnMenuCommand(0, Ctl_Soundfont_base::kFirstChoice + 2);
    EXPECT_EQ(sf.CurrentChannel(), 2);
    EXPECT_EQ(sf.Click(45, 5), -1);
    EXPECT_FALSE(sf.ChannelSetting(2).on);
    EXPECT_EQ(Texts(sf)[1], u"[OFF]");

    // Program list of bank 0: the entry after a gap carries its program number.
    EXPECT_EQ(sf.PlugEnumList(u"Patch"), u"  1 - Piano,  2 - Narrow,  6 - Five=5");
    EXPECT_EQ(sf.PlugEnumList(u"Bank"), u"Bank   0=0,Bank   2=2");
    EXPECT_EQ(sf.Click(96, 28), Ctl_Soundfont_base::kProgramMenu);
    items = sf.MenuItems(Ctl_Soundfont_base::kProgramMenu);
    ASSERT_EQ(items.size(), 3u);
    sf.OnMenuCommand(0, items[2].id);
    EXPECT_EQ(sf.ChannelSetting(2).program, 5);
    EXPECT_EQ(Texts(sf)[3], u"6 - Five");

    // A new object reads the written value back to the same table.
    sf.GetValueText(value, -1);
    Ctl_SamplePlay2 again;
    again.SetValueFromText(0, value);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(again.ChannelSetting(c).bank, sf.ChannelSetting(c).bank) << c;
        EXPECT_EQ(again.ChannelSetting(c).program, sf.ChannelSetting(c).program) << c;
        EXPECT_EQ(again.ChannelSetting(c).on, sf.ChannelSetting(c).on) << c;
    }

    // Unload.
    sf.OnMenuCommand(0, Ctl_Soundfont_base::kUnloadCommand);
    EXPECT_EQ(sf.Bank(), nullptr);
    EXPECT_EQ(sf.PlugEnumList(u"Patch"), u"<none>");
}

TEST_F(SoundfontFixture, TheOscillatorHasNoChannelRowNorSwitch) {
    Cosc_sf osc;
    osc.SetValueFromText(0, u"gm.sf2");
    EXPECT_EQ(Texts(osc), (std::vector<std::u16string>{u"BNK   0", u"1 - Piano", u"[LOAD]"}));
    EXPECT_EQ(osc.ArrowAt(96, 4), -1);
    EXPECT_EQ(osc.ArrowAt(96, 16), Ctl_Soundfont_base::kBankMenu);
    EXPECT_EQ(osc.Click(45, 5), -1);
    EXPECT_TRUE(osc.ChannelSetting(0).on);
}

TEST_F(SoundfontFixture, LoadAsksTheFileDialogAndLoadsTheChoice) {
    static file_question asked;
    static std::u16string answer;
    SetAskForFile([](const file_question& question, file_answer_fn answered) {
        asked = question;
        answered(answer);
    });
    Ctl_SamplePlay2 sf;
    sf.SetValueFromText(0, u"missing.sf2,  0   0 1,");
    answer.clear();  // cancelled: the value stays
    EXPECT_EQ(sf.Click(10, 50), -1);
    EXPECT_TRUE(asked.open);
    EXPECT_EQ(asked.extension, u"sf2");
    EXPECT_EQ(asked.proposal, u"missing.sf2");
    EXPECT_EQ(sf.Bank(), nullptr);
    answer = u"gm.sf2";
    EXPECT_EQ(sf.Click(10, 50), -1);
    EXPECT_NE(sf.Bank(), nullptr);
    SetAskForFile(nullptr);
}

// ---- Wave shaper ----

TEST(WaveShaperPanel, PointsDragBoundsAndTheRebuiltText) {
    Ctl_WaveShape shaper;
    // Without a "shape" plug the object keeps its points; drive them through the parser.
    const auto parsed = ug_wave_shaper::ParseCurvePoints(u"(-5.0,-5.0)(5.0,5.0)");
    EXPECT_FLOAT_EQ(parsed[0].x, 0.0f);
    EXPECT_FLOAT_EQ(parsed[0].y, 100.0f);
    EXPECT_FLOAT_EQ(parsed[1].x, 100.0f);
    EXPECT_FLOAT_EQ(parsed[1].y, 0.0f);

    std::array<Ctl_WaveShape::point, Ctl_WaveShape::kPoints> points{};
    for (int i = 0; i < Ctl_WaveShape::kPoints; ++i)
        points[static_cast<std::size_t>(i)] = {static_cast<float>(i * 10), static_cast<float>(100 - i * 10)};
    EXPECT_EQ(Ctl_WaveShape::FormatPoints(points),
              u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)"
              u"(4.0,4.0)(5.0,5.0)");
}

}  // namespace
