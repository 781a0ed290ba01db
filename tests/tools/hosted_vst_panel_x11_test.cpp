// A hosted VST plug-in's panel on a real X server (Xvfb): amsynth's own editor opens inside
// our panel in an X child window, at its own size; a plug-in without an editor (the
// pass-through test plug-in) shows the table of its parameters, whose knob and value text
// (the plug-in's display text and label) follow a drag injected with the X test extension
// (both are drawn from the plug-in's parameter, read back after the drag set it), and whose controller cell opens the Assign Controller dialog;
// a controller assigned there then moves the parameter from the MIDI the module receives.
// Skipped without Xvfb (and amsynth, for its case).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "modulepanels/HostedVstPanelGroup.h"
#include "panel/PngDecode.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/SystemColours.h"
#include "support/Spectrum.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/WavFiles.h"
#include "support/Xvfb.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL)

namespace {

namespace fs = std::filesystem;

// The module's strip (its name and program) sits above the plug-in's editor or table: the
// strip's height and the column's gap below it.
constexpr int kTop = 22;

struct Picture {
    int width = 0, height = 0;
    DecodedPixels pixels;
    std::uint32_t at(int x, int y) const { return pixels.colour[static_cast<std::size_t>(y * width + x)] & 0xFFFFFFu; }
};

// Bundles `description` and opens its editor; false when a step fails.
bool OpenEditor(const tl_test::Xvfb& x, const fs::path& dir, const std::string& description, const std::string& input,
                Picture& out) {
    const fs::path json = dir / "project.json";
    tl_test::WriteFileBytes(json, std::vector<uint8_t>(description.begin(), description.end()));
    if (tl_test::RunCommand(std::string(TL_BUNDLE_TOOL) + " " + json.string() + " -o " + (dir / "p.so").string() +
                            " --runtime " + TL_RUNTIME_SO) != 0)
        return false;
    const char* binary_dir = std::getenv("TL_BINARY_DIR");
    const std::string command = "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 HOME=" + dir.string() + " VST_PATH=" +
                                std::string(binary_dir != nullptr ? binary_dir : ".") + "/test-plugins:/usr/lib/vst DISPLAY=" +
                                x.Display() + " " + TL_HOST_TOOL + " editor " + (dir / "p.so").string() + " --png " +
                                (dir / "p.png").string() + " --seconds 1 " + input;
    if (tl_test::RunCommand(command) != 0) return false;
    DecodePngFile((dir / "p.png").string(), out.width, out.height, out.pixels, false);
    return out.width > 0 && out.pixels.colour.size() == static_cast<std::size_t>(out.width * out.height);
}

TEST(HostedVstPanelOnX, AmsynthEditorOpensInsideOurPanelAtItsOwnSize) {
    const char* amsynth = "/usr/lib/vst/amsynth_vst.so";
    if (::access(amsynth, R_OK) != 0) GTEST_SKIP() << "amsynth is not installed";
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-panel-amsynth";
    fs::create_directories(dir);
    // amsynth's editor alone, for its size.
    const std::string alone = "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 "
        "HOME=" + dir.string() + " DISPLAY=" + x.Display() + " " +
                              TL_HOST_TOOL + " editor " + amsynth + " --png " + (dir / "alone.png").string() +
                              " --seconds 1";
    ASSERT_EQ(tl_test::RunCommand(alone), 0) << alone;
    Picture own;
    DecodePngFile((dir / "alone.png").string(), own.width, own.height, own.pixels, false);
    ASSERT_GT(own.width, 100);
    ASSERT_GT(own.height, 100);

    const std::string project = R"({ "settings": { "unique_id": "TLam", "synth": true, "panel": { "width": )" +
                                std::to_string(own.width + 100) + R"(, "height": )" + std::to_string(own.height + 100) +
                                R"( } }, "main": { "name": "Ams Host", "inputs": [{"name": "MIDI", "type": "midi"}],
        "outputs": ["Left", "Right"],
        "modules": [ { "id": "ams", "type": "VST Plugin", "vst": { "plugin": "amsynth_vst.so", "inputs": 0, "outputs": 2 } } ],
        "lines": [ { "from": "io:MIDI", "to": "ams:MIDI In" }, { "from": "ams:Signal Out", "to": "io:Left" },
                   { "from": "ams:Signal Out 2", "to": "io:Right" } ] } })";
    Picture panel;
    ASSERT_TRUE(OpenEditor(x, dir, project, "", panel));
    ASSERT_EQ(panel.width, own.width + 100);
    ASSERT_EQ(panel.height, own.height + 100);
    // Inside the plug-in's rectangle the picture is amsynth's own editor (many colours: its
    // knobs and texts); around it is the panel of the same project without the plug-in (the
    // skin's background), so the editor covers exactly its own size.
    const std::string empty = R"({ "settings": { "unique_id": "TLae", "synth": true, "panel": { "width": )" +
                              std::to_string(own.width + 100) + R"(, "height": )" + std::to_string(own.height + 100) +
                              R"( } }, "main": { "name": "Ams Empty", "outputs": ["Left"], "modules": [] } })";
    Picture background;
    ASSERT_TRUE(OpenEditor(x, dir, empty, "", background));
    ASSERT_EQ(background.width, panel.width);
    ASSERT_EQ(background.height, panel.height);
    std::set<std::uint32_t> colours;
    int inside = 0, inside_same = 0, outside = 0, outside_same = 0;
    for (int y = 0; y < panel.height; ++y)
        for (int x0 = 0; x0 < panel.width; ++x0) {
            if (y < kTop) continue;  // the strip
            if (x0 < own.width && y < own.height + kTop) {
                ++inside;
                inside_same += panel.at(x0, y) == own.at(x0, y - kTop);
                if (x0 % 3 == 0 && y % 3 == 0) colours.insert(panel.at(x0, y));
            } else {
                ++outside;
                outside_same += panel.at(x0, y) == background.at(x0, y);
            }
        }
    EXPECT_GT(colours.size(), 50u);
    EXPECT_GT(inside_same, inside * 95 / 100);
    EXPECT_GT(outside_same, outside * 99 / 100);
    fs::remove_all(dir);
}

