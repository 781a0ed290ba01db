#include "shell/ModulePanelVisuals.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <mutex>
#include <vector>

#include "document/CContainer.h"
#include "document/CControl.h"
#include "document/CUG.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/IPlug.h"
#include "document/VstParameterIterator.h"
#include "document/values/GuiPin.h"
#include "document/values/generic_feature.h"
#include "document/values/HasGuiPins.h"
#include "document/values/GuiPatchAutomator.h"
#include "modulepanels/CPatchSelDecorator.h"
#include "modulepanels/CPattSeq.h"
#include "modulepanels/HostedVstProgramStrip.h"
#include "modulepanels/PatchAutomationDecorator_ui.h"
#include "modulepanels/GuiPinBinding.h"
#include "modulepanels/Ctl_Soundfont_base.h"
#include "modulepanels/self_drawing_panel.h"
#include "panel/CControlClient.h"
#include "modulepanels/CPlugin.h"
#include "modules/plugins/Module_Info3.h"
#include "panel/ui_plugin3.h"
#include "panel/CMyView.h"
#include "panel/CGroup.h"
#include "panel/CMyTextLabel.h"
#include "panel/CPanelBoxWnd.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/CUGWndTitle.h"
#include "panel/control_frame_grab.h"
#include "panel/control_group.h"
#include "panel/ctl_step_seq.h"
#include "panel/vst_plugin_load_error.h"
#include "modulepanels/HostedVstPanelGroup.h"
#include "platform/MessageBox.h"
#include "panel/sdk2_draw_area.h"
#include "registry/Module_Info.h"
#include "shell/DataFolders.h"

