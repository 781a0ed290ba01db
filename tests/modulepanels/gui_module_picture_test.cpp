// The panel objects of the GUI modules drawn with the default skin, compared with a stored
// picture: a list entry showing its chosen item, a popup menu's heading, a one-line and a
// word-wrapped greyed text entry, and a queue monitor with one queue in overflow.
//
// Regenerate after a deliberate change (from the build folder):
//   TL_UPDATE_REFERENCES=1 TL_SOURCE_DIR=.. ./test_modulepanels --gtest_filter='GuiModulePicture.*'

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "modulepanels/ui_list_entry3.h"
#include "modulepanels/ui_menu_popup.h"
#include "modulepanels/ui_que_monitor.h"
#include "modulepanels/ui_text_entry3.h"
#include "panel/PngDecode.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/PngWriter.h"

namespace {

std::string source_path(const std::string& relative) {
    const char* root = std::getenv("TL_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

struct panel_host : CPaintObject {
    std::list<CVisualOb*> children;
    SkinInfo* skin = nullptr;
    panel_host() : CPaintObject(nullptr) {}
    ~panel_host() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children); }
    SkinInfo* GetSkin() override { return skin; }
};

template <typename T>
void Set(HasGuiPins& object, int index, T value) {
    auto* v = new gui_default_variable<T>(value);  // owned by the pin from here on
    ASSERT_TRUE(dynamic_cast<generic_control*>(object.GetPin(index))->Attach(v));
}

// Draws `v` at (x, y) in `dc`, as the tiled paint does: the canvas origin at the visual.
void DrawAt(platform::gfx::Canvas& dc, CVisualOb& v, int x, int y, int w, int h) {
    v.SetRect(RECT{x, y, x + w, y + h});
    dc.SaveDC();
    dc.SetViewportOrg(x, y);
    v.Paint(dc);
    dc.RestoreDC(-1);
}

TEST(GuiModulePicture, EntriesAndQueueMonitorMatchTheirReferencePicture) {
    SkinList& list = SkinList::Instance();
    list.SetSkinsFolder(source_path("skins"));
    SkinInfo* skin = list.FindSkin(u"default");
    if (skin == nullptr) skin = list.AddSkin(std::make_unique<SkinInfo>(&list, u"default"));
    panel_host host;
    host.skin = skin;
    constexpr int W = 200, H = 110;
    platform::gfx::Canvas dc(W, H);
    dc.FillSolidRect(RECT{0, 0, W, H}, 0x403830);  // a dark panel

    auto* list_entry = new ui_list_entry3();
    host.AddOwnedChild(list_entry);
    Set<int32_t>(*list_entry, ui_list_entry3::PN_CHOICE, 5);
    Set<std::u16string>(*list_entry, ui_list_entry3::PN_ITEM_LIST, u"Slow,Medium=5,Fast");
    DrawAt(dc, *list_entry, 4, 4, 80, 22);

    auto* menu = new ui_menu_popup();
    host.AddOwnedChild(menu);
    Set<std::u16string>(*menu, ui_menu_popup::PN_HEADING, u"Speed");
    Set<std::u16string>(*menu, ui_menu_popup::PN_STYLE, u"Heading 2");
    DrawAt(dc, *menu, 4, 28, 80, 24);

    auto* one_line = new ui_text_entry3();
    host.AddOwnedChild(one_line);
    Set<std::u16string>(*one_line, ui_text_entry3::PN_TEXT, u"notes.txt");
    Set<std::u16string>(*one_line, ui_text_entry3::PN_STYLE, u"User 1");
    DrawAt(dc, *one_line, 4, 54, 80, 22);

    auto* wrapped = new ui_text_entry3();
    host.AddOwnedChild(wrapped);
    Set<std::u16string>(*wrapped, ui_text_entry3::PN_TEXT, u"A longer text that wraps at words");
    Set<bool>(*wrapped, ui_text_entry3::PN_MULTILINE, true);
    Set<bool>(*wrapped, 4, true);  // greyed
    DrawAt(dc, *wrapped, 90, 4, 80, 72);

    ui_que_monitor::reading r;
    r.audio_running = true;
    r.gui_to_dsp = {true, 600, 1000};
    r.dsp_to_gui = {false, 2000, 10000};
    r.has_dsp_to_gui = true;
    dc.SaveDC();
    dc.SetViewportOrg(176, 4);
    ui_que_monitor::DrawReading(dc, RECT{0, 0, ui_que_monitor::kWidth, ui_que_monitor::kHeight}, r);
    dc.RestoreDC(-1);

    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) pixels.push_back(dc.DevicePixel(x, y));
    const std::string reference = source_path("tests/data/images/gui_module_entries.png");
    if (std::getenv("TL_UPDATE_REFERENCES") != nullptr) {
        ASSERT_TRUE(platform::gfx::WritePngFile(reference, pixels.data(), W, H, W));
    }
    int w = 0, h = 0;
    DecodedPixels stored;
    DecodePngFile(reference, w, h, stored, false);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    // A small tolerance for font rasterising: a few pixels of glyph edges may differ by a
    // little between FreeType builds; nothing else may.
    int differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t a = pixels[i], b = stored.colour[i] & 0xFFFFFFu;
        int worst = 0;
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
        differing += worst > 48 ? 1 : 0;
    }
    EXPECT_LE(differing, 12) << "the picture differs from " << reference
                             << " (TL_UPDATE_REFERENCES=1 rewrites it after a deliberate change)";
}

}  // namespace
