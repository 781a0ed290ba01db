// Two panels in a real editor under Xvfb (`tessaloom-host editor --png`), each compared with
// its reference picture in tests/data/images (TL_UPDATE_REFERENCES=1 rewrites them; look at
// them before committing):
// - script-labels.png: controls titled in Cyrillic, Greek, Chinese and Japanese, drawn with the
//   skin's Arial and, for the letters it lacks, the face fontconfig falls back on (no boxes);
// - one-image-skin.png: a project whose skin folder holds one image (its own knob, one frame
//   without a description), every other image completed from the default skin with its
//   description: knobs show one frame of their strip and the group box its frame.
// Skipped without Xvfb.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/HostEditor.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"
#include "support/Xvfb.h"
#include "tools/PictureCompare.h"

#if defined(TL_RUNTIME_SO) && defined(TL_BUNDLE_TOOL) && defined(TL_HOST_TOOL) && defined(TL_EXAMPLES_DIR)

namespace {

namespace fs = std::filesystem;

const char kScriptLabels[] = R"({
  "settings": { "unique_id": "TLsl", "panel": { "width": 360, "height": 170 } },
  "main": { "name": "Scripts", "outputs": ["Left"],
    "modules": [
      { "id": "box", "type": "Panel Group2", "name": "Box", "pins": { "Text": "Частота 周波数" },
        "panel": { "x": 5, "y": 5, "width": 350, "height": 160 } },
      { "id": "a", "type": "Slider", "name": "Громкость", "pins": { "Appearance": "3" },
        "panel": { "x": 15, "y": 30, "width": 80, "height": 70 } },
      { "id": "b", "type": "Slider", "name": "音量", "pins": { "Appearance": "3" },
        "panel": { "x": 100, "y": 30, "width": 80, "height": 70 } },
      { "id": "c", "type": "Slider", "name": "フィルター", "pins": { "Appearance": "3" },
        "panel": { "x": 185, "y": 30, "width": 80, "height": 70 } },
      { "id": "d", "type": "Slider", "name": "Ωμέγα", "pins": { "Appearance": "3" },
        "panel": { "x": 270, "y": 30, "width": 80, "height": 70 } },
      { "id": "e", "type": "Text Entry", "name": "Заметка 笔记",
        "panel": { "x": 15, "y": 110, "width": 200, "height": 40 } },
      { "id": "level", "type": "Level Adj" } ],
    "lines": [ { "from": "level:Output", "to": "io:Left" } ] } })";

const char kOneImageSkin[] = R"({
  "settings": { "unique_id": "TLos", "skin": "brass", "panel": { "width": 260, "height": 150 } },
  "main": { "name": "Brass", "outputs": ["Left"],
    "modules": [
      { "id": "box", "type": "Panel Group2", "name": "Box", "pins": { "Text": "Filter" },
        "panel": { "x": 5, "y": 5, "width": 250, "height": 140 } },
      { "id": "k1", "type": "Image2", "name": "Own", "pins": { "Filename": "knob_sm" },
        "panel": { "x": 20, "y": 35, "width": 40, "height": 40 } },
      { "id": "k2", "type": "Image2", "name": "Default", "pins": { "Filename": "knob_med", "Animation Position": "0.5" },
        "panel": { "x": 80, "y": 35, "width": 40, "height": 40 } },
      { "id": "s", "type": "Slider", "name": "Cutoff", "pins": { "Appearance": "3" },
        "panel": { "x": 140, "y": 30, "width": 80, "height": 70 } },
      { "id": "level", "type": "Level Adj" } ],
    "lines": [ { "from": "level:Output", "to": "io:Left" } ] } })";

struct PanelPictures : ::testing::Test {
    tl_test::Xvfb x;
    fs::path dir;
    void SetUp() override {
        if (!x.Running()) GTEST_SKIP() << "no Xvfb";
        dir = fs::path(tl_test::ProcessTempDir()) / "panel-pictures";
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Bundles the description, shows its editor and compares the panel with the reference.
    void expect_picture(const std::string& json, const char* reference) {
        const fs::path description = dir / (std::string(reference) + ".json");
        std::ofstream(description) << json;
        ASSERT_EQ(tl_test::RunBundle(TL_BUNDLE_TOOL, description.string(), dir / "p.so", TL_RUNTIME_SO), 0);
        const std::string editor = tl_test::HostEditorCommand(x, TL_HOST_TOOL, dir / "p.so", dir);
        ASSERT_EQ(tl_test::RunCommand(editor + " --png " + (dir / "shown.png").string() + " --seconds 1"), 0);
        int w = 0, h = 0;
        const std::vector<std::uint32_t> shown = tl_test::ReadPngRgb((dir / "shown.png").string(), w, h);
        ASSERT_GT(w, 0);
        tl_test::ExpectMatchesReferencePicture(
            shown, w, h, (fs::path(TL_EXAMPLES_DIR) / "../tests/data/images" / (std::string(reference) + ".png")).string());
    }
};

TEST_F(PanelPictures, CyrillicGreekAndCjkLabels) {
    expect_picture(kScriptLabels, "script-labels");
}

TEST_F(PanelPictures, ACustomSkinOfOneImage) {
    // The skin's one image: the default skin's small knob strip, without its description.
    fs::create_directories(dir / "brass");
    fs::copy_file(fs::path(TL_EXAMPLES_DIR) / "../skins/default/knob_sm.png", dir / "brass/knob_sm.png",
                  fs::copy_options::overwrite_existing);
    expect_picture(kOneImageSkin, "one-image-skin");
}

}  // namespace

#endif
