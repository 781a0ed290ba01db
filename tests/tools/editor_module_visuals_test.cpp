// Module panels in the editor's view, headless: a project with a "Step Sequencer" opens with
// the sequencer's grab frame at its panel rectangle (grown by the 8-pixel margin) holding the
// sequencer's panel group at exactly that rectangle, which the layout leaves stored as it
// was; modules that do not show on the panel get no visual; closing and reopening builds the
// same tree again.

#include <gtest/gtest.h>

#include <vector>

#include "document/CContainer.h"
#include "document/CUG.h"
#include "modulepanels/CPattSeq.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/control_frame_grab.h"
#include "panel/ctl_step_seq.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"
#include "registry/Module_Info.h"
#include "shell/ContainerProjectModel.h"
#include "shell/ModulePanelVisuals.h"
#include "tools/loaded_project.h"

namespace {

const char kJson[] = R"json({
  "settings": { "panel": { "width": 500, "height": 400 } },
  "main": { "name": "Seq", "outputs": ["Left"],
    "modules": [ { "id": "steps", "type": "Step Sequencer" },
                 { "id": "level", "type": "Level Adj" } ],
    "lines": [ { "from": "level:Output", "to": "io:Left" } ] } })json";

std::vector<CVisualOb*> children_of(CVisualOb& v) {
    std::vector<CVisualOb*> out;
    std::unique_ptr<it_visual_ob> it(v.NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) out.push_back(it->Current());
    return out;
}

TEST(EditorModuleVisuals, PanelModulesGetTheirFrameAndWidgets) {
    RegisterModulePanelVisuals();
    tl_test::LoadedProject project(kJson);
    ASSERT_NE(project.model, nullptr);
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    CStepSeq2* steps = nullptr;
    int panel_modules = 0;
    for (CUG* m : main->ChildModules()) {
        if (auto* s = dynamic_cast<CStepSeq2*>(m)) steps = s;
        if (m->GetModuleFlags() & module_flags::panelView) ++panel_modules;
    }
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(panel_modules, 1);  // "Level Adj" has no panel visual
    // The project tool stores no panel positions: the sequencer is placed here.
    const DocRect stored{40, 32, 240, 132};
    steps->SetViewRect(kViewKindPanel, stored);
    const RECT panel_rect{stored.left, stored.top, stored.right, stored.bottom};
    ASSERT_FALSE(panel_rect.IsEmpty());

    platform::window::HeadlessScreen screen;
    platform::window::Window host;
    host.CreateTopLevel(screen, RECT{0, 0, 640, 480}, platform::window::WS_VISIBLE);
    CTessaLoomViewVST view;
    view.SetOwner(main);
    view.SetRect(RECT{0, 0, 500, 400});
    for (int round = 0; round < 2; ++round) {  // open, close, open again, as the editor does
        SCOPED_TRACE(round);
        auto* panel = new CMyView(main);
        view.AddOwnedChild(panel);
        panel->Populate();
        view.SetParentWindow(&host);
        view.Attach();
        screen.Update();

        std::vector<CVisualOb*> visuals = children_of(*panel);
        ASSERT_EQ(visuals.size(), 1u);
        auto* frame = dynamic_cast<control_frame_grab*>(visuals[0]);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetOwner(), steps);
        const int m = control_frame_grab::kMargin;
        EXPECT_EQ(frame->GetRect(), (RECT{panel_rect.left - m, panel_rect.top - m, panel_rect.right + m, panel_rect.bottom + m}));
        auto* group = dynamic_cast<ctl_step_seq*>(frame->GetChild());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetOwner(), steps);
        EXPECT_FALSE(group->DrumMode());
        EXPECT_EQ(group->GetRect(), (RECT{m, m, m + panel_rect.Width(), m + panel_rect.Height()}));
        // Placing the group stores its place in the panel: the sequencer's rectangle is kept.
        DocRect after;
        steps->GetViewRect(after, kViewKindPanel);
        EXPECT_EQ(after, stored);
        // The frame's margin is never hit; the point falls through to the panel.
        bool hit_flag = false;
        EXPECT_EQ(panel->HitTest(panel_rect.left - 4, panel_rect.top - 4, hit_flag), panel);

        view.Detach();
        view.DeleteOwnedChildren();
        EXPECT_EQ(view.GetChild(), nullptr);
    }
}

}  // namespace