// Editors that know their size only once open (lsp-plugins ask the host to resize them after
// effEditOpen and answer 20 x 20 before it) and ones that know it at once (zam; amsynth above):
// hosted in a project, each shows at the size it has when loaded alone, below the module's
// strip, with the panel's own background around it. (scripts/hosted-editor-sizes.py runs
// every installed plug-in; the OpenGL editors of dpf-plugins can take Xvfb down, so they stay
// out of CI.)
TEST(HostedVstPanelOnX, EditorsShowAtTheSizeTheyHaveAlone) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const struct {
        const char* folder;
        const char* file;
        int inputs, outputs;
    } kCases[] = {
        {"/usr/lib/vst/lsp-plugins", "comp-delay-mono.so", 1, 1},
        {"/usr/lib/vst", "ZamComp-vst.so", 1, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(c.folder) + "/" + c.file;
        if (::access(path.c_str(), R_OK) != 0) continue;
        const fs::path dir = fs::path(tl_test::ProcessTempDir()) / (std::string("hosted-size-") + c.file);
        fs::create_directories(dir);
        const std::string env = "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 "
            "HOME=" + dir.string() + " VST_PATH=" + c.folder +
                                " DISPLAY=" + x.Display() + " ";
        auto run_editor = [&](const std::string& plugin, const fs::path& png, Picture& out) {
            const std::string command = env + TL_HOST_TOOL + " editor " + plugin + " --png " + png.string() +
                                        " --seconds 1.5";
            if (tl_test::RunCommand(command) != 0) return false;
            DecodePngFile(png.string(), out.width, out.height, out.pixels, false);
            return out.width > 0;
        };
        Picture own;
        ASSERT_TRUE(run_editor(path, dir / "alone.png", own));
        ASSERT_GT(own.width, 100);
        ASSERT_GT(own.height, 100);
        const std::string size = R"("panel": { "width": )" + std::to_string(own.width + 40) + R"(, "height": )" +
                                 std::to_string(own.height + 40) + " }";
        const std::string project = R"({ "settings": { "unique_id": "TLsz", )" + size +
                                    R"( }, "main": { "name": "Size Host", "inputs": ["In"], "outputs": ["Out"],
            "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": ")" + c.file +
                                    R"(", "inputs": )" + std::to_string(c.inputs) + R"(, "outputs": )" +
                                    std::to_string(c.outputs) + R"( } } ],
            "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
        const std::string empty = R"({ "settings": { "unique_id": "TLse", )" + size +
                                  R"( }, "main": { "name": "Size Empty", "outputs": ["Out"], "modules": [] } })";
        auto bundle = [&](const std::string& description, const fs::path& so) {
            const fs::path json = dir / "p.json";
            tl_test::WriteFileBytes(json, std::vector<uint8_t>(description.begin(), description.end()));
            return tl_test::RunCommand(env + TL_BUNDLE_TOOL + " " + json.string() + " -o " + so.string() +
                                       " --runtime " + TL_RUNTIME_SO) == 0;
        };
        ASSERT_TRUE(bundle(project, dir / "hosted.so"));
        ASSERT_TRUE(bundle(empty, dir / "empty.so"));
        Picture panel, background;
        ASSERT_TRUE(run_editor((dir / "hosted.so").string(), dir / "hosted.png", panel));
        ASSERT_TRUE(run_editor((dir / "empty.so").string(), dir / "empty.png", background));
        ASSERT_EQ(panel.width, background.width);
        ASSERT_EQ(panel.height, background.height);
        // The editor covers its own rectangle (it differs from the bare panel nearly
        // everywhere there) and nothing beyond it.
        int inside = 0, inside_drawn = 0, outside = 0, outside_same = 0;
        for (int y = 0; y < panel.height; ++y)
            for (int x0 = 0; x0 < panel.width; ++x0) {
                if (y < kTop) continue;  // the strip
                if (x0 < own.width && y < own.height + kTop) {
                    ++inside;
                    inside_drawn += panel.at(x0, y) != background.at(x0, y);
                } else {
                    ++outside;
                    outside_same += panel.at(x0, y) == background.at(x0, y);
                }
            }
        EXPECT_GT(inside_drawn, inside * 80 / 100);
        EXPECT_GT(outside_same, outside * 99 / 100);
        // The rows and columns just inside the editor's far edges are the editor's.
        int edge_drawn = 0;
        const int bottom = own.height + kTop - 2;
        for (int x0 = 0; x0 < own.width; ++x0) edge_drawn += panel.at(x0, bottom) != background.at(x0, bottom);
        for (int y = kTop; y < own.height + kTop; ++y) edge_drawn += panel.at(own.width - 2, y) != background.at(own.width - 2, y);
        EXPECT_GT(edge_drawn, (own.width + own.height) / 2);
        fs::remove_all(dir);
    }
}

