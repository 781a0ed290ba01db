#include "document/values/GuiPatchAutomator.h"

#include <cstdlib>

#include "document/values/ClassFactory.h"
#include "document/values/GuiPin.h"
#include "document/values/GuiPinUpdateDelegate.h"

namespace {
// Per-voice parameters carry one value per voice.
constexpr int32_t polyphonic_voice_count = 128;
}  // namespace

GuiPatchAutomator::GuiPatchAutomator(IGuiHost* host) : host_(host) {
    if (host_ != nullptr) host_->AddGuiClient(this);
}

GuiPatchAutomator::~GuiPatchAutomator() {
    if (host_ != nullptr) host_->RemoveGuiClient(this);
    // The pin map holds them as not owned; every pin made here is deleted here (also one
    // whose index had been taken by another registration).
    pins_.clear();
    entries_.clear();
    while (!own_pins_.empty()) {
        IGuiPin* pin = own_pins_.back();
        own_pins_.pop_back();
        delete pin;
    }
}

IGuiPin* GuiPatchAutomator::MakePin(int32_t handle, int32_t field, bool array) {
    if (host_ == nullptr) return nullptr;
    IGuiHostParameter* parameter = nullptr;
    host_->GetParameter(handle, &parameter);
    if (parameter == nullptr) return nullptr;

    int32_t datatype = -1;
    const ClassFactory* factory = nullptr;
    if (parameter->GetFieldType(field, &datatype) == 0) factory = GetClassFactory(datatype);
    if (factory == nullptr) {
        parameter->Release();
        return nullptr;
    }

    IGuiPin* pin = factory->Create(gui_pin_direction::output, array);
    own_pins_.push_back(pin);
    entries_[key(handle, field)] = entry{pin, false};

    bool polyphonic = false;
    parameter->IsPolyphonic(&polyphonic);
    const int32_t voices = polyphonic ? polyphonic_voice_count : 1;
    // A scalar pin ignores the voice: for a per-voice parameter it ends with the last one.
    for (int32_t voice = 0; voice < voices; ++voice) {
        void* block = nullptr;
        int32_t size = 0;
        parameter->GetValueRaw(field, voice, &block);
        parameter->GetSize(field, voice, &size);
        if (block != nullptr) pin->SetValueRaw(block, size, voice);
        std::free(block);
    }
    parameter->Release();

    IGuiPinUpdateDelegate* delegate = nullptr;
    if (array)
        delegate = new GuiPinUpdateDelegate_D<GuiPatchAutomator>(this, &GuiPatchAutomator::OnArrayPinUpdate,
                                                                 handle, field);
    else
        delegate = new GuiPinUpdateDelegate_B<GuiPatchAutomator>(this, &GuiPatchAutomator::OnPinUpdate,
                                                                 handle, field);
    pin->Register(this, GetPinCount(), delegate);
    return pin;
}

void GuiPatchAutomator::BindPin(int32_t handle, int32_t field, IGuiPin* pin, bool array) {
    auto* control = dynamic_cast<generic_control*>(pin);
    if (control == nullptr) return;
    BindControl(handle, field, pin->GetDatatype(), control, array);
}

void GuiPatchAutomator::BindControl(int32_t handle, int32_t field, int32_t, generic_control* control,
                                    bool array) {
    if (control == nullptr) return;
    IGuiPin* pin = nullptr;
    if (auto it = entries_.find(key(handle, field)); it != entries_.end())
        pin = it->second.pin;
    else
        pin = MakePin(handle, field, array);
    if (pin == nullptr) return;
    // The attach delivers the pin's current value to the control.
    control->Attach(dynamic_cast<generic_feature*>(pin));
}

int32_t GuiPatchAutomator::OnParameterChanged(int32_t handle, int32_t field, int32_t voice, const void* block,
                                              int32_t size) {
    auto it = entries_.find(key(handle, field));
    if (it == entries_.end() || it->second.busy) return 0;
    IGuiPin* pin = it->second.pin;
    it->second.busy = true;
    pin->SetValueRaw(block, size, voice);
    // Looked up again: nothing removes entries while the automator lives, but the map is
    // not touched through an iterator across calls out of this object.
    entries_[key(handle, field)].busy = false;
    return 0;
}

void GuiPatchAutomator::OnArrayPinUpdate(int32_t handle, int32_t field, int32_t voice) {
    auto it = entries_.find(key(handle, field));
    if (it == entries_.end() || it->second.busy || host_ == nullptr) return;
    void* block = nullptr;
    int32_t size = 0;
    it->second.pin->GetValueRaw(&block, &size, voice);
    IGuiHostParameter* parameter = nullptr;
    host_->GetParameter(handle, &parameter);
    if (parameter != nullptr) {
        parameter->SetValueRaw(field, voice, block, size);
        parameter->Release();
    }
    std::free(block);
}

void GuiPatchAutomator::OnPinUpdate(int32_t handle, int32_t field) {
    OnArrayPinUpdate(handle, field, 0);
}
