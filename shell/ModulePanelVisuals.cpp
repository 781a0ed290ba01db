#include "shell/ModulePanelVisuals.h"

#include <vector>

#include "document/CContainer.h"
#include "document/CUG.h"
#include "document/values/HasGuiPins.h"
#include "modulepanels/CPattSeq.h"
#include "modulepanels/GuiPinBinding.h"
#include "panel/CMyView.h"
#include "panel/control_frame_grab.h"
#include "panel/ctl_step_seq.h"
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
        // GUI modules whose type makes a visual of its own ("Image2" and its relatives, and the
        // other panel objects registered by callbacks): the visual joins the view with its pins
        // bound to the module's GUI lines. Pins are bound before the visual is in the view, so
        // values met while binding start nothing that needs a view (a program copy dialog).
        b.push_back([](CUG& module, CVisualOb& parent) {
            Module_Info* type = module.GetModuleType();
            if (type == nullptr || type->GetGuiFactory() == nullptr) return false;
            CVisualOb* visual = type->CreateGuiObject();
            if (visual == nullptr) return false;
            visual->SetOwner(&module);
            CVisualOb* root = &parent;
            while (root->GetParent() != nullptr) root = root->GetParent();
            auto* pins = dynamic_cast<HasGuiPins*>(visual);
            if (pins != nullptr) BindPanelObjectPins(module, *pins, *root);
            parent.AddOwnedChild(visual);
            if (pins != nullptr) BindHostControlPins(module, *pins, *visual);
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
    if ((flags & module_flags::panelView) == 0) return;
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
}

void RegisterModulePanelVisuals() { CMyView_base::SetVisualFactory(&BuildModulePanelVisuals); }
