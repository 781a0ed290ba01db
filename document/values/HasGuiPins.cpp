/*
 * Keeps a map from index to pin, frees the owned pins at destruction, and routes a delegate's
 * update to the owner's virtual handler, which does nothing unless overridden.
 */
#include "document/values/HasGuiPins.h"

#include "document/values/GuiPin.h"
#include "document/values/GuiPinUpdateDelegate.h"

HasGuiPins::~HasGuiPins() {
    for (auto& [index, entry] : pins_) {
        // Cleared first: a pin's destruction can reach code that looks pins up again.
        IGuiPin* pin = entry.pin;
        entry.pin = nullptr;
        if (entry.owned) delete pin;
    }
    pins_.clear();
}

void HasGuiPins::OnGuiPinUpdate(int32_t, int32_t) {}

void HasGuiPins::RegisterPin(int32_t index, IGuiPin* pin, bool owned) {
    pins_.emplace(index, pin_entry{pin, owned});
}

IGuiPin* HasGuiPins::GetPin(int32_t index) const {
    auto it = pins_.find(index);
    // Null covers both an index without an entry and an entry the destructor has cleared.
    return it != pins_.end() ? it->second.pin : nullptr;
}

void GuiPinUpdateDelegate_C::OnUpdate(int32_t voice) {
    if (owner_ != nullptr) owner_->OnGuiPinUpdate(pin_index_, voice);
}
