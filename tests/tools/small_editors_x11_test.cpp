// Editors smaller than their panels, under Xvfb through the real editor (`tessaloom-host
// editor`), one table of editor sizes (tiny, smaller than the panel on one axis and on both, an
// exact fit, larger) over a panel of text, list and popup entries, the panel gallery and the
// hosted-effect example: scroll bars show only where the content does not fit, the wheel
// (upright and sideways, over the bars as well) scrolls to the far corner, where a list entry
// still opens its list on a click; a hosted plug-in's editor shows the part in view. Then the
// About, Assign Controller and Patch Copy dialogs opened in a 200 x 120 editor: each is wholly
// on the screen in a window of its own, answers the mouse and the keyboard, and the keys typed
// into Patch Copy reach its fields only. A popup menu of thousands of entries stays on the
// screen and shows the entry the keys light. In an editor that holds the Assign Controller
// dialog, its number field (kind "RPN") steps on Up and Down, as X keys and as keys the host
// hands over (effEditKeyDown), also after a click on its up-down control, and edits with a
// caret. Skipped without Xvfb.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/HostEditor.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestProgramEnvironment.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"
#include "tools/PictureCompare.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

// The face of a scroll bar's arrow buttons (ScrollBar::kFace).
constexpr std::uint32_t kBarFace = 0x565A63;
// A dialog's caption bar and its default button's frame.
constexpr std::uint32_t kCaption = 0x2B5797;
constexpr int kBar = 16;

std::string read_text(const fs::path& path) {
    const std::vector<uint8_t> bytes = tl_test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void write_text(const fs::path& path, const std::string& text) {
    tl_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The description with the editor's size set (0 x 0: no size, the editor takes the panel's).
std::string with_editor_size(std::string json, int width, int height) {
    const std::string size = "\"panel\": { \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) + " }";
    const std::regex settings_panel(R"("panel"\s*:\s*\{\s*"width"\s*:\s*\d+\s*,\s*"height"\s*:\s*\d+\s*\})");
    if (std::regex_search(json, settings_panel))
        return std::regex_replace(json, settings_panel, size, std::regex_constants::format_first_only);
    return std::regex_replace(json, std::regex(R"("settings"\s*:\s*\{)"), "\"settings\": { " + size + ",",
                              std::regex_constants::format_first_only);
}

// Three entries at the panel's corners; the panel's content reaches 400 x 290.
const char kEntries[] = R"({ "settings": { "unique_id": "TLen" },
  "main": { "name": "TL Entries", "outputs": ["Left"],
    "modules": [
      { "id": "text", "type": "TextEntry3", "name": "Text", "panel": { "x": 10, "y": 10, "width": 100, "height": 24 } },
      { "id": "menu", "type": "TL Popup Menu", "name": "Menu", "pins": { "Item List": "Slow,Fast" },
        "panel": { "x": 10, "y": 266, "width": 100, "height": 24 } },
      { "id": "list", "type": "ListEntry3", "name": "List", "pins": { "Item List": "Red,Green,Blue" },
        "panel": { "x": 280, "y": 266, "width": 120, "height": 24 } } ] } })";
constexpr int kEntriesW = 400, kEntriesH = 290;

class SmallEditorsOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_.Running()) GTEST_SKIP() << "no Xvfb";
        dir_ = fs::path(tl_test::ProcessTempDir()) / "small-editors-x11";
        fs::create_directories(dir_);
        // The examples' own files (the gallery's wave) are found beside the description.
        for (const auto& e : fs::directory_iterator(TL_EXAMPLES_DIR))
            if (e.path().extension() == ".wav") fs::copy_file(e.path(), dir_ / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A plug-in of `json` with the editor's size set.
    fs::path plugin(const std::string& name, const std::string& json, int width, int height) {
        const fs::path description = dir_ / (name + ".json");
        write_text(description, with_editor_size(json, width, height));
        const fs::path so = dir_ / (name + ".so");
        EXPECT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, description, so, TL_RUNTIME_SO), 0) << name;
        return so;
    }
    // Runs the editor with `options`; the editor's picture (and, when asked, the screen's).
    std::vector<std::uint32_t> run(const fs::path& so, const std::string& options, int& w, int& h,
                                   std::vector<std::uint32_t>* screen = nullptr) {
        const fs::path png = dir_ / "shown.png", screen_png = dir_ / "screen.png";
        fs::remove(png);
        // A hosted plug-in's own libraries (its GL toolkit) keep allocations the leak checker of
        // the sanitizer build would take for ours.
        const std::string leaks = so.filename() == "hosted-effect.so" ? "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 "
            : "";
        std::string command = leaks + tl_test::HostEditorCommand(x_, TL_HOST_TOOL, so, dir_) + " --png " +
                              png.string() + " --seconds 0.5 " + options;
        if (screen != nullptr) command += " --screen-png " + screen_png.string();
        // A loaded machine's X server now and then refuses a connection (the tool then
        // answers 8, or a hosted plug-in that could not reach the server crashes): such a run
        // is tried again.
        int status = tl_test::RunCommand(command);
        for (int again = 0; again < 2 && status != 0; ++again) status = tl_test::RunCommand(command);
        EXPECT_EQ(status, 0) << command;
        if (screen != nullptr) {
            int sw = 0, sh = 0;
            *screen = tl_test::ReadPngRgb(screen_png.string(), sw, sh);
        }
        return tl_test::ReadPngRgb(png.string(), w, h);
    }

    tl_test::Xvfb x_;
    fs::path dir_;
};

std::uint32_t at(const std::vector<std::uint32_t>& p, int w, int x, int y) {
    return p[static_cast<std::size_t>(y) * w + x];
}

// Whether the picture shows the vertical and the horizontal bar (their first arrow buttons).
std::pair<bool, bool> bars_of(const std::vector<std::uint32_t>& p, int w, int h) {
    return {at(p, w, w - 3, 3) == kBarFace, at(p, w, 3, h - 3) == kBarFace};
}

// Wheel clicks that scroll to the far corner: down on the vertical bar, right on the
// horizontal one (each notch is 120 pixels).
std::string wheel_to_the_end(int w, int h, bool vertical, bool horizontal, int notches) {
    std::string clicks;
    for (int i = 0; i < notches; ++i) {
        if (vertical) clicks += " --click " + std::to_string(w - kBar / 2) + "," + std::to_string(h / 3) + ",5";
        if (horizontal) clicks += " --click " + std::to_string(w / 3) + "," + std::to_string(h - kBar / 2) + ",7";
    }
    return clicks;
}

int distinct_colours(const std::vector<std::uint32_t>& p, int w, int x0, int y0, int x1, int y1) {
    std::set<std::uint32_t> colours;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) colours.insert(at(p, w, x, y));
    return static_cast<int>(colours.size());
}

