#include "shell/tl_vst_editor.h"

#include <algorithm>
#include <cstdint>

#include "document/CContainer.h"
#include "modulepanels/PatchAutomationDecorator_ui.h"
#include "panel/CMyView.h"
#include "params/CPatchManager.h"
#include "platform/window/HostWindow.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "shell/ModulePanelVisuals.h"
#include "shell/PluginInstanceList.h"
#include "shell/TlVst.h"

namespace {

int16_t to_i16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, 0, INT16_MAX));
}

CContainer* main_container(CTessaLoomDocBase* doc) {
    if (doc == nullptr) return nullptr;
    auto* main = dynamic_cast<ContainerMainContainer*>(doc->FindMainContainer());
    return main != nullptr ? main->Container() : nullptr;
}

// The document of the editor view a visual lives in, or null.
CTessaLoomDocBase* document_of(CVisualOb& v) {
    CVisualOb* root = &v;
    while (root->GetParent() != nullptr) root = root->GetParent();
    auto* view = dynamic_cast<tl_vst_editor_view*>(root);
    return view != nullptr ? view->document : nullptr;
}

void install_about_hooks() {
    static const bool installed = [] {
        CMyView::SetAboutHooks(
            [](CVisualOb& v) {
                CTessaLoomDocBase* doc = document_of(v);
                return doc != nullptr ? doc->AboutText() : std::u16string();
            },
            [](CVisualOb& v, platform::window::Window* parent) {
                if (CTessaLoomDocBase* doc = document_of(v)) doc->ShowAboutBoxAsync(parent);
            });
        return true;
    }();
    (void)installed;
}

}  // namespace

tl_vst_editor::tl_vst_editor(TlVst* effect) : AEffEditor(effect) {
    install_about_hooks();
    RegisterModulePanelVisuals();
    rect_.top = 0;
    rect_.left = 0;
    CTessaLoomDocBase* doc = effect->App().GetDocument();
    view_.document = doc;
    if (doc != nullptr) {
        // Sizes beyond 16 bits (or negative ones from a damaged project) are clamped.
        rect_.bottom = to_i16(doc->PanelHeight());
        rect_.right = to_i16(doc->PanelWidth());
    }
    view_.SetOwner(main_container(doc));
    view_.SetRect(RECT{0, 0, rect_.right, rect_.bottom});
}

tl_vst_editor::~tl_vst_editor() {
    if (open_) close();
    view_.Detach();
}

bool tl_vst_editor::getRect(ERect** rect) {
    *rect = &rect_;
    return true;
}

bool tl_vst_editor::open(void* parent) {
    PluginInstanceList::KillTimer();
    if (open_) close();
    system_window_ = parent;
    host_window_ = platform::window::OpenHostWindow(parent);
    view_.SetParentWindow(host_window_);
    // The main container's panel fills the view, inside the frame whose automator the panel's
    // widgets bind their patch parameters through.
    CContainer* container = main_container(view_.document);
    auto* panel = new CMyView(container);
    CPatchManager* manager = container != nullptr ? container->GetOwnPatchManager() : nullptr;
    if (manager != nullptr) {
        auto* frame = new PatchAutomationDecorator_ui(manager, container);
        frame->AddOwnedChild(panel);
        view_.AddOwnedChild(frame);
    } else {
        view_.AddOwnedChild(panel);
    }
    panel->Populate();
    view_.Attach();
    open_ = true;
    PluginInstanceList::SetTimer();
    return true;
}

void tl_vst_editor::close() {
    if (!open_) return;
    open_ = false;
    view_.Detach();
    view_.DeleteOwnedChildren();
    view_.SetParentWindow(nullptr);
    platform::window::CloseHostWindow(host_window_);
    host_window_ = nullptr;
    system_window_ = nullptr;
}

void tl_vst_editor::idle() { platform::window::IdleHostWindow(host_window_); }
