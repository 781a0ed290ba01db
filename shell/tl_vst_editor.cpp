#include "shell/tl_vst_editor.h"

#include "shell/EditorDialogs.h"

#include <algorithm>
#include <cstdint>

#include "document/CContainer.h"
#include "modulepanels/PatchAutomationDecorator_ui.h"
#include "panel/CMyView.h"
#include "panel/ScrollDecorator.h"
#include "params/CPatchManager.h"
#include "platform/MessageBox.h"
#include "platform/vst2/VstKeyCode.h"
#include "platform/window/HostWindow.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowTypes.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "shell/ModulePanelVisuals.h"
#include "shell/PluginInstanceList.h"
#include "shell/TlVst.h"
#include "shell/dlg_message_notice.h"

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

tl_vst_editor::tl_vst_editor(TlVst* effect) : AEffEditor(effect), effect_(effect) {
    install_about_hooks();
    editor_dialogs::InstallHooks();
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
    // Without a size of its own the editor takes the panel's (measured when the host first
    // asks, on its GUI thread).
    size_from_extent_ = rect_.right <= 0 || rect_.bottom <= 0;
    view_.SetOwner(main_container(doc));
    view_.SetRect(RECT{0, 0, rect_.right, rect_.bottom});
}

SIZE tl_vst_editor::build_panel() {
    // The panel sits in the frame whose automator its widgets bind their patch parameters
    // through (when the container has patch parameters).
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
    panel_ = panel;
    panel->Populate();
    panel->LaidOutExtent();
    return panel->ContentExtent();
}

void tl_vst_editor::size_from_panel() {
    if (!size_from_extent_ || open_) return;
    size_from_extent_ = false;
    const SIZE extent = build_panel();
    view_.DeleteOwnedChildren();
    panel_ = nullptr;
    // An empty panel gets the empty size; a small one at least the smallest editor.
    const bool empty = extent.cx <= 0 || extent.cy <= 0;
    rect_.right = to_i16(empty ? kEmptyPanelWidth : std::max<int>(extent.cx, kSmallestWidth));
    rect_.bottom = to_i16(empty ? kEmptyPanelHeight : std::max<int>(extent.cy, kSmallestHeight));
    view_.SetRect(RECT{0, 0, rect_.right, rect_.bottom});
}

tl_vst_editor::~tl_vst_editor() {
    if (open_) close();
    view_.Detach();
}

bool tl_vst_editor::getRect(ERect** rect) {
    size_from_panel();
    *rect = &rect_;
    return true;
}

bool tl_vst_editor::open(void* parent) {
    PluginInstanceList::KillTimer();
    if (open_) close();
    size_from_panel();
    system_window_ = parent;
    host_window_ = platform::window::OpenHostWindow(parent);
    view_.SetParentWindow(host_window_);
    // The main container's panel fills the view, in a scrolling window: a panel larger than the
    // editor scrolls, and so does one that grows once shown (a hosted plug-in's editor that
    // sizes itself after opening); the bars show only while the content does not fit.
    build_panel();
    {
        CVisualOb* panel = view_.GetChild();
        view_.RemoveChild(panel);
        auto* scroller = new ScrollDecorator(0);
        scroller->SetTabOrder(1);
        scroller->AddChild(panel);
        // The range is what the modules show, whatever the view (or the frame around it) measures.
        CMyView* shown = panel_;
        scroller->SetContentMeasure([shown] { return shown->ContentExtent(); });
        view_.AddOwnedChild(scroller);
        if (CContainer* container = main_container(view_.document)) {
            DocPoint at;
            container->GetScrollPosition(at, kViewKindPanel);
            scroller->SetScrollPosition(std::max(0, at.x), std::max(0, at.y));
        }
    }
    view_.Attach();
    editor_dialogs::RegisterEditor(view_.document, &view_);
    open_ = true;
    show_notices();
    PluginInstanceList::SetTimer();
    return true;
}

void tl_vst_editor::show_notices() {
    if (!open_) return;
    std::vector<std::u16string> texts = effect_->App().TakeNotices();
    if (texts.empty()) return;
    if (notice_ != nullptr && *notice_ != nullptr && !(*notice_)->IsClosed()) {
        (*notice_)->AddMessages(texts);
        return;
    }
    auto* notice = new dlg_message_notice(platform::message_box_caption());
    notice->AddMessages(texts);
    std::shared_ptr<dlg_message_notice*> alive = notice->Alive();
    // Without a window to show it in the messages stay on standard error alone.
    if (editor_dialogs::Show(view_.document, notice)) notice_ = std::move(alive);
}