TEST_F(SmallEditorsOnX, EntriesAreReachedAndClickedAtEverySize) {
    const struct {
        const char* what;
        int w, h;
        bool vertical, horizontal;
    } kCases[] = {
        {"tiny", 60, 40, true, true},
        {"narrower", 250, 340, false, true},
        {"shorter", 460, 150, true, false},
        {"smaller both ways", 300, 200, true, true},
        {"exact fit", kEntriesW, kEntriesH, false, false},
        {"larger", 520, 400, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const fs::path so = plugin("entries", kEntries, c.w, c.h);
        const int vw = c.w - (c.vertical ? kBar : 0), vh = c.h - (c.horizontal ? kBar : 0);
        // Scrolled to the far corner, the list entry (content 280..400 x 266..290) sits at the
        // visible area's bottom right.
        const int sx = std::max(0, kEntriesW - vw), sy = std::max(0, kEntriesH - vh);
        const int lx = std::clamp(340 - sx, 0, vw - 1), ly = std::clamp(278 - sy, 0, vh - 1);
        std::string clicks = wheel_to_the_end(c.w, c.h, c.vertical, c.horizontal, 4);
        const bool roomy = vh >= 100;  // room for the list to drop
        if (roomy) clicks += " --click " + std::to_string(lx) + "," + std::to_string(ly);
        int w = 0, h = 0;
        const std::vector<std::uint32_t> shown = run(so, clicks, w, h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        const auto [vertical, horizontal] = bars_of(shown, w, h);
        EXPECT_EQ(vertical, c.vertical);
        EXPECT_EQ(horizontal, c.horizontal);
        if (!roomy) continue;
        // The list dropped open above the entry (or below, where there is room): white rows
        // where the panel is dark.
        int above = 0, below = 0;
        for (int y = std::max(0, ly - 40); y < ly - 14; ++y)
            for (int x = std::max(0, lx - 40); x < lx; ++x) above += at(shown, w, x, y) == 0xFFFFFF ? 1 : 0;
        for (int y = ly + 14; y < std::min(h, ly + 40); ++y)
            for (int x = std::max(0, lx - 40); x < lx; ++x) below += at(shown, w, x, y) == 0xFFFFFF ? 1 : 0;
        EXPECT_GT(std::max(above, below), 200);
    }
}

TEST_F(SmallEditorsOnX, ExamplesShowBarsOnlyWhereTheyDoNotFit) {
    const fs::path examples(TL_EXAMPLES_DIR);
    const bool have_eq = fs::exists("/usr/lib/vst/3BandEQ-vst.so");
    for (const char* name : {"panel-gallery", "hosted-effect"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "hosted-effect" && !have_eq) continue;
        const std::string json = read_text(examples / (std::string(name) + ".json"));
        // Without a size the editor takes the panel's: the content's extent.
        int pw = 0, ph = 0;
        run(plugin(name, json, 0, 0), "", pw, ph);
        ASSERT_GT(pw, 100);
        ASSERT_GT(ph, 100);
        const struct {
            const char* what;
            int w, h;
            bool vertical, horizontal;
        } kCases[] = {
            {"exact fit", pw, ph, false, false},
            {"smaller both ways", pw - 100, ph - 100, true, true},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.what);
            const fs::path so = plugin(name, json, c.w, c.h);
            int w = 0, h = 0;
            const std::vector<std::uint32_t> first = run(so, "", w, h);
            const auto [vertical, horizontal] = bars_of(first, w, h);
            EXPECT_EQ(vertical, c.vertical);
            EXPECT_EQ(horizontal, c.horizontal);
            if (!c.vertical) continue;
            // Scrolled to the far corner, the picture moved.
            const std::vector<std::uint32_t> last = run(so, wheel_to_the_end(c.w, c.h, true, true, 2), w, h);
            EXPECT_GT(tl_test::PixelsDiffering(first, last, 8, w, tl_test::PixelBox{0, 0, 0, 0}), w * h / 10);
            if (std::string(name) != "hosted-effect") continue;
            // The hosted editor shows in view, at the start and at the end: its many shades, not
            // a plain backdrop between the bars.
            EXPECT_GT(distinct_colours(first, w, 20, 20, w - kBar - 20, h - kBar - 20), 30);
            EXPECT_GT(distinct_colours(last, w, 20, 20, w - kBar - 20, h - kBar - 20), 30);
        }
    }
}

// The poly synth in a 200 x 120 editor, with a list of the patch commands at its bottom.
std::string poly_synth_with_commands(const fs::path& examples) {
    std::string json = read_text(examples / "poly-synth.json");
    json = std::regex_replace(json, std::regex(R"(\{ "from": "programs:Program", "to")"),
                              R"({ "from": "programs:File Dropdown", "to": "cmds:Choice" },
      { "from": "programs:PatchCommands", "to": "cmds:Item List" },
      { "from": "programs:Program", "to")");
    json = std::regex_replace(json, std::regex(R"(\{ "id": "programs", "type": "TL Patch Automator" \},)"),
                              R"({ "id": "programs", "type": "TL Patch Automator" },
      { "id": "cmds", "type": "ListEntry3", "name": "Commands", "panel": { "x": 16, "y": 160, "width": 136, "height": 24 } },)");
    return json;
}

// The box of the caption colour on the screen (empty when no dialog shows).
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};
Box caption_box(const std::vector<std::uint32_t>& screen, int w) {
    Box b;
    const int h = static_cast<int>(screen.size()) / w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (at(screen, w, x, y) == kCaption) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    return b;
}

TEST_F(SmallEditorsOnX, DialogsInATinyEditorAreWhollyShownAndUsable) {
    const fs::path so = plugin("synth", poly_synth_with_commands(TL_EXAMPLES_DIR), 200, 120);
    const int screen_w = 1024;
    int w = 0, h = 0;
    std::vector<std::uint32_t> screen;
    // About: the panel's menu, "About...". The box (caption and default button frame) lies
    // wholly on the screen, beyond the editor; a click on OK (the frame below the caption)
    // closes it.
    const std::string about = " --click 150,90,right --click 160,100,window";
    run(so, about, w, h, &screen);
    const Box box = caption_box(screen, screen_w);
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, 0);
    EXPECT_GT(box.right, 200);
    EXPECT_GT(box.bottom, 120);
    Box ok;
    for (int y = box.top + 30; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (at(screen, screen_w, x, y) == kCaption) {
                ok.left = std::min(ok.left, x), ok.top = std::min(ok.top, y);
                ok.right = std::max(ok.right, x + 1), ok.bottom = std::max(ok.bottom, y + 1);
            }
    ASSERT_FALSE(ok.empty());
    run(so, about + " --click " + std::to_string((ok.left + ok.right) / 2) + "," + std::to_string((ok.top + ok.bottom) / 2),
        w, h, &screen);
    EXPECT_TRUE(caption_box(screen, screen_w).empty());

    // Assign Controller from the cutoff knob's menu: End chooses "Channel Pressure" (the
    // list's last row, out of its view at first), Return is OK. The knob's parameter then has
    // a controller the plug-in's state keeps, which Escape leaves alone.
    const std::string assign = " --click 37,53,right --click 80,104,window";
    run(so, assign, w, h, &screen);
    const Box assign_box = caption_box(screen, screen_w);
    ASSERT_FALSE(assign_box.empty());
    EXPECT_GE(assign_box.left, 0);
    EXPECT_GT(assign_box.right, 200);
    const fs::path chosen = dir_ / "chosen.chunk", cancelled = dir_ / "cancelled.chunk";
    run(so, assign + " --key End --key Return --chunk-out " + chosen.string(), w, h, &screen);
    EXPECT_TRUE(caption_box(screen, screen_w).empty());
    run(so, assign + " --key End --key Escape --chunk-out " + cancelled.string(), w, h, &screen);
    EXPECT_TRUE(caption_box(screen, screen_w).empty());
    EXPECT_NE(tl_test::ReadFileBytes(chosen), tl_test::ReadFileBytes(cancelled));

    // Patch Copy from the commands list (scrolled into view; "Load Inst" first, so that
    // "Copy Patch" is a change): Down, BackSpace and digits typed into its first field change
    // nothing on the panel under it; its window is wholly on the screen.
    // The keys meant for the dialog wait until its window is on the screen. "Load Inst" runs
    // the tests' stand-in file chooser, which cancels at once (a desktop's chooser would take
    // the keys meant for Patch Copy).
    const std::string open_copy = " --click 100,60,5 --click 60,92 --click 60,34 --click 60,92 --click 60,18,window";
    const fs::path chooser_log = dir_ / "chooser.log";
    const tl_test::ScopedEnv log_chooser(tl_test::kChooserLogVariable, chooser_log.string());
    run(so, open_copy, w, h, &screen);
    EXPECT_NE(read_text(chooser_log).find("--file-selection"), std::string::npos) << "\"Load Inst\" asked no chooser";
    const Box copy_box = caption_box(screen, screen_w);
    ASSERT_FALSE(copy_box.empty());
    EXPECT_GE(copy_box.left, 0);
    EXPECT_GT(copy_box.right, 200);
    const std::vector<std::uint32_t> left_alone = run(so, open_copy + " --key Escape", w, h);
    const std::vector<std::uint32_t> typed =
        run(so, open_copy + " --key Down --click 220,94 --key BackSpace --key 5 --key Escape", w, h);
    EXPECT_EQ(tl_test::PixelsDiffering(left_alone, typed, 0, w, tl_test::PixelBox{0, 0, 0, 0}), 0);
}

// A popup entry of 4,000 items, the first with a text wider than any screen. Its menu (columns
// of 32, as the panel's menus break them) is far wider than the screen: it becomes one column
// that scrolls, its texts cut. Up lights the last entry: the row shows on the screen, lit.
TEST_F(SmallEditorsOnX, AMenuOfThousandsOfEntriesShowsTheEntryTheKeysLight) {
    std::string items(3000, 'W');
    for (int i = 1; i < 4000; ++i) items += ",E" + std::to_string(i);
    ASSERT_LT(items.size(), 32767u);  // what a text field holds
    const std::string json = R"({ "settings": { "unique_id": "TLlm" },
  "main": { "name": "TL Long Menu", "outputs": ["Left"],
    "modules": [
      { "id": "menu", "type": "TL Popup Menu", "name": "Menu", "pins": { "Item List": ")" + items + R"(" },
        "panel": { "x": 10, "y": 10, "width": 100, "height": 24 } } ] } })";
    const fs::path so = plugin("long-menu", json, 200, 100);
    constexpr std::uint32_t kLit = 0x3399FF;  // the menu's highlight
    constexpr int kScreenW = 1024, kScreenH = 768;
    for (const char* keys : {"--key Up", "--key Up --key Home"}) {
        SCOPED_TRACE(keys);
        int w = 0, h = 0;
        std::vector<std::uint32_t> screen;
        run(so, std::string("--click 60,22,menu ") + keys, w, h, &screen);
        ASSERT_EQ(screen.size(), static_cast<std::size_t>(kScreenW) * kScreenH);
        Box lit;
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x)
                if (at(screen, kScreenW, x, y) == kLit) {
                    lit.left = std::min(lit.left, x), lit.top = std::min(lit.top, y);
                    lit.right = std::max(lit.right, x + 1), lit.bottom = std::max(lit.bottom, y + 1);
                }
        ASSERT_FALSE(lit.empty()) << "no lit entry on the screen";
        EXPECT_EQ(lit.bottom - lit.top, 20);  // one row
        EXPECT_GT(lit.right - lit.left, 60);
        EXPECT_LE(lit.right - lit.left, 480);  // the widest a column may be
    }
}