TEST(HostedVstPanelOnX, PluginWithoutEditorShowsItsTableAndAKnobFollowsADrag) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-panel-table";
    fs::create_directories(dir);
    const std::string project = R"({ "settings": { "unique_id": "TLvt", "panel": { "width": 500, "height": 200 } },
      "main": { "name": "VST Table", "inputs": ["In"], "outputs": ["Out"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" } } ],
        "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
    // The reduced table (below the strip), a column gap of 2 pixels after every column slot
    // (the hidden ones too): label (x 16 to 176), knob (x 178 to 218, the knob centred), value
    // (x 220 to 300), controller (x 306 to 406); rows of 20 pixels and a gap of 4 after the
    // headings. The knob of the third parameter (row 3, centre (198, 82 + kTop)) is dragged up
    // twice by 50 pixels: half the range at the knob's rate, its pointer then stands straight
    // up.
    // The second half by keys: the dragged knob's cell has the keyboard, and each Up arrow
    // steps it by a hundredth.
    std::vector<std::uint32_t> untouched_third;  // the third row's value cell before any input
    std::string by_keys = "--drag 198,104,198,54";
    for (int i = 0; i < 25; ++i) by_keys += " --key Up";
    const struct {
        std::string input;
        bool third_up;
    } kCases[] = {{"", false}, {"--drag 198,104,198,54 --drag 198,104,198,54", true}, {by_keys, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        Picture table;
        ASSERT_TRUE(OpenEditor(x, dir, project, c.input, table));
        ASSERT_EQ(table.width, 500);
        // The table is white, with grey row lines in the gaps between the rows.
        EXPECT_EQ(table.at(100, 34 + kTop), 0xFFFFFFu);
        for (int row = 1; row <= 4; ++row) EXPECT_EQ(table.at(303, 24 * row - 2 + kTop), 0xC8C8C8u) << row;
        // A knob in each parameter row (its grey face), none in the heading row.
        for (int row = 1; row <= 4; ++row) EXPECT_NE(table.at(192, 24 * row + 10 + kTop), 0xFFFFFFu) << row;
        // The headings on the skin's heading band.
        EXPECT_EQ(table.at(198, 10 + kTop), 0xD0D0D0u);
        // The pointer straight up: dark just above the centre.
        const auto dark = [&](int x0, int y) { return (table.at(x0, y) & 0xFFu) < 0x60u; };
        EXPECT_EQ(dark(198, 76 + kTop), c.third_up);
        EXPECT_FALSE(dark(198, 28 + kTop));  // the first parameter's knob stays at 0
        // The value column (x 220 to 300) shows each parameter's display text and label: dark
        // text in every row; the third row's follows the knob.
        const auto value_cell = [&](int row) {
            std::vector<std::uint32_t> cell;
            for (int y = 24 * row + 3; y < 24 * row + 17; ++y)
                for (int x0 = 224; x0 < 296; ++x0) cell.push_back(table.at(x0, y + kTop));
            return cell;
        };
        for (int row = 1; row <= 4; ++row) {
            const std::vector<std::uint32_t> cell = value_cell(row);
            EXPECT_TRUE(std::any_of(cell.begin(), cell.end(), [](std::uint32_t c) { return (c & 0xFFu) < 0x60u; }))
                << "no value shown in row " << row;
        }
        if (c.input.empty())
            untouched_third = value_cell(3);
        else
            EXPECT_NE(value_cell(3), untouched_third) << "the value does not follow the knob";
    }
    fs::remove_all(dir);
}

// The Assign Controller dialog operated by injected clicks: a click on the first parameter's
// controller cell opens its menu, "Edit..." opens the dialog over the editor,
// "CC" and "7 - Volume" are chosen and OK closes it: the cell then shows the new controller
// (its pixels differ from the second parameter's "<none>"); without OK the dialog stays open
// over the table.
TEST(HostedVstPanelOnX, AssignControllerDialogByInjectedClicks) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-panel-dialog";
    fs::create_directories(dir);
    const std::string project = R"({ "settings": { "unique_id": "TLvt", "panel": { "width": 500, "height": 340 } },
      "main": { "name": "VST Table", "inputs": ["In"], "outputs": ["Out"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" } } ],
        "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
    // The controller column spans x 306 to 406, the first parameter's row y 24 to 44 below the
    // strip; its menu opens at the cell's top-left corner, "Edit..." its first entry. The
    // dialog (380 x 282) is centred: its kind list's "CC" row at (156, 106), the name list's
    // row 7 at (335, 252), OK at (390, 74).
    const std::string open_dialog = "--click 356,56 --click 340,57 --click 156,106 --click 335,252";
    const struct {
        const char* what;
        std::string input;
        bool dialog_open;
        bool first_differs;
    } kCases[] = {
        {"nothing", "", false, false},
        {"choices made, dialog open", open_dialog, true, false},
        {"OK", open_dialog + " --click 390,74", false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Picture picture;
        ASSERT_TRUE(OpenEditor(x, dir, project, c.input, picture));
        ASSERT_EQ(picture.height, 340);
        // The veil of an open dialog darkens the panel's corner.
        EXPECT_EQ(picture.at(495, 335) == 0x808080u, c.dialog_open);
        if (c.dialog_open) continue;
        bool differs = false;
        for (int y = 0; y < 20; ++y)
            for (int x0 = 306; x0 < 406; ++x0) differs = differs || picture.at(x0, 24 + kTop + y) != picture.at(x0, 48 + kTop + y);
        EXPECT_EQ(differs, c.first_differs);
    }
    fs::remove_all(dir);
}

// The pixels of `p` in [x0, x1) x [y0, y1).
std::vector<std::uint32_t> Crop(const Picture& p, int x0, int y0, int x1, int y1) {
    std::vector<std::uint32_t> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.push_back(p.at(x, y));
    return out;
}

// The Assign Controller dialog's number field, typed into through the editor and then left
// with Tab: it shows the number that applies, as if that number had been typed ("0x10": the
// 0 typed first; "12abc": the 12; a leading blank: the number after it).
TEST(HostedVstPanelOnX, AssignControllerNumberFieldShowsTheNumberThatApplies) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-panel-number";
    fs::create_directories(dir);
    const std::string project = R"({ "settings": { "unique_id": "TLvn", "panel": { "width": 500, "height": 340 } },
      "main": { "name": "VST Table", "inputs": ["In"], "outputs": ["Out"],
        "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" } } ],
        "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
    // The dialog as in the test above; the kind list's "NRPN" row at (156, 138), the number
    // field (x 268 to 337, y 150 to 170) clicked and emptied, the text typed, Tab.
    auto typed = [](const std::string& keys) {
        return "--click 356,56 --click 340,57 --click 156,138 --click 302,160 --key End --key BackSpace --key BackSpace "
               "--key BackSpace " + keys + " --key Tab";
    };
    const struct {
        const char* what;
        std::string keys, same_as;
    } kCases[] = {
        {"a blank, then 7", "--key space --key 7", "--key 7"},
        {"12abc", "--key 1 --key 2 --key a --key b --key c", "--key 1 --key 2"},
        {"0x10", "--key 0 --key x --key 1 --key 0", "--key 0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Picture typed_picture, expected;
        ASSERT_TRUE(OpenEditor(x, dir, project, typed(c.keys), typed_picture));
        ASSERT_TRUE(OpenEditor(x, dir, project, typed(c.same_as), expected));
        // The dialog is open (its veil darkens the panel's corner).
        ASSERT_EQ(typed_picture.at(495, 335), 0x808080u);
        const auto field = [](const Picture& p) { return Crop(p, 270, 151, 336, 169); };
        EXPECT_EQ(field(typed_picture), field(expected));
        // Something is shown in the field: dark text on its light ground.
        const std::vector<std::uint32_t> shown = field(expected);
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](std::uint32_t px) { return (px & 0xFFu) < 0x60u; }));
    }
    fs::remove_all(dir);
}

