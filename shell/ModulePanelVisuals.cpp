#include "shell/ModulePanelVisuals.h"

#include <vector>

#include "document/CContainer.h"
#include "document/CUG.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/VstParameterIterator.h"
#include "modulepanels/CPattSeq.h"
#include "panel/CControlClient.h"
#include "panel/CMyView.h"
#include "panel/ControlClient_automation2.h"
#include "panel/control_frame_grab.h"
#include "panel/vst_plugin_load_error.h"
#include "panel/ctl_step_seq.h"
#include "platform/MessageBox.h"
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
        b.push_back(&BuildHostedVstPanel);
        return b;
    }();
    return list;
}

}  // namespace

// A hosted VST plug-in: its own editor, or the table of its parameters when it has none.
bool BuildHostedVstPanel(CUG& module, CVisualOb& parent) {
    auto* vst = dynamic_cast<Ctl_VST_Plugin*>(&module);
    if (vst == nullptr) return false;
    if (!vst->IsPluginLoaded()) {
        parent.AddOwnedChild(new vst_plugin_load_error(vst));
        return true;
    }
    if (vst->Plugin().IsEditorOpen()) {
        platform::message_box(u"Can't open VST Panel twice", platform::MB_OK | platform::MB_ICONWARNING);
        return true;
    }
    if (vst->Plugin().HasEditor()) {
        parent.AddOwnedChild(new CControlClient_vst2(&vst->Plugin()));
        return true;
    }
    std::vector<int32_t> handles;
    VstParameterIterator* it = vst->CreateParameterIterator();
    for (it->First(); !it->IsDone(); it->Next()) handles.push_back(it->Position());
    it->Release();
    parent.AddOwnedChild(new ControlClient_automation2(vst, std::move(handles), true, true));
    return true;
}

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
