/*
 * Connects a measured value to a read-only picture on the panel. The framework asks
 * GetModuleFeature for the variable behind a pin, and changes to that variable come back through
 * OnVariableChanged, which tells the value's watchers. The picture takes another path: it is bound
 * straight to the module's patch parameter by the two free helpers, which other panel classes use
 * too.
 */
#include "panel/Ctl_LED.h"

#include "document/values/GuiPatchAutomator.h"
#include "panel/CMyBmpCtrl3.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter.h"
#include "params/PatchParameter_base.h"
#include "platform/archive/CArchive.h"
#include "registry/InterfaceObject.h"

TL_IMPLEMENT_SERIAL(Ctl_LED, CControl, 1, false)
TL_IMPLEMENT_SERIAL(Ctl_PeakMeter, CControl, 1, false)

void Ctl_LED::Init() {
    SetDatatype(kDatatypeReal);
    SetPatchCount(1);
}

void Ctl_LED::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    if (pin_id == kValuePin) binding->SetVariable(&value_);
}

void Ctl_LED::OnVariableChanged(generic_variable* variable) {
    // Only the shown value alerts the watchers; the base class still hears of each variable, this
    // one included.
    if (variable == &value_) NotifyValueChanged(true);
    CControl::OnVariableChanged(variable);
}

double Ctl_LED::GetRealValue(int32_t) {
    return value_.GetValue();
}

void BindPinToModuleParameter(CUG& module, int32_t field, IGuiPin& pin) {
    CPatchManager* manager = module.GetPatchManager();
    if (manager == nullptr) return;
    PatchParameter_base* parameter = manager->FindParameter(&module, 0);
    if (parameter == nullptr) return;
    manager->GetGuiPatchAutomator().BindPin(parameter->GetHandle(), field, &pin, false);
}

void SetModuleParameterRange(CUG& module, float lo, float hi) {
    CPatchManager* manager = module.GetPatchManager();
    if (manager == nullptr) return;
    // The cast gives null both for a missing parameter and for one that is not a float, so either
    // case leaves the range alone.
    if (auto* p = dynamic_cast<PatchParameterFloat*>(manager->FindParameter(&module, 0)))
        p->GetMetaData().SetRange(lo, hi);
}

void Ctl_LED::CreatePanelWidgets(CVisualOb* parent, int) {
    auto* lamp = new CMyBmpCtrl3(ImageName());
    BindPinToModuleParameter(*this, FT_NORMALIZED, lamp->PositionPin());
    parent->AddOwnedChild(lamp);
    lamp->SetFlag(CMyBmpCtrl3::kReadOnly, true);
}
