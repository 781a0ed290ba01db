/*
 * Holds a pin's delegates and passes updates and disconnects to them in the order they were added.
 */
#include "document/values/GuiPin.h"

GuiPin::~GuiPin() {
    for (IGuiPinUpdateDelegate* delegate : delegates_) delegate->Release();
    delegates_.clear();
}

void GuiPin::Register(HasGuiPins* owner, int32_t index, IGuiPinUpdateDelegate* delegate) {
    if (owner != nullptr) owner->RegisterPin(index, this, false);
    if (delegate != nullptr) AddDelegate(delegate);
}

void GuiPin::AddDelegate(IGuiPinUpdateDelegate* delegate) {
    if (delegate != nullptr) delegates_.push_back(delegate);
}

void GuiPin::NotifyDelegates(int32_t voice) {
    // Walks by index and rereads the size each round, so a delegate appended during OnUpdate
    // cannot invalidate the loop and is told too.
    for (size_t i = 0; i < delegates_.size(); ++i) delegates_[i]->OnUpdate(voice);
}

void GuiPin::NotifyUpdate() {
    NotifyDelegates(0);
}

void GuiPin::NotifyDisconnect() {
    for (size_t i = 0; i < delegates_.size(); ++i) {
        if (delegates_[i]->OnDisconnect()) break;
    }
}