// The parameter table keeps within the module's place (300 pixels wide from x 10) and scrolls;
// the "Out" slider placed beside it (from x 340) shows and follows a drag on it.
TEST(HostedVstPanelOnX, TableKeepsToItsPlaceAndTheSliderBesideItTakesADrag) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-panel-place";
    fs::create_directories(dir);
    const std::string project = R"({ "settings": { "unique_id": "TLvp", "panel": { "width": 500, "height": 260 } },
      "main": { "name": "VST Place", "inputs": ["In"], "outputs": ["Out"],
        "modules": [
          { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" },
            "panel": { "x": 10, "y": 10, "width": 300, "height": 200 } },
          { "id": "out", "type": "Slider", "name": "Out", "pins": { "Lo Value": "0", "Hi Value": "10", "Appearance": "1" },
            "panel": { "x": 360, "y": 10, "width": 50, "height": 150 } },
          { "id": "amp", "type": "Level Adj" } ],
        "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "amp:Input 1" },
                   { "from": "out:Signal Out", "to": "amp:Input 2" }, { "from": "amp:Output", "to": "io:Out" } ] } })";
    Picture still, dragged;
    ASSERT_TRUE(OpenEditor(x, dir, project, "", still));
    ASSERT_TRUE(OpenEditor(x, dir, project, "--drag 385,120,385,40", dragged));
    // The table shows (its white ground) within the place, and nothing of it right of the
    // place (x 314 to 350): only the panel's dark background there.
    EXPECT_EQ(still.at(100, 70), 0xFFFFFFu);
    const auto light = [](std::uint32_t px) { return (px & 0xFFu) > 0xA0u && ((px >> 8) & 0xFFu) > 0xA0u; };
    for (int y = 20; y < 200; y += 2)
        for (int x0 = 314; x0 < 350; ++x0) ASSERT_FALSE(light(still.at(x0, y))) << x0 << "," << y;
    // The slider shows and follows the drag.
    EXPECT_NE(Crop(still, 360, 10, 410, 160), Crop(dragged, 360, 10, 410, 160));
    fs::remove_all(dir);
}

