#include "panel/PanelInput.h"

#include <vector>

#include "panel/CVisualOb.h"

namespace {

// Whether `v` is `top` or lies below it.
bool within(CVisualOb* v, CVisualOb* top) {
    for (; v != nullptr; v = v->GetParent())
        if (v == top) return true;
    return false;
}

// The visuals a state points at.
constexpr CVisualOb* PanelInput::* kPointers[] = {&PanelInput::focused, &PanelInput::key_sink, &PanelInput::captured,
                                                  &PanelInput::menu_target};

}  // namespace

void PanelInput::Forget(CVisualOb* v) {
    for (CVisualOb* PanelInput::* p : kPointers)
        if (this->*p == v) this->*p = nullptr;
    // A menu still waiting for its command must not call a visual that is gone.
    menu.ForgetClient(v);
}

std::unique_ptr<PanelInput> PanelInput::TakeSubtree(CVisualOb* top) {
    std::unique_ptr<PanelInput> taken;
    for (CVisualOb* PanelInput::* p : kPointers) {
        if (this->*p == nullptr || !within(this->*p, top)) continue;
        if (!taken) taken = std::make_unique<PanelInput>();
        taken.get()->*p = this->*p;
        this->*p = nullptr;
    }
    std::vector<CVisualOb*> clients;
    for (const ContextMenuBuilder::Entry& e : menu.Entries())
        if (e.client != nullptr && within(e.client, top)) clients.push_back(e.client);
    for (CVisualOb* c : clients) menu.ForgetClient(c);
    return taken;
}

void PanelInput::Adopt(const PanelInput& from) {
    for (CVisualOb* PanelInput::* p : kPointers)
        if (this->*p == nullptr) this->*p = from.*p;
}