namespace {

// The root of the view tree a panel view sits in, when it is a view (the editor's).
CTessaLoomViewBase* root_view(CVisualOb& view) {
    CVisualOb* v = &view;
    while (v->GetParent() != nullptr) v = v->GetParent();
    return dynamic_cast<CTessaLoomViewBase*>(v);
}

// The hosted plug-in's column: tooltips from its parent, transparent to the mouse, owned.
constexpr std::uint32_t kHostedVstGroupFlags = 0x81180;

// Binds the program selector's host-connected pins to the hosted plug-in's host parameters by
// name (10000 "Program" ... 10004 "PatchCommands"), on the field their special text names.
void bind_program_selector(CPatchSelDecorator& selector, GuiPatchAutomator& automator) {
    static constexpr const char16_t* kHostParameterNames[] = {u"Program", u"ProgramName", u"ProgramNamesList",
                                                              u"MidiChannelIn", u"PatchCommands"};
    sdk2_plug_record record{};
    for (int32_t i = 0; CPatchSelDecorator::PinInfo(i, record); ++i) {
        if ((record.flags & 0x200000) == 0 || record.name == nullptr) continue;
        int32_t handle = -1;
        for (int32_t k = 0; k < 5; ++k)
            if (std::u16string_view(record.name) == kHostParameterNames[k]) handle = 10000 + k;
        if (handle < 0) continue;
        const std::u16string_view special = record.special_text != nullptr ? record.special_text : u"";
        const int32_t field = special == u"{FT_ENUM_LIST}" ? FT_ENUM_LIST : special == u"{FT_SHORT_NAME}" ? FT_SHORT_NAME : FT_VALUE;
        automator.BindPin(handle, field, selector.GetPin(i), false);
    }
}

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
        // Modules that draw their own piece of the panel: in a frame, below their title (two
        // envelopes are told apart by it), as every other module's widgets.
        b.push_back([](CUG& module, CVisualOb& parent) {
            auto* drawn = dynamic_cast<self_drawing_panel*>(&module);
            if (drawn == nullptr) return false;
            auto* frame = dynamic_cast<control_frame_grab*>(&parent);
            CVisualOb* group = frame != nullptr ? AddModuleTitleGroup(module, *frame, kViewKindPanel) : nullptr;
            drawn->CreatePanelWidgets(group != nullptr ? group : &parent);
            // A panel that keeps its size (flags set on the group it was given) makes the
            // frame keep it.
            if (group != nullptr) frame->SetFlag(group->Flags() & (VF_KEEP_WIDTH | VF_KEEP_HEIGHT), true);
            return true;
        });
        b.push_back(&BuildHostedVstPanel);
        // SDK2 module plug-ins: the drawing area their GUI side paints.
        b.push_back([](CUG& module, CVisualOb& parent) {
            auto* plugin = dynamic_cast<CPlugin2*>(&module);
            return plugin != nullptr && sdk2_draw_area::Create(plugin, parent) != nullptr;
        });
        // SDK3 module plug-ins: the panel object their type makes, its GUI pins joined to the
        // module's GUI plugs.
        b.push_back([](CUG& module, CVisualOb& parent) {
            if (dynamic_cast<CUG2*>(&module) == nullptr || dynamic_cast<Module_Info3*>(module.GetModuleType()) == nullptr)
                return false;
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
    // In the frame whose automator joins the plug-in's parameters: a column carrying the
    // module's menu, the program selector bound to the host parameters, and the scrolling
    // window that follows the content's size, holding the plug-in's editor or the table of
    // its parameters.
    auto* frame = new PatchAutomationDecorator_ui(vst, vst);
    parent.AddOwnedChild(frame);
    auto* group = new HostedVstPanelGroup(vst);
    group->SetFlag(kHostedVstGroupFlags, true);
    frame->AddOwnedChild(group);
    auto* selector = new CPatchSelDecorator(vst);
    group->SetHeader(selector);
    bind_program_selector(*selector, frame->Automator());
    group->SetStrip(std::make_unique<HostedVstProgramStrip>(vst));
    group->Populate();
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
    // A sub-container whose controls show on this panel: a frame at its panel rectangle
    // holding a group of its modules' visuals.
    if (CContainer* sub = module->AsContainer()) {
        if (!sub->GetControlsOnParent()) return;
        DocRect r;
        sub->GetViewRect(r, kViewKindPanel);
        auto* frame = new control_frame_grab(sub, RECT{r.left, r.top, r.right, r.bottom});
        view.AddOwnedChild(frame);
        const DocPoint at = sub->GetGroupPosition();
        auto* group = new control_group_auto_size(sub, POINT{at.x, at.y});
        group->SetFlag(VF_CENTRE_IN_COLUMN, true);
        frame->AddOwnedChild(group);
        group->ControlsOnParentIn().SetDefaultFromText(u"1");
        group->Populate();
        frame->SetSelected(sub->IsSelected());
        return;
    }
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
    // Widget builders (the pattern sequencers' group) fill the frame itself; every other
    // module gets its title group first and makes its widgets in it.
    bool built = false;
    for (const ModulePanelWidgetBuilder& build : builders())
        if ((built = build(*module, *parent))) break;
    CVisualOb* group = nullptr;
    if (!built) {
        if (frame != nullptr) group = AddModuleTitleGroup(*module, *frame, kViewKindPanel);
        if (group != nullptr) parent = group;
        module->CreatePanelWidgets(parent, 0);
    }
    // Types registered with a GUI factory make their own panel object.
    Module_Info* type = module->GetModuleType();
    if (!built && type != nullptr && type->GetGuiFactory() != nullptr) {
        if (CVisualOb* object = type->CreateGuiObject()) {
            object->SetOwner(module);
            if (auto* box = dynamic_cast<CPanelBoxWnd*>(object))
                if (IPlug* text = module->FindPlugByName(u"Text")) box->Text().SetDefaultFromText(text->GetValueText());
            // Visuals with GUI pins (the image modules, the entries, menus, dialogs and the
            // patch automator's panel) follow and write the values their plugs' lines carry.
            // Pins are bound before the visual is in the view, so values met while binding
            // start nothing that needs a view (a program copy dialog); the pins that follow
            // the container's host controls bind through the view's automator afterwards.
            auto* pins = dynamic_cast<HasGuiPins*>(object);
            if (pins != nullptr) BindPanelObjectPins(*module, *pins, view);
            if (pins != nullptr)
                if (CTessaLoomViewBase* root = root_view(view)) root->GuiObjects()[module->GetHandle()] = pins;
            parent->AddOwnedChild(object);
            if (pins != nullptr) BindHostControlPins(*module, *pins, *object);
            // A frame around an object that keeps its stored size keeps it too.
            if (frame != nullptr)
                frame->SetFlag(object->Flags() & (VF_KEEP_WIDTH | VF_KEEP_HEIGHT), true);
        }
    }
    // A panel class that keeps its stored size (flags set on the group it was given) makes
    // the frame keep it.
    if (frame != nullptr && group != nullptr) frame->SetFlag(group->Flags() & (VF_KEEP_WIDTH | VF_KEEP_HEIGHT), true);
    if (frame != nullptr) frame->SetSelected(module->IsSelected());
    // A module plug-in's panel that was never placed goes below what the panel holds so far,
    // so that several of them do not cover each other.
    DocRect stored;
    module->GetViewRect(stored, kViewKindPanel);
    const bool plugin_panel = dynamic_cast<CPlugin2*>(module) != nullptr ||
                              dynamic_cast<Module_Info3*>(module->GetModuleType()) != nullptr;
    if (frame != nullptr && plugin_panel && stored.right <= stored.left && stored.bottom <= stored.top) {
        int top = 0;
        std::unique_ptr<it_visual_ob> it(view.NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            if (it->Current() != frame) top = std::max(top, static_cast<int>(it->Current()->GetRect().bottom));
        const SIZE size = frame->CalcLayout(20000, 20000);
        frame->SetRect(RECT{0, top, size.cx, top + size.cy});
    }
}

CVisualOb* AddModuleTitleGroup(CUG& module, CVisualOb& frame, int view_kind) {
    bool make_group = true;
    bool shown = true;
    if (view_kind == kViewKindPanel) {
        IPlug* plug = module.FindPlugByName(u"Show Title On Panel");
        make_group = plug != nullptr || module.ShowTitleOnPanel();
        shown = plug != nullptr ? plug->GetValueText() == u"1" : make_group;
    }
    if (!make_group) return nullptr;
    auto* group = new CGroupStack();
    group->SetGaps(0, 0);
    group->SetFlag(VF_OWNED | VF_MOUSE_TRANSPARENT | VF_PARENT_TOOLTIP, true);
    frame.AddOwnedChild(group);
    CMyTextLabel* title = nullptr;
    if (view_kind != kViewKindPanel || shown) {
        auto* t = new CUGWndTitle(&module);
        t->SetSkipDspMark(module.GetSkipDspFlag());
        t->SetText(module.GetTitle());
        t->SetFontCategory(view_kind == kViewKindPanel ? u"control_label" : u"module_title");
        static_cast<Notifier&>(static_cast<CDocOb&>(module)).AddClient(t);
        title = t;
    } else {
        title = new CMyTextLabel(u"   ", RECT{}, false);
    }
    if (view_kind == kViewKindPanel) {
        title->SetTransparent(true);
        title->SetCentred(true);
        title->SetFlag(VF_MOUSE_TRANSPARENT, true);
    }
    group->AddOwnedChild(title);
    return group;
}

void RegisterModulePanelVisuals() {
    // Every editor asks for this, on whatever thread the host makes it: set up once, so an
    // editor being built on one thread never sees the factory replaced under it by another.
    static std::once_flag once;
    std::call_once(once, [] {
        CMyView_base::SetVisualFactory(&BuildModulePanelVisuals);
    });
}