// A place too small for the table (30 pixels tall, less than the strip and a view with its
// bars): the column keeps to it, so the "Out" slider placed below shows as it does without the
// plug-in and follows a drag on it.
TEST(HostedVstPanelOnX, ATableInAPlaceTooSmallLeavesTheSliderBelowItFree) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-panel-small-place";
    fs::create_directories(dir);
    auto project = [](bool hosted) {
        return std::string(R"({ "settings": { "unique_id": "TLvq", "panel": { "width": 300, "height": 230 } },
          "main": { "name": "VST Small", "inputs": ["In"], "outputs": ["Out"],
            "modules": [)") +
               (hosted ? R"( { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so" },
                "panel": { "x": 10, "y": 10, "width": 220, "height": 30 } },)"
                       : "") +
               R"( { "id": "out", "type": "Slider", "name": "Out", "pins": { "Lo Value": "0", "Hi Value": "10", "Appearance": "1" },
                "panel": { "x": 10, "y": 60, "width": 50, "height": 150 } },
              { "id": "amp", "type": "Level Adj" } ],
            "lines": [ { "from": "io:In", "to": "amp:Input 1" }, { "from": "out:Signal Out", "to": "amp:Input 2" },
                       { "from": "amp:Output", "to": "io:Out" } ] } })";
    };
    Picture alone, still, dragged;
    ASSERT_TRUE(OpenEditor(x, dir, project(false), "", alone));
    ASSERT_TRUE(OpenEditor(x, dir, project(true), "", still));
    // The slider's handle (at 0, the bottom of its track) dragged up.
    ASSERT_TRUE(OpenEditor(x, dir, project(true), "--drag 30,167,30,90", dragged));
    ASSERT_EQ(still.width, alone.width);
    ASSERT_EQ(still.height, alone.height);
    // The column shows in its place (the strip, the scroll bars below it).
    EXPECT_NE(Crop(still, 10, 10, 230, 40), Crop(alone, 10, 10, 230, 40));
    // From a few pixels below the place (the frame's margin) down, the panel is as without it.
    EXPECT_EQ(Crop(still, 0, 48, 300, 230), Crop(alone, 0, 48, 300, 230));
    EXPECT_NE(Crop(still, 10, 60, 60, 210), Crop(dragged, 10, 60, 60, 210));
    fs::remove_all(dir);
}

