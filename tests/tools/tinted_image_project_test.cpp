// An "ImageTinted" in a project finds its image in the skin the project carries: a tinted image
// is looked up as a mask, so the project's skin must carry each image as a mask too, or a
// plug-in (which has no skin folder beside it) shows "Error Loading Image" and an empty control.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "document/CContainer.h"
#include "panel/CAnimBitmap.h"
#include "panel/CMyBmpCtrl3Tinted.h"
#include "panel/CMyView.h"
#include "panel/CSkinBitmap.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/GammaTables.h"
#include "panel/SkinList.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"
#include "shell/ContainerProjectModel.h"
#include "shell/ModulePanelVisuals.h"
#include "support/TempDir.h"
#include "tools/loaded_project.h"

namespace {

CMyBmpCtrl3Tinted* find_tinted(CVisualOb& v) {
    if (auto* k = dynamic_cast<CMyBmpCtrl3Tinted*>(&v)) return k;
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        if (CMyBmpCtrl3Tinted* k = find_tinted(*it->Current())) return k;
    return nullptr;
}

TEST(TintedImageProject, TheTintedKnobTakesItsMaskFromTheProjectsSkin) {
    RegisterModulePanelVisuals();
    SkinList& skins = SkinList::Instance();
    skins.ClearForTests();
    // Nothing on disk: only the skin inside the project can answer.
    skins.SetSkinsFolder(tl_test::ProcessTempDir() + "no-skins-here/");
    platform::clear_message_boxes();

    tl_test::LoadedProject project(R"({
      "settings": { "unique_id": "TLti", "panel": { "width": 120, "height": 80 } },
      "main": { "name": "Tinted", "outputs": ["Left"],
        "modules": [ { "id": "tint", "type": "ImageTinted", "pins": { "Hue": "0.5" },
                       "panel": { "x": 10, "y": 10, "width": 40, "height": 40 } },
                     { "id": "level", "type": "Level Adj" } ],
        "lines": [ { "from": "level:Output", "to": "io:Left" } ] } })");
    ASSERT_NE(project.model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    ASSERT_NE(main, nullptr);
    BuildGammaTables();

    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    host.CreateTopLevel(screen, RECT{0, 0, 120, 80}, platform::window::WS_VISIBLE);
    CTessaLoomViewVST view;
    view.SetOwner(main);
    view.SetRect(RECT{0, 0, 120, 80});
    auto* panel = new CMyView(main);
    view.AddOwnedChild(panel);
    panel->Populate();
    view.SetParentWindow(&host);
    view.Attach();
    screen.Update();

    CMyBmpCtrl3Tinted* tinted = find_tinted(*panel);
    ASSERT_NE(tinted, nullptr);
    ASSERT_NE(tinted->GetImage(), nullptr);
    EXPECT_EQ(tinted->GetImage()->Kind(), CSkinBitmap::kMask);
    for (const auto& box : platform::recorded_message_boxes())
        ADD_FAILURE() << "message: " << platform::utf16_to_utf8(box.text);

    view.Detach();
    view.DeleteOwnedChildren();
    skins.ClearForTests();
}

}  // namespace