void tl_vst_editor::close() {
    if (!open_) return;
    open_ = false;
    // Dialogs over the editor are cancelled before its windows go.
    editor_dialogs::UnregisterEditor(view_.document);
    notice_.reset();
    view_.Detach();
    view_.DeleteOwnedChildren();
    panel_ = nullptr;
    view_.SetParentWindow(nullptr);
    platform::window::CloseHostWindow(host_window_);
    host_window_ = nullptr;
    system_window_ = nullptr;
    effect_->EndHeldEdits(false, true);
    effect_->ReportStateEdits(false, true);
}

bool tl_vst_editor::MouseHeld() const {
    platform::window::Screen* screen = host_window_ != nullptr ? host_window_->GetScreen() : nullptr;
    return open_ && screen != nullptr && screen->GetCapture() != nullptr;
}

namespace {

// The window layer's virtual key and the character of a key a host names (VstKeyCode.h); the
// character the host gives counts for the keys it does not name.
struct window_key {
    std::uint32_t vk = 0;
    std::uint32_t ch = 0;
};

window_key window_key_of(std::int32_t character, std::int32_t key) {
    using namespace platform::window;
    switch (key) {
    case vst_key::kBack: return {VK_BACK, 8};
    case vst_key::kTab: return {VK_TAB, '\t'};
    case vst_key::kReturn:
    case vst_key::kEnter: return {VK_RETURN, '\r'};
    case vst_key::kEscape: return {VK_ESCAPE, 27};
    case vst_key::kSpace: return {VK_SPACE, ' '};
    case vst_key::kLeft: return {VK_LEFT, 0};
    case vst_key::kUp: return {VK_UP, 0};
    case vst_key::kRight: return {VK_RIGHT, 0};
    case vst_key::kDown: return {VK_DOWN, 0};
    case vst_key::kHome: return {VK_HOME, 0};
    case vst_key::kEnd: return {VK_END, 0};
    case vst_key::kPageUp: return {VK_PRIOR, 0};
    case vst_key::kNext:
    case vst_key::kPageDown: return {VK_NEXT, 0};
    case vst_key::kDelete: return {VK_DELETE, 0};
    case vst_key::kShift: return {VK_SHIFT, 0};
    case vst_key::kControl: return {VK_CONTROL, 0};
    case vst_key::kF1 + 3: return {VK_F4, 0};
    case vst_key::kMultiply: return {0, '*'};
    case vst_key::kAdd: return {0, '+'};
    case vst_key::kSubtract: return {0, '-'};
    case vst_key::kDecimal: return {0, '.'};
    case vst_key::kDivide: return {0, '/'};
    case vst_key::kEquals: return {0, '='};
    default: break;
    }
    if (key >= vst_key::kNumpad0 && key < vst_key::kNumpad0 + 10)
        return {0, static_cast<std::uint32_t>('0' + key - vst_key::kNumpad0)};
    if (key != vst_key::kNone || character <= 0 || character > 0x10FFFF) return {};
    // Letters and digits are keys of their own as well (the keyboard panels play them).
    const auto ch = static_cast<std::uint32_t>(character);
    if (ch >= 'a' && ch <= 'z') return {ch - 'a' + 'A', ch};
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return {ch, ch};
    return {0, ch};
}

}  // namespace

bool tl_vst_editor::keyDown(std::int32_t character, std::int32_t key, std::int32_t modifiers) {
    return host_key(true, character, key, modifiers);
}

bool tl_vst_editor::keyUp(std::int32_t character, std::int32_t key, std::int32_t modifiers) {
    return host_key(false, character, key, modifiers);
}

bool tl_vst_editor::host_key(bool down, std::int32_t character, std::int32_t key, std::int32_t modifiers) {
    platform::window::Screen* screen = host_window_ != nullptr ? host_window_->GetScreen() : nullptr;
    if (!open_ || screen == nullptr) return false;
    window_key k = window_key_of(character, key);
    // With Control held a key types nothing (it is a shortcut), as from the window system.
    if ((modifiers & vst_key::kModifierControl) != 0) k.ch = 0;
    // The modifiers held count for this key: select-all, copy, paste and Shift-selection work
    // in hosts that send no separate Shift and Control keys.
    std::uint32_t held = 0;
    if ((modifiers & vst_key::kModifierShift) != 0) held |= platform::window::MK_SHIFT;
    if ((modifiers & vst_key::kModifierControl) != 0) held |= platform::window::MK_CONTROL;
    if ((modifiers & vst_key::kModifierAlternate) != 0) held |= platform::window::MK_ALT;
    return screen->HostKeyEvent(down, k.vk, k.ch, held);
}

void tl_vst_editor::idle() {
    platform::window::IdleHostWindow(host_window_);
    show_notices();
    // Hosted plug-ins' editors are idled here, on the thread the host drives editors from.
    effect_->App().PumpHostThreadClients();
    // A drag's gestures end once its button is let go; the host hears of state edits once
    // they have stopped.
    const bool held = MouseHeld();
    effect_->EndHeldEdits(held);
    effect_->ReportStateEdits(held);
}
