// A project whose skin folder holds only some images: the project tool completes the skin from
// the default one, and every image it copies must keep its description (frame size, type,
// mouse response...), or knobs draw their whole frame strip and group boxes vanish.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "panel/CAnimBitmap.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "support/TempDir.h"
#include "tools/tessaloom-project/DescriptionFile.h"

namespace {

namespace fs = std::filesystem;

const CAnimBitmap* find_image(const SkinInfo& skin, const char* name, int kind) {
    for (const CAnimBitmap* image : skin.Images())
        if (image->Name() == platform::utf8_to_utf16(name) && image->Kind() == kind) return image;
    return nullptr;
}

TEST(CustomSkinProject, ImagesCompletedFromTheDefaultSkinKeepTheirDescriptions) {
    const char* source = std::getenv("TL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "custom-skin-project";
    fs::create_directories(dir / "brass");
    // The skin's one image, without a description of its own: it stays one whole frame.
    fs::copy_file(fs::path(source) / "skins/default/knob_sm.png", dir / "brass/knob_sm.png",
                  fs::copy_options::overwrite_existing);
    DescriptionFile description((dir / "p.json").string(),
                                R"({ "settings": { "skin": "brass" }, "main": { "modules": [] } })",
                                ModuleFactory::Instance());
    const std::vector<std::uint8_t> bytes = description.Compile(false);

    SkinList& skins = SkinList::Instance();
    skins.ClearForTests();
    InstallContainerProjectReader();
    CTessaLoomDocBase document(nullptr);
    CArchive archive(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    ASSERT_TRUE(document.LoadHeaderAndRoot(archive));
    const SkinInfo* brass = skins.FindSkin(u"brass");
    const SkinInfo* standard = skins.FindSkin(u"default");
    ASSERT_NE(brass, nullptr);
    ASSERT_NE(standard, nullptr);
    ASSERT_NE(brass, standard);

    // Images the skin lacks: the same cut as the default skin's.
    for (const char* name : {"knob_med", "lines", "bar_graph1", "vslider_med", "joystick_knob", "switch"}) {
        for (const int kind : {CSkinBitmap::kColour, CSkinBitmap::kMask}) {
            SCOPED_TRACE(std::string(name) + (kind == CSkinBitmap::kMask ? " (mask)" : ""));
            const CAnimBitmap* own = find_image(*brass, name, kind);
            const CAnimBitmap* reference = find_image(*standard, name, kind);
            ASSERT_NE(own, nullptr);
            ASSERT_NE(reference, nullptr);
            EXPECT_EQ(own->frame_width, reference->frame_width);
            EXPECT_EQ(own->frame_height, reference->frame_height);
            EXPECT_EQ(own->last_frame, reference->last_frame);
            EXPECT_EQ(own->type, reference->type);
            EXPECT_EQ(own->mouse_response, reference->mouse_response);
            EXPECT_EQ(own->segment_count, reference->segment_count);
            EXPECT_EQ(own->range_start, reference->range_start);
            EXPECT_EQ(own->range_end, reference->range_end);
            EXPECT_EQ(own->padding_top, reference->padding_top);
        }
    }
    // The skin's own image without a ".txt": the whole picture is its one frame.
    const CAnimBitmap* knob = find_image(*brass, "knob_sm", CSkinBitmap::kColour);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->frame_width, knob->Width());
    EXPECT_EQ(knob->frame_height, knob->Height());
    EXPECT_EQ(knob->last_frame, 0);
    EXPECT_GT(find_image(*standard, "knob_sm", CSkinBitmap::kColour)->last_frame, 0);

    skins.ClearForTests();
    fs::remove_all(dir);
}

}  // namespace

namespace {

// An image the plug-in would refuse (larger than a panel can use) is refused by the tool,
// naming it; the header is all it reads.
TEST(CustomSkinProject, ImageLargerThanASkinImageMayBeIsRefusedByName) {
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "huge-skin-project";
    fs::create_directories(dir / "huge");
    std::vector<std::uint8_t> header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                        0,    0,   0x20, 0,  0,    0,    0x20, 0,    8, 2, 0, 0, 0};
    ASSERT_TRUE(platform::write_file((dir / "huge/back.png").string(), header));
    try {
        DescriptionFile description((dir / "p.json").string(),
                                    R"({ "settings": { "skin": "huge" }, "main": { "modules": [] } })",
                                    ModuleFactory::Instance());
        ADD_FAILURE() << "the skin was taken";
    } catch (const DescriptionError& e) {
        EXPECT_NE(std::string(e.what()).find("back.png is 8192 x 8192 pixels, larger than a skin image may be"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
