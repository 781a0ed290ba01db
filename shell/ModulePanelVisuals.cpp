#include "shell/ModulePanelVisuals.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/CUG.h"
#include "modulepanels/CPattSeq.h"
#include "modulepanels/CPlugin.h"
#include "panel/ui_plugin3.h"
#include "panel/CMyView.h"
#include "panel/control_frame_grab.h"
#include "panel/ctl_step_seq.h"
#include "panel/sdk2_draw_area.h"
#include "registry/Module_Info.h"

namespace {

std::vector<ModulePanelWidgetBuilder>& builders() {
    static std::vector<ModulePanelWidgetBuilder> list = [] {
        std::vector<ModulePanelWidgetBuilder> b;
        // Pattern sequencers: an empty group that holds the sequencer's panel rectangle.
        b.push_back([](CUG& module, CVisualOb& parent) {
            auto* seq = dynamic_cast<CPattSeq*>(&module);
            if (seq == nullptr) return false;
            parent.AddOwnedChild(new ctl_step_seq(seq, dynamic_cast<CDrumSeq*>(seq) != nullptr));
            return true;
        });
        // SDK2 module plug-ins: the drawing area their GUI side paints.
        b.push_back([](CUG& module, CVisualOb& parent) {
            auto* plugin = dynamic_cast<CPlugin2*>(&module);
            return plugin != nullptr && sdk2_draw_area::Create(plugin, parent) != nullptr;
        });
        // SDK3 module plug-ins: the panel object their type makes, its GUI pins joined to the
        // module's GUI plugs.
        b.push_back([](CUG& module, CVisualOb& parent) {
            if (dynamic_cast<CUG2*>(&module) == nullptr || module.GetModuleType() == nullptr) return false;
            CVisualOb* visual = module.GetModuleType()->CreateGuiObject();
            if (visual == nullptr) return false;
            visual->SetOwner(&module);
            if (auto* host = dynamic_cast<sdk3_gui_host*>(visual)) host->BindModulePins(&module);
            visual->SetFlag(VF_OWNED, true);
            parent.AddOwnedChild(visual);
            return true;
        });
        return b;
    }();
    return list;
}

}  // namespace

void AddModulePanelWidgetBuilder(ModulePanelWidgetBuilder builder) { builders().push_back(std::move(builder)); }

void BuildModulePanelVisuals(CMyView_base& view, int object_handle) {
    // Only the control panel's visuals are made here.
    if (view.GetViewKind() != kViewKindPanel) return;
    CContainer* container = view.GetContainer();
    if (container == nullptr) return;
    CUG* module = nullptr;
    for (CUG* m : container->ChildModules())
        if (m->GetHandle() == object_handle) module = m;
    if (module == nullptr) return;
    const auto flags = static_cast<uint32_t>(module->GetModuleFlags());
    // An SDK2 module plug-in shows on the panel exactly when its GUI side gave an area size.
    if (auto* plugin = dynamic_cast<CPlugin2*>(module)) {
        if (!plugin->ShowsDrawArea(kViewKindPanel)) return;
    } else if ((flags & module_flags::panelView) == 0) {
        return;
    }
    CVisualOb* parent = &view;
    control_frame_grab* frame = nullptr;
    if ((flags & (module_flags::noPanelFrame | module_flags::noPanelFrame2)) == 0) {
        DocRect r;
        module->GetViewRect(r, kViewKindPanel);
        frame = new control_frame_grab(module, RECT{r.left, r.top, r.right, r.bottom});
        view.AddOwnedChild(frame);
        parent = frame;
    }
    for (const ModulePanelWidgetBuilder& build : builders())
        if (build(*module, *parent)) break;
    if (frame != nullptr) frame->SetSelected(module->IsSelected());
    // A module plug-in's panel that was never placed goes below what the panel holds so far,
    // so that several of them do not cover each other.
    DocRect stored;
    module->GetViewRect(stored, kViewKindPanel);
    const bool plugin_panel = dynamic_cast<CPlugin2*>(module) != nullptr || dynamic_cast<CUG2*>(module) != nullptr;
    if (frame != nullptr && plugin_panel && stored.right <= stored.left && stored.bottom <= stored.top) {
        int top = 0;
        std::unique_ptr<it_visual_ob> it(view.NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            if (it->Current() != frame) top = std::max(top, static_cast<int>(it->Current()->GetRect().bottom));
        const SIZE size = frame->CalcLayout(20000, 20000);
        frame->SetRect(RECT{0, top, size.cx, top + size.cy});
    }
}

void RegisterModulePanelVisuals() { CMyView_base::SetVisualFactory(&BuildModulePanelVisuals); }
