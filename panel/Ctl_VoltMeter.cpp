/*
 * Shows a measured voltage as text on a label. The label watches this object as a parameter, and
 * OnVariableChanged raises the notice when the variable behind pin 6 changes.
 */
#include "panel/Ctl_VoltMeter.h"

#include "panel/CMyTextLabel.h"
#include "panel/Ctl_LED.h"
#include "platform/archive/CArchive.h"

TL_IMPLEMENT_SERIAL(Ctl_VoltMeter, CControl, 1, false)

void Ctl_VoltMeter::Init() {
    SetDatatype(kDatatypeReal);
    SetPatchCount(1);
}

void Ctl_VoltMeter::AttachToDocument(bool loading) {
    CControl::AttachToDocument(loading);
    // Follows the base class's attach step and sets nothing if the module has no patch manager or
    // float parameter by then.
    SetModuleParameterRange(*this, -kLimit, kLimit);
}

void Ctl_VoltMeter::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    if (pin_id == kValuePin) binding->SetVariable(&value_);
}

void Ctl_VoltMeter::OnVariableChanged(generic_variable* variable) {
    if (variable == &value_) NotifyValueChanged(true);
    CControl::OnVariableChanged(variable);
}

void Ctl_VoltMeter::CreatePanelWidgets(CVisualOb* parent, int) {
    auto* readout = new CMyTextLabel(u"", RECT{}, false);
    readout->SetFlag(VF_STRETCH_COLUMN, true);
    // Colour 0 is black.
    readout->SetBackgroundColour(0);
    parent->AddOwnedChild(readout);
    readout->SetParameter(static_cast<generic_parameter*>(this));
}
