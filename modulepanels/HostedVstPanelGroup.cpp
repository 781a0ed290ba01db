#include "modulepanels/HostedVstPanelGroup.h"

#include <algorithm>

#include "document/CUG_with_patches.h"
#include "document/Ctl_VST_Plugin.h"
#include "document/VstParameterIterator.h"
#include "document/values/GuiPatchAutomator.h"
#include "modulepanels/ControlClient_automation2.h"
#include "panel/CControlClient.h"
#include "panel/IContextMenuBuilder.h"
#include "panel/ScrollDecorator.h"
#include "platform/PluginFolders.h"
#include "platform/window/FileDialogProvider.h"
#include "platform/window/GuiThreadQueue.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"

using namespace platform::window;

namespace {

bool is_file_command(int id) {
    return id == CUG_with_patches::kMenuLoadBank || id == CUG_with_patches::kMenuSaveBank ||
           id == CUG_with_patches::kMenuLoadProgram || id == CUG_with_patches::kMenuSaveProgram;
}

}  // namespace

HostedVstPanelGroup::HostedVstPanelGroup(Ctl_VST_Plugin* module)
    : module_(module), self_(std::make_shared<HostedVstPanelGroup*>(this)) {
    SetOwner(module);
}

HostedVstPanelGroup::~HostedVstPanelGroup() {
    *self_ = nullptr;
    // The strip's areas go while the strip they call lives.
    DeleteOwnedChildren();
}

void HostedVstPanelGroup::SetHeader(CVisualOb* header) {
    // A child outside the column's rows: it draws nothing and takes no room, so the content
    // stays at the column's top.
    header_ = header;
    header->SetFlag(VF_OWNED, true);
    CVisualOb::AddChild(header);
}

void HostedVstPanelGroup::Populate() {
    if (module_ == nullptr) return;
    if (strip_ != nullptr) strip_->CreateDrawArea(this);
    auto* scroller = new ScrollDecorator(3);
    scroller_ = scroller;
    AddOwnedChild(scroller);
    shows_table_ = !module_->Plugin().HasEditor() || module_->PanelShowsTable();
    if (!shows_table_) {
        scroller->AddOwnedChild(new CControlClient_vst2(&module_->Plugin()));
        return;
    }
    std::vector<int32_t> handles;
    VstParameterIterator* it = module_->CreateParameterIterator();
    for (it->First(); !it->IsDone(); it->Next()) handles.push_back(it->Position());
    it->Release();
    scroller->AddOwnedChild(new ControlClient_automation2(new GuiPatchAutomator(module_), handles, true));
}

SIZE HostedVstPanelGroup::CalcLayout(int max_width, int max_height) {
    // The column keeps to the module's place on the panel (where the project gives one), so
    // the controls placed beside or below it stay free: the strip takes the place's width, and
    // the plug-in's editor or table scrolls in what the strip leaves of it.
    DocRect place;
    if (module_ != nullptr) module_->GetViewRect(place, view_kind::panel);
    const int width = place.right - place.left, height = place.bottom - place.top;
    if (scroller_ == nullptr || width <= 0 || height <= 0) return CGroupStack::CalcLayout(max_width, max_height);
    max_width = std::min(max_width, width);
    max_height = std::min(max_height, height);
    scroller_->SetLargestSize(SIZE{0, 0});
    const SIZE s = CGroupStack::CalcLayout(max_width, max_height);
    if (s.cx <= width && s.cy <= height) return s;
    // The scrolling window may take the place's width and what the rows above it leave of its
    // height (at least a pixel, since no size at all sets no limit); a bar that one side then
    // needs takes its room from the other.
    const SIZE own = scroller_->GetCachedSize();
    SIZE largest{width, std::max(1, height - (s.cy - own.cy))};
    scroller_->SetLargestSize(largest);
    const SIZE kept = CGroupStack::CalcLayout(max_width, max_height);
    if (kept.cx <= width && kept.cy <= height) return kept;
    // The column's own room beside the window (the gaps of its rows and columns) comes off too.
    if (kept.cx > width) largest.cx = std::max(1, largest.cx - (kept.cx - width));
    if (kept.cy > height) largest.cy = std::max(1, largest.cy - (kept.cy - height));
    scroller_->SetLargestSize(largest);
    return CGroupStack::CalcLayout(max_width, max_height);
}

void HostedVstPanelGroup::Repopulate() {
    const bool wanted = !module_->Plugin().HasEditor() || module_->PanelShowsTable();
    if (wanted == shows_table_) return;
    const bool attached = TestFlag(VF_ATTACHED);
    // The header stays (with its bindings); everything after it is built again.
    if (header_ != nullptr) RemoveChild(header_);
    DeleteOwnedChildren();
    scroller_ = nullptr;
    highest_row_ = -1;
    if (header_ != nullptr) CVisualOb::AddChild(header_);
    Populate();
    if (attached) {
        std::unique_ptr<it_visual_ob> it(NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next()) it->Current()->Attach();
    }
    const SIZE size = CalcLayout(20000, 20000);
    SetRect(RECT{rect_.left, rect_.top, rect_.left + size.cx, rect_.top + size.cy});
    if (CVisualOb* parent = GetParent()) parent->OnChildRectChanged(this);
    Invalidate(true);
}