// In the least place check accepts without a warning (200 x 87), the strip shows the program's
// name beside the plug-in's (two long program names draw differently there), and the view below
// the strip shows the table's headings and first row (44 pixels) as a place tall enough for the
// whole table does, the view's vertical bar aside.
TEST(HostedVstPanelOnX, TheLeastPlaceShowsTheProgramsNameAndTheTablesFirstRow) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-panel-least-place";
    fs::create_directories(dir);
    auto project = [](const char* program, int height) {
        return std::string(R"({ "settings": { "unique_id": "TLvl", "panel": { "width": 260, "height": 240 } },
          "main": { "name": "VST Least", "inputs": ["In"], "outputs": ["Out"],
            "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": "tl_test_passthru.so",
                "program_names": [")") +
               program + R"("] }, "panel": { "x": 10, "y": 10, "width": 200, "height": )" + std::to_string(height) +
               R"( } } ],
            "lines": [ { "from": "io:In", "to": "fx:Signal in" }, { "from": "fx:Signal Out", "to": "io:Out" } ] } })";
    };
    Picture least, other_name, tall;
    constexpr int kLeast = HostedVstPanelGroup::kLeastPlaceHeight;
    static_assert(HostedVstPanelGroup::kLeastPlaceWidth == 200);
    ASSERT_TRUE(OpenEditor(x, dir, project("An Extremely Long Program Name", kLeast), "", least));
    ASSERT_TRUE(OpenEditor(x, dir, project("Something Else Entirely", kLeast), "", other_name));
    ASSERT_TRUE(OpenEditor(x, dir, project("An Extremely Long Program Name", 200), "", tall));
    ASSERT_EQ(least.width, other_name.width);
    ASSERT_EQ(least.width, tall.width);
    // The strip's right half (from x 10 + 100) holds the program.
    const auto program = [](const Picture& p) { return Crop(p, 110, 10, 210, 10 + 18); };
    EXPECT_NE(program(least), program(other_name)) << "the program's name does not show";
    const auto first_row = [](const Picture& p) { return Crop(p, 10, 10 + kTop, 180, 10 + kTop + 44); };
    EXPECT_EQ(first_row(least), first_row(tall)) << "the table's first row does not show";
    fs::remove_all(dir);
}

