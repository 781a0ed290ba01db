/*
 * Passes a value set on a panel control to an output pin, as an enum in one module and as a text
 * in the other. ListInterface ties pins to member variables, and the position of each pin there is
 * the index that OnPlugStateChange compares. A value event on the patchValue input copies
 * patch_value into the output's variable, then sends that pin at the current clock.
 */
#include "modules/control/ug_combobox.h"

#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_combobox::ug_combobox() {
    flags |= kNeverSuspend;
}

ug_base* ug_combobox::CreateInstance() {
    // Gives null instead of throwing when there is no memory for the module.
    return new (std::nothrow) ug_combobox();
}

void ug_combobox::ListInterface(std::vector<InterfaceObject*>& d) {
    // The base's pins come first and take 0 to 5, so Choice is 6 and the patchValue input 9, as in
    // the pin enum. Adding or moving a pin here means renumbering the enum.
    ug_control::ListInterface(d);
    module_pins::value(d, &choice, u"Choice", DR_OUT, DT_ENUM, u"", u"", 0x2000000,
                       u"Connect this to any input needing a list of values");
    module_pins::value(d, &appearance, u"Appearance", DR_IN, DT_ENUM, u"0",
                       u"Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, Rotary Switch, "
                       u"Rotary (No Text), Up/Down Select",
                       0x40000, u"Sets the appearance of the control");
    module_pins::value(d, &ignored.flag, u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0x40000,
                       u"Leaves control's title blank on Control Panel");
    module_pins::value(d, &patch_value, u"patchValue", DR_IN, DT_ENUM, u"0", u"", 0x10100);
    module_pins::value(d, nullptr, u"patchValue", DR_OUT, DT_ENUM, u"", u"", 0x10500);
    module_pins::value(d, nullptr, u"Hint", DR_OUT, DT_TEXT, u"", u"", 0x40400);
}

void ug_combobox::Open() {
    ug_base::Open();
    // No per-block work is needed, as the output changes only in OnPlugStateChange.
    SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_combobox::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    if (plug->index != PN_PATCH_VALUE) return;
    // Every event is relayed, an unchanged value too: the receiver may count them.
    choice = patch_value;
    SendPinValue(clock, GetPlug(PN_CHOICE));
}

ug_text_entry::ug_text_entry() {
    // Room for the usual texts, so a new value is copied without allocating.
    patch_value.reserve(UPlug::kReservedTextChars);
    text_out.reserve(UPlug::kReservedTextChars);
}

ug_base* ug_text_entry::CreateInstance() {
    return new (std::nothrow) ug_text_entry();
}

void ug_text_entry::ListInterface(std::vector<InterfaceObject*>& d) {
    ug_control::ListInterface(d);
    module_pins::value(d, &text_out, u"Text Out", DR_OUT, DT_TEXT, u"0", u"", 0x2000000);
    module_pins::value(d, &ignored.flag, u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0x40000,
                       u"Leaves control's title blank on Control Panel");
    module_pins::value(d, &patch_value, u"patchValue", DR_IN, DT_TEXT, u"0", u"", 0x10100);
    module_pins::value(d, nullptr, u"patchValue", DR_OUT, DT_TEXT, u"", u"", 0x10500);
    module_pins::value(d, nullptr, u"Hint", DR_OUT, DT_TEXT, u"", u"", 0x40400);
}

void ug_text_entry::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    // A change on another pin, such as Show Title On Panel, sends nothing.
    if (plug->index != PN_PATCH_VALUE) return;
    // Reuses the capacity text_out already has; a longer text makes it allocate here.
    text_out.assign(patch_value);
    SendPinValue(clock, GetPlug(PN_TEXT_OUT));
}