void HostedVstPanelGroup::AddContextMenuItems(IContextMenuBuilder* builder, int x, int y) {
    if (module_ != nullptr && module_->IsPluginLoaded()) {
        builder->AddItem(this, Ctl_VST_Plugin::kMenuPanelEdit, u"Panel Edit...", 99,
                         IContextMenuBuilder::kPlain);
        builder->AddItem(this, CUG_with_patches::kMenuLoadBank, u"Load Bank", 100,
                         IContextMenuBuilder::kPlain);
        builder->AddItem(this, CUG_with_patches::kMenuSaveBank, u"Save Bank", 100,
                         IContextMenuBuilder::kPlain);
        builder->AddItem(this, CUG_with_patches::kMenuLoadProgram, u"Load Inst", 100,
                         IContextMenuBuilder::kPlain);
        builder->AddItem(this, CUG_with_patches::kMenuSaveProgram, u"Save Inst", 100,
                         IContextMenuBuilder::kPlain);
        builder->AddItem(this, Ctl_VST_Plugin::kMenuAutomation, u"Automation...", 100,
                         IContextMenuBuilder::kPlain);
    }
    CGroupStack::AddContextMenuItems(builder, x, y);
}

void HostedVstPanelGroup::OnContextMenuCommand(int id, int x, int y) {
    if (module_ != nullptr && is_file_command(id)) {
        AskForFile(id);
        return;
    }
    if (module_ != nullptr &&
        (id == Ctl_VST_Plugin::kMenuPanelEdit || id == Ctl_VST_Plugin::kMenuAutomation)) {
        module_->OnMenuCommand(GetViewKind(), id);
        Window* host = GetHostWnd();
        Screen* screen = host != nullptr ? host->GetScreen() : nullptr;
        if (screen == nullptr) return;
        std::weak_ptr<HostedVstPanelGroup*> self = self_;
        screen->GuiQueue()->Post([self] {
            std::shared_ptr<HostedVstPanelGroup*> alive = self.lock();
            if (alive != nullptr && *alive != nullptr) (*alive)->Repopulate();
        });
        return;
    }
    CGroupStack::OnContextMenuCommand(id, x, y);
}

void HostedVstPanelGroup::AskForFile(int command) {
    // One dialog at a time: a second choice while one is open is ignored.
    if (busy_ || !module_->IsPluginLoaded()) return;
    Window* host = GetHostWnd();
    Screen* screen = host != nullptr ? host->GetScreen() : nullptr;
    if (screen == nullptr) return;
    const bool preset =
        command == CUG_with_patches::kMenuLoadProgram || command == CUG_with_patches::kMenuSaveProgram;
    const bool save =
        command == CUG_with_patches::kMenuSaveBank || command == CUG_with_patches::kMenuSaveProgram;
    FileDialogRequest request;
    request.save = save;
    request.title = preset ? (save ? u"Save Inst" : u"Load Inst") : (save ? u"Save Bank" : u"Load Bank");
    request.description = preset ? u"VST program files" : u"VST bank files";
    request.patterns.push_back(preset ? u"*.fxp" : u"*.fxb");
    request.start_folder = GetPluginDataFolder();
    if (save) {
        std::u16string name = module_->GetTitle();
        if (preset) name += u" - " + module_->GetCurrentProgramName();
        request.file_name = name + (preset ? u".fxp" : u".fxb");
    }
    busy_ = true;
    std::weak_ptr<HostedVstPanelGroup*> self = self_;
    CurrentFileDialogProvider().Show(request, screen->GuiQueue(),
                                     [self, command](std::optional<std::u16string> chosen) {
                                         std::shared_ptr<HostedVstPanelGroup*> alive = self.lock();
                                         if (alive != nullptr && *alive != nullptr)
                                             (*alive)->FileChosen(command, chosen);
                                     });
}

void HostedVstPanelGroup::FileChosen(int command, const std::optional<std::u16string>& chosen) {
    busy_ = false;
    if (!chosen || chosen->empty() || !module_->IsPluginLoaded()) return;
    const bool preset =
        command == CUG_with_patches::kMenuLoadProgram || command == CUG_with_patches::kMenuSaveProgram;
    if (command == CUG_with_patches::kMenuSaveBank || command == CUG_with_patches::kMenuSaveProgram)
        module_->SavePatchFile(preset, *chosen);
    else
        module_->LoadPatchFile(preset, *chosen);
}
