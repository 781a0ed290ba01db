#include "modulepanels/HostedVstProgramStrip.h"

#include <algorithm>
#include <string>

#include "document/Ctl_VST_Plugin.h"
#include "document/VstHostParameter.h"
#include "modulepanels/tty_font_scope.h"
#include "panel/fit_readout_text.h"
#include "platform/Text.h"
#include "platform/gfx/Canvas.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"
#include "registry/InterfaceObject.h"

namespace {

constexpr platform::gfx::COLORREF kLoadError = platform::gfx::RGB(255, 40, 0);
// The program list's mark after the program, and the room kept free after a text.
constexpr const char16_t* kListMark = u" \u25BE";
constexpr int kGap = 4;

std::u16string number(int32_t n) {
    return platform::utf8_to_utf16(std::to_string(n));
}

}  // namespace

HostedVstProgramStrip::HostedVstProgramStrip(Ctl_VST_Plugin* module) : hasOwnerDrawn(module, true), module_(module) {}

std::u16string HostedVstProgramStrip::NameText() const {
    if (!module_->IsPluginLoaded()) return u"LOAD ERROR";
    const std::u16string name = module_->Plugin().GetEffectName();
    return name.empty() ? module_->GetTitle() : name;
}

std::u16string HostedVstProgramStrip::ProgramName(int32_t program, int32_t current) const {
    // The name the module keeps for the program (the project's, where it gives one), as its
    // list and the host show it; the plug-in's own only where the module keeps none.
    std::u16string name = module_->GetProgramName(program);
    if (name.empty() && program == current) name = module_->GetCurrentProgramName();
    return name;
}

std::u16string HostedVstProgramStrip::ProgramText() const {
    if (!module_->IsPluginLoaded() || module_->GetProgramCount() <= 0) return {};
    const int32_t current = module_->GetCurrentProgram();
    return number(current + 1) + u" - " + ProgramName(current, current) + kListMark;
}

std::u16string HostedVstProgramStrip::NameTextIn(int room, const text_width& width_of) const {
    return fit_with_ellipsis(NameText(), room, width_of);
}

std::u16string HostedVstProgramStrip::ProgramTextIn(int room, const text_width& width_of) const {
    if (!module_->IsPluginLoaded() || module_->GetProgramCount() <= 0) return {};
    const int32_t current = module_->GetCurrentProgram();
    const std::u16string lead = number(current + 1) + u" - ";
    const int name_room = room - width_of(lead) - width_of(kListMark);
    return lead + fit_with_ellipsis(ProgramName(current, current), name_room, width_of) + kListMark;
}

int HostedVstProgramStrip::ProgramX(int width) {
    // The name's column: room for about 24 characters of the tty font, and in a narrower strip
    // half of it, so that the program's name shows beside the plug-in's (each ending in "…").
    return std::min(150, width / 2);
}

std::vector<HostedVstProgramStrip::entry> HostedVstProgramStrip::MenuEntries() const {
    std::vector<entry> entries;
    const int32_t count = module_->GetProgramCount();
    if (count <= 0) return entries;
    const int32_t current = module_->GetCurrentProgram();
    entries.reserve(static_cast<std::size_t>(count));
    for (int32_t p = 0; p < count; ++p)
        entries.push_back({kFirstProgramCommand + p, number(p + 1) + u" - " + ProgramName(p, current), p == current});
    return entries;
}

bool HostedVstProgramStrip::Choose(int id) {
    const int32_t program = id - kFirstProgramCommand;
    if (id < kFirstProgramCommand || program >= module_->GetProgramCount()) return false;
    // Through the host parameter, so that every client of the module hears of the change.
    IGuiHostParameter* parameter = nullptr;
    module_->GetParameter(VstHostParameter::kProgram, &parameter);
    if (parameter == nullptr) return false;
    parameter->SetValueRaw(FT_VALUE, 0, &program, sizeof program);
    return true;
}

void HostedVstProgramStrip::PaintDrawArea(CVisualOb* area, platform::gfx::Canvas& dc) {
    using namespace platform::gfx;
    tty_font_scope font(area, dc);
    const RECT r = area->GetRect();
    dc.FillSolidRect(RECT{0, 0, r.Width(), r.Height()}, RGB(32, 34, 40));
    const int y = std::max(0, (r.Height() - font.CharHeight()) / 2);
    const auto width_of = [&dc](std::u16string_view t) { return static_cast<int>(dc.GetTextExtent(t).cx); };
    dc.SetTextColor(module_->IsPluginLoaded() ? static_cast<COLORREF>(font.Info().colour) : kLoadError);
    if (!module_->IsPluginLoaded()) {
        dc.TextOut(4, y, NameText());
        return;
    }
    // Texts that do not fit end in an ellipsis, never cut mid-letter at the strip's edge.
    const int program_x = ProgramX(r.Width());
    dc.TextOut(4, y, NameTextIn(program_x - 4 - kGap, width_of));
    dc.SetTextColor(static_cast<COLORREF>(font.Info().colour));
    dc.TextOut(program_x, y, ProgramTextIn(r.Width() - program_x - kGap, width_of));
}

void HostedVstProgramStrip::OnDrawAreaLButtonUp(CVisualOb* area, std::uint32_t, int x, int) {
    auto* window = dynamic_cast<platform::window::Window*>(area);
    if (x < ProgramX(area->GetRect().Width()) || !module_->IsPluginLoaded() || module_->GetProgramCount() <= 0) {
        // The module's menu, once the click has let the mouse go.
        if (window != nullptr && window->Exists()) window->PostCommand(kModuleMenu);
        return;
    }
    OpenList(area);
}

void HostedVstProgramStrip::OnDrawAreaCommand(CVisualOb* area, int id) {
    if (id == kModuleMenu)
        OpenModuleMenu(area);
    else
        Choose(id);
}

void HostedVstProgramStrip::OpenModuleMenu(CVisualOb* area) {
    auto* window = dynamic_cast<platform::window::Window*>(area);
    if (window == nullptr || window->GetScreen() == nullptr) return;
    // Where a right click at the strip's left end would open it.
    const POINT at = area->ToScreen(4, area->GetRect().Height());
    window->OnContextMenu(at.x, at.y);
}

void HostedVstProgramStrip::OpenList(CVisualOb* area) {
    auto* window = dynamic_cast<platform::window::Window*>(area);
    if (window == nullptr || window->GetScreen() == nullptr) return;
    platform::window::PopupMenu menu;
    for (const entry& e : MenuEntries()) menu.AppendItem(e.id, e.text, e.checked);
    if (menu.Count() == 0) return;
    const POINT at = area->ToScreen(ProgramX(area->GetRect().Width()), area->GetRect().Height());
    window->GetScreen()->TrackPopupMenu(menu, at.x, at.y, *window);
}
