// The default skin in skins/default (drawn by scripts/make-default-skin.py) gives every image
// and font style the panel widgets ask for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "panel/CAnimBitmap.h"
#include "panel/GammaTables.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/gfx/Tile.h"

// Asks a skin with a made-up project name for each image and font style in its tables, so that the
// answers come through the fallback to the default skin. The image pass compares each description
// with the expected numbers and then blends every frame into the shared tile; the font pass checks
// names only. The skin list and the recorded message boxes are shared by the whole process, so
// both are emptied before the skin is added.
TEST(DefaultSkin, HasEveryImageAndFontStyleThePanelsUse) {
    const char* root = std::getenv("TL_SOURCE_DIR");
    SkinList& list = SkinList::Instance();
    list.ClearForTests();
    list.SetSkinsFolder(std::string(root ? root : ".") + "/skins");
    platform::clear_message_boxes();
    SkinInfo* skin = list.AddSkin(std::make_unique<SkinInfo>(&list, u"some-project-skin"));  // falls back to default

    struct Expect {
        const char16_t* name;
        // last_frame is a zero-based index: 30 stands for 31 frames, and 0 for a single still
        // image.
        int last_frame, cell_w, cell_h, type;
    };
    const Expect images[] = {
        {u"background", 0, 64, 64, CAnimBitmap::kKnob},    {u"knob_med", 30, 32, 32, CAnimBitmap::kKnob},
        {u"knob_sm", 30, 20, 20, CAnimBitmap::kKnob},      {u"vslider_med", 0, 20, 100, CAnimBitmap::kSlider},
        {u"hslider_med", 0, 100, 20, CAnimBitmap::kSlider}, {u"button", 1, 32, 20, CAnimBitmap::kKnob},
        {u"button_sm", 1, 16, 12, CAnimBitmap::kKnob},     {u"led", 1, 12, 12, CAnimBitmap::kKnob},
        {u"bar_graph1", 1, 10, 60, CAnimBitmap::kBarGraph}, {u"lines", 0, 17, 17, CAnimBitmap::kKnob},
        {u"switch", 1, 20, 28, CAnimBitmap::kKnob},        {u"joystick_knob", 0, 24, 24, CAnimBitmap::kKnob},
        {u"switch_rotary", 63, 36, 36, CAnimBitmap::kKnob}, {u"arrow_left", 1, 16, 14, CAnimBitmap::kKnob},
        {u"arrow_right", 1, 16, 14, CAnimBitmap::kKnob},
    };
    BuildGammaTables();
    platform::gfx::Tile& tile = platform::gfx::Tile::Instance();
    // Held to the end of the test, so it covers every blend into the tile's surface.
    auto lock = tile.Lock();
    for (const Expect& e : images) {
        SCOPED_TRACE(platform::utf16_to_utf8(e.name));
        CAnimBitmap* image = skin->GetImage(e.name, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->last_frame, e.last_frame);
        EXPECT_EQ(image->GetCellSize(), std::make_pair(e.cell_w, e.cell_h));
        EXPECT_EQ(image->type, e.type);
        // Every frame blends into the tile without leaving the image.
        platform::gfx::Canvas canvas(tile.surface());
        // Frames are stacked downwards, so the source row is the frame index times its height: at
        // height 32, frame 30 starts at row 960.
        for (int f = 0; f <= image->last_frame; ++f)
            image->BlendGamma(canvas, 0, 0, image->frame_width, image->frame_height, 0, f * image->frame_height);
    }
    EXPECT_EQ(skin->GetImage(u"background", 0)->mouse_response, 0);  // tiled
    EXPECT_EQ(skin->GetImage(u"lines", 0)->segment_count, 4);
    EXPECT_EQ(skin->GetImage(u"switch_rotary", 0)->mouse_response, 3);
    // Comes after the image lookups and blends, so a message box recorded during them fails the
    // test.
    EXPECT_TRUE(platform::recorded_message_boxes().empty());

    // Comparing the returned category with the requested one catches a lookup that answers with
    // some other style.
    for (const char16_t* category : {u"normal", u"heading 1", u"heading 2", u"heading 3", u"user 1", u"user 2",
                                     u"user 3", u"control_label", u"control_edit", u"switch_label", u"selector_text",
                                     u"tty", u"panel_group", u"properties_heading"})
        EXPECT_EQ(skin->FindFont(category).category, category);
    list.ClearForTests();
}
