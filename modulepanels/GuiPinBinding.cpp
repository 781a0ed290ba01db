/*
 * Connects the pins of one panel object to their partners, in two independent passes over the
 * module's plugs. BindPanelObjectPins follows the plugs' lines: a far SDK2 GUI plug supplies its
 * value object directly, while for other GUI plugs the visual tree is searched for the panel
 * object that shows the far module. BindHostControlPins instead looks up a host control by name
 * and leaves the binding to the automator.
 */
#include "modulepanels/GuiPinBinding.h"

#include <memory>
#include <vector>

#include "document/CUG.h"
#include "document/IPlug.h"
#include "document/values/GuiPin.h"
#include "document/values/in_gui_converter.h"
#include "modulepanels/PatchAutomationDecorator_ui.h"
#include "panel/CVisualOb.h"
#include "params/CPatchManager.h"
#include "params/PatchParameter_base.h"

namespace {

// The panel object with pins below `root` that shows `module`; null when none is built yet.
HasGuiPins* FindPanelObject(CVisualOb* root, CDocOb* module, const HasGuiPins* except) {
    // Walks the tree with its own stack, root included. A visual owned by the module but without
    // pins does not end the search; its children are still visited. `except` keeps a line between
    // two plugs of one module from finding the object being bound.
    std::vector<CVisualOb*> stack{root};
    while (!stack.empty()) {
        CVisualOb* v = stack.back();
        stack.pop_back();
        if (v->GetOwner() == module) {
            if (auto* pins = dynamic_cast<HasGuiPins*>(v); pins != nullptr && pins != except) return pins;
        }
        std::unique_ptr<it_visual_ob> it(v->NewChildIterator());
        for (it->First(); !it->IsDone(); it->Next())
            if (CVisualOb* c = it->Current()) stack.push_back(c);
    }
    return nullptr;
}

// The pin of the panel object that shows the far plug's module, at the far plug's index.
IGuiPin* FarPanelPin(IPlug* far_plug, CVisualOb& root, const HasGuiPins* self) {
    // SDK2 plugs are turned away here because the callers take their value objects from the plug
    // itself.
    if (far_plug->IsSdk2GuiPlug() || !far_plug->IsGuiPin() || far_plug->GetOwner() == nullptr) return nullptr;
    HasGuiPins* other = FindPanelObject(&root, &far_plug->GetOwner()->GetOwnerObject(), self);
    return other != nullptr ? other->GetPin(far_plug->GetPinId()) : nullptr;
}

bool Watch(generic_control* control, generic_feature* feature, int32_t datatype) {
    if (control == nullptr || feature == nullptr) return false;
    // A direct attachment is preferred; the converter is tried only when the control refuses the
    // feature.
    if (control->Attach(feature)) return true;
    return bind_through_converter(control, feature, datatype);
}

}  // namespace

void BindPanelObjectPins(CUG& module, HasGuiPins& pins, CVisualOb& root) {
    for (int32_t i = 0; i < module.PlugCount(); ++i) {
        IPlug* plug = module.GetPlug(i);
        if (plug == nullptr || !plug->IsGuiPin() || plug->IsSdk2GuiPlug()) continue;
        // Pins are matched by the plug's pin id, not by the loop index, and a plug without a
        // matching pin is passed over.
        IGuiPin* pin = pins.GetPin(plug->GetPinId());
        if (pin == nullptr) continue;
        const std::vector<IPlug*> far_plugs = PlugDestinations(plug);
        if (pin->GetDirection() == gui_pin_direction::input) {
            auto* control = dynamic_cast<generic_control*>(pin);
            bool bound = false;
            for (IPlug* far : far_plugs) {
                generic_feature* source = far->IsSdk2GuiPlug() ? far->GetSdk2Variable() : nullptr;
                // The panel is searched only when the plug gave no value object, and a pin found
                // there counts only if it is an output.
                if (source == nullptr) {
                    IGuiPin* other = FarPanelPin(far, root, &pins);
                    if (other != nullptr && other->GetDirection() == gui_pin_direction::output)
                        source = dynamic_cast<generic_feature*>(other);
                }
                // The first source that can be watched wins. If the first far plug yields none and
                // the second attaches, a third is not tried; a failed attachment moves on to the
                // next line.
                if (source != nullptr && Watch(control, source, plug->GetDatatype())) {
                    bound = true;
                    break;
                }
            }
            // Reached with no lines at all as well as when every far plug failed.
            if (!bound) pin->SetDefaultFromText(plug->GetValueText());
            continue;
        }
        auto* variable = dynamic_cast<generic_feature*>(pin);
        // Unlike an input, an output does not stop at the first partner: the loop offers its
        // variable to the watcher of every line.
        for (IPlug* far : far_plugs) {
            generic_control* watcher = far->IsSdk2GuiPlug() ? far->GetSdk2Control() : nullptr;
            if (watcher == nullptr) {
                IGuiPin* other = FarPanelPin(far, root, &pins);
                if (other != nullptr && other->GetDirection() == gui_pin_direction::input)
                    watcher = dynamic_cast<generic_control*>(other);
            }
            if (watcher != nullptr) watcher->Attach(variable);
        }
    }
}

void BindHostControlPins(CUG& module, HasGuiPins& pins, CVisualOb& visual) {
    GuiPatchAutomator* automator = FindGuiPatchAutomator(&visual);
    CPatchManager* manager = module.GetPatchManager();
    // Both are needed: the manager finds the host control and the automator ties the pin to its
    // handle.
    if (automator == nullptr || manager == nullptr) return;
    for (int32_t i = 0; i < module.PlugCount(); ++i) {
        IPlug* plug = module.GetPlug(i);
        if (plug == nullptr || !plug->IsGuiPin() || plug->IsSdk2GuiPlug() || !plug->IsHostConnect()) continue;
        IGuiPin* pin = pins.GetPin(plug->GetPinId());
        if (pin == nullptr || pin->GetDirection() != gui_pin_direction::input) continue;
        std::u16string name = plug->GetHostConnectText();
        // The plug's own name stands in when it carries no host-connect text.
        if (name.empty()) name = plug->GetName();
        PatchParameter_base* control = manager->FindHostControl(name, false);
        // A name the manager does not know leaves this pin unbound and the loop carries on with
        // the other plugs.
        if (control == nullptr) continue;
        automator->BindPin(control->GetHandle(), plug->GetParameterField(), pin, false);
    }
}
