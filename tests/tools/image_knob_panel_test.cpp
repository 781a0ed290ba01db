// The "Image2" knob of examples/image-knob.json on the editor's panel, headless: the panel
// makes the module's own visual, whose "Animation Position" pin shares the value its plug is
// joined to (the gain's patch value through a "UiFloatScaler"). The knob opens at the gain's
// position and a drag on it moves the gain's patch value. The panel before and after the drag
// is compared with tests/data/images/image-knob-before.png and image-knob-after.png, which
// the same pictures under Xvfb are compared with too (image_knob_editor_x11_test.cpp);
// `TL_UPDATE_REFERENCES=1 build/test_tools --gtest_filter=ImageKnobPanel.*` rewrites them
// after a deliberate change (and look at them before committing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/CUG.h"
#include "document/IPlug.h"
#include "document/values/control_std.h"
#include "panel/CAnimBitmap.h"
#include "panel/CMyBmpCtrl3.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/GammaTables.h"
#include "panel/PngDecode.h"
#include "panel/SkinInfo.h"
#include "panel/SkinList.h"
#include "platform/File.h"
#include "platform/gfx/PngWriter.h"
#include "platform/gfx/Tile.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"
#include "shell/ContainerProjectModel.h"
#include "shell/ModulePanelVisuals.h"
#include "tools/PictureCompare.h"
#include "tools/loaded_project.h"

namespace {

std::string source_root() {
    const char* root = std::getenv("TL_SOURCE_DIR");
    return root != nullptr ? root : ".";
}

std::string read_example(const char* name) {
    std::vector<uint8_t> bytes;
    platform::read_file(source_root() + "/examples/" + name, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Compares a snapshot with a reference picture, each channel within 2 (TL_UPDATE_REFERENCES
// rewrites the reference first).
void expect_reference(const std::vector<std::uint32_t>& pixels, int w, int h, const char* name) {
    tl_test::ExpectMatchesReferencePicture(pixels, w, h, source_root() + "/tests/data/images/" + name);
}

CMyBmpCtrl3* find_knob(CVisualOb& v) {
    if (auto* k = dynamic_cast<CMyBmpCtrl3*>(&v)) return k;
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (CMyBmpCtrl3* k = find_knob(*it->Current())) return k;
    return nullptr;
}

// A control of the test on the gain's patch value (the output of that name).
struct patch_value : control_std<float, MetaData_none> {
    explicit patch_value(CContainer& main) {
        for (CUG* m : main.ChildModules()) {
            if (m->GetTitle() != u"Gain") continue;
            for (int32_t i = 0; i < m->PlugCount(); ++i) {
                IPlug* p = m->GetPlug(i);
                if (p->GetName() == u"patchValue" && p->GetSdk2Variable() != nullptr)
                    Attach(p->GetSdk2Variable());
            }
        }
        EXPECT_TRUE(IsBound());
    }
};

TEST(ImageKnobPanel, TheKnobFollowsAndMovesTheGainThroughTheGuiGraph) {
    RegisterModulePanelVisuals();
    const std::string json = read_example("image-knob.json");
    ASSERT_FALSE(json.empty());
    tl_test::LoadedProject project(json.c_str());
    ASSERT_NE(project.model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    ASSERT_NE(main, nullptr);
    patch_value gain(*main);
    EXPECT_FLOAT_EQ(gain.GetValue(), 5.0f);

    // The project's skin falls back on the default skin of the source tree.
    SkinList& skins = SkinList::Instance();
    skins.ClearForTests();
    skins.SetSkinsFolder(source_root() + "/skins");
    skins.AddSkin(std::make_unique<SkinInfo>(&skins, main->GetSkinName()));
    BuildGammaTables();

    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    host.CreateTopLevel(screen, RECT{0, 0, 140, 116}, platform::window::WS_VISIBLE);
    CTessaLoomViewVST view;
    view.SetOwner(main);
    view.SetRect(RECT{0, 0, 140, 116});
    auto* panel = new CMyView(main);
    view.AddOwnedChild(panel);
    panel->Populate();
    view.SetParentWindow(&host);
    view.Attach();
    screen.Update();

    CMyBmpCtrl3* knob = find_knob(*panel);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(knob->GetImage(), nullptr) << "knob_med not found in the default skin";
    EXPECT_FLOAT_EQ(knob->GetPosition(), 0.5f);  // gain 5 of 10
    EXPECT_EQ(knob->GetDrawOffset(), 15 * 32);   // frame 15 of 31
    const POINT at = knob->ToScreen(16, 16);
    expect_reference(screen.Snapshot(host), 140, 116, "image-knob-before.png");

    // 20 pixels up: +0.1 of the knob, +1 of the gain.
    using platform::window::Screen;
    screen.MouseEvent(Screen::Mouse::left_down, at.x, at.y, platform::window::MK_LBUTTON);
    screen.MouseEvent(Screen::Mouse::move, at.x, at.y - 20, platform::window::MK_LBUTTON);
    screen.MouseEvent(Screen::Mouse::left_up, at.x, at.y - 20, 0);
    screen.Update();
    EXPECT_NEAR(knob->GetPosition(), 0.6f, 1e-5);
    EXPECT_NEAR(gain.GetValue(), 6.0f, 1e-4);
    EXPECT_EQ(knob->GetDrawOffset(), 18 * 32);
    expect_reference(screen.Snapshot(host), 140, 116, "image-knob-after.png");

    view.Detach();
    view.DeleteOwnedChildren();
    skins.ClearForTests();
}

}  // namespace