// The strip shows the program's name as the project gives it ("B Mine"), also for a plug-in
// that loads its own preset, name included, at every program change (the test synth's
// "reloads" build, whose own name for program 2 is "Bright"): drawn the same as for the build
// that keeps the names it is given.
TEST(HostedVstPanelOnX, StripShowsTheProjectsProgramName) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-panel-strip";
    fs::create_directories(dir);
    auto project = [](const char* plugin) {
        return std::string(R"({ "settings": { "unique_id": "TLvs", "synth": true, "panel": { "width": 500, "height": 200 } },
          "main": { "name": "VST Strip", "outputs": ["Left"],
            "modules": [ { "id": "fx", "type": "VST Plugin", "vst": { "plugin": ")") +
               plugin + R"(", "inputs": 0, "outputs": 2, "current_program": 1,
                 "program_names": ["A Mine", "B Mine", "C Mine"] } } ],
            "lines": [ { "from": "fx:Signal Out", "to": "io:Left" } ] } })";
    };
    Picture reloading, keeping;
    ASSERT_TRUE(OpenEditor(x, dir, project("tl_test_reloads.so"), "", reloading));
    ASSERT_TRUE(OpenEditor(x, dir, project("tl_test_synth.so"), "", keeping));
    const auto strip = [](const Picture& p) { return Crop(p, 0, 0, 400, 18); };
    EXPECT_EQ(strip(reloading), strip(keeping));
    fs::remove_all(dir);
}

// A song for the test synth at 960 ticks a second: CC 7 = 127 and a note at 0, then CC 7 = 0
// every 0.1 s from 0.3 s to 12 s, the note held throughout.
std::vector<uint8_t> RepeatedVolumeZeroSong() {
    std::vector<uint8_t> events = {0x00, 0xB0, 0x07, 0x7F, 0x00, 0x90, 0x3C, 0x64, 0x81, 0x20, 0xB0, 0x07, 0x00};
    for (int i = 0; i < 117; ++i) events.insert(events.end(), {0x60, 0xB0, 0x07, 0x00});
    events.insert(events.end(), {0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    const auto n = static_cast<uint32_t>(events.size());
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k',
                                 static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                 static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    for (uint8_t b : events) file.push_back(b);
    return file;
}

// CC 7 assigned to the test synth's "Gain" through the Assign Controller dialog (injected
// clicks, as above, then OK) while the plug-in plays in real time: the MIDI Player's CC 7 = 0,
// which did nothing before, silences the note once the dialog has assigned it. Without the
// dialog the note sounds to the end.
TEST(HostedVstPanelOnX, ControllerAssignedInTheDialogMovesTheParameterFromMidi) {
    tl_test::Xvfb x;
    if (!x.Running()) GTEST_SKIP() << "no Xvfb";
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "hosted-panel-assigned";
    fs::create_directories(dir);
    tl_test::WriteFileBytes(dir / "cc.mid", RepeatedVolumeZeroSong());
    const std::string project = R"({ "settings": { "unique_id": "TLva", "synth": true, "panel": { "width": 500, "height": 340 } },
      "embedded_files": [ { "name": "cc.mid", "path": "cc.mid" } ],
      "main": { "name": "VST Assigned", "outputs": ["Left", "Right"],
        "modules": [
          { "id": "player", "type": "MIDI Player", "pins": { "File Name": "cc.mid" } },
          { "id": "synth", "type": "VST Plugin", "pins": { "MIDI Automation": "1" },
            "vst": { "plugin": "tl_test_synth.so", "inputs": 0, "outputs": 2 } } ],
        "lines": [ { "from": "player:MIDI Out", "to": "synth:MIDI In" },
                   { "from": "synth:Signal Out", "to": "io:Left" }, { "from": "synth:Signal Out 2", "to": "io:Right" } ] } })";
    const std::string assign = "--click 356,56 --click 340,57 --click 156,106 --click 335,252 --click 390,74";
    const struct {
        const char* what;
        std::string input;
        bool silent_at_end;
    } kCases[] = {{"no dialog", "", false}, {"CC 7 assigned", assign, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const fs::path wav = dir / "out.wav";
        fs::remove(wav);
        Picture picture;
        ASSERT_TRUE(OpenEditor(x, dir, project, c.input + " --out " + wav.string(), picture));
        const std::vector<float> left = tl_test::ReadFloatWavChannel(wav, 0, 2);
        // At least the second asked for, and half a second past the last click. The last
        // tenth of a second is judged: it comes well after the next CC 7 (a tenth of a second
        // apart) that follows the dialog's OK, even on a loaded machine.
        ASSERT_GE(left.size(), 48000u);
        const double start = spectrum::Rms(left, 4800, 14400);  // 0.1 to 0.3 s
        const double end = spectrum::Rms(left, left.size() - 4800, left.size());  // the last 0.1 s
        EXPECT_GT(start, 0.05);
        if (c.silent_at_end)
            EXPECT_LT(end, 0.001) << start;
        else
            EXPECT_GT(end, 0.05);
    }
    fs::remove_all(dir);
}

}  // namespace

#endif