// The cutoff knob's Assign Controller dialog in a 500 x 340 editor (the dialog's 380 x 282
// box is drawn inside it, at (60, 29)): the knob's menu, "Edit...", then the kind list's "RPN"
// row (rows from (86, 82), 16 pixels high). The number field spans (268, 149)-(337, 170), its
// up-down control (340, 149)-(365, 172). Each run ends with Return (OK) and saves the state,
// which must equal the state of a run that typed the same number.
TEST_F(SmallEditorsOnX, TheAssignControllerNumberStepsOnArrowKeysAndEditsWithACaret) {
    const fs::path so = plugin("assign", read_text(fs::path(TL_EXAMPLES_DIR) / "poly-synth.json"), 500, 340);
    const std::string open_rpn = " --click 55,60,right --click 93,111 --click 150,122";
    const std::string field = " --click 330,159", spin_up = " --click 352,153";
    const auto state_after = [&](const std::string& input, const std::string& keys = "") {
        const fs::path chunk = dir_ / "state.chunk";
        fs::remove(chunk);
        int w = 0, h = 0;
        run(so, keys + open_rpn + input + " --chunk-out " + chunk.string(), w, h);
        return tl_test::ReadFileBytes(chunk);
    };
    const auto typed = [&](const std::string& number) {
        std::string keys;
        for (char digit : number) keys += std::string(" --key ") + digit;
        return state_after(field + " --key BackSpace" + keys + " --key Return");
    };
    const std::vector<uint8_t> zero = state_after(field + " --key Return");
    const std::vector<uint8_t> three = typed("3"), thirty_two = typed("32");
    ASSERT_FALSE(zero.empty());
    ASSERT_NE(zero, three) << "the state does not tell the numbers apart";
    ASSERT_NE(three, thirty_two);
    const struct {
        const char* what;
        std::string input;
        std::string keys;
        const std::vector<uint8_t>& expected;
    } kCases[] = {
        {"Up and Down in the field", field + " --key Up --key Up --key Up --key Up --key Down --key Return", "", three},
        {"Up handed over by the host", field + " --key Up --key Up --key Up --key Return", " --keys dispatch", three},
        // Ardour's forwarding: each press and each release reach the editor as a press.
        {"Up forwarded as Ardour does", field + " --key Up --key Up --key Up --key Return", " --keys forward", three},
        {"a number typed, forwarded", field + " --key BackSpace --key 3 --key 2 --key Return", " --keys forward", thirty_two},
        {"the up-down control clicked, then Up", spin_up + " --key Up --key Up --key Return", "", three},
        // "0" -> "" -> "12", the caret between 1 and 2 -> "132", Home, Delete -> "32".
        {"a caret", field + " --key BackSpace --key 1 --key 2 --key Left --key 3 --key Home --key Delete --key Return", "",
         thirty_two},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(state_after(c.input, c.keys), c.expected);
    }
}

}  // namespace

#endif
