/*
 * Steps a list value to its neighbour for two modules that differ only in how their step inputs
 * are joined: one is told through controls, the other through variables it owns. In both, a false
 * on an input leads to Step, which hands the list, the current value and the wrap setting to
 * StepEnumValue and writes back what it returns. The list is read afresh at each step, so no
 * position is kept between steps.
 */
#include "modulepanels/ui_incrementor.h"

#include "engine/it_enum_list.h"

TL_IMPLEMENT_SERIAL(ui_incrementor, CUG, 1, false)
TL_IMPLEMENT_SERIAL(ui_incrementor2, CUG, 1, false)

std::optional<int16_t> StepEnumValue(const std::u16string& list, int16_t current, bool up, bool wrap) {
    // One pass finds both neighbours. With values 1, 2, 3 and current 2, next becomes 3 and prev
    // 1. At 3 without wrap, next stays 3, so stepping up changes nothing; with wrap it gives 1.
    it_enum_list items(list);
    items.First();
    if (items.IsDone()) return std::nullopt;
    const int32_t c = current;
    const int32_t first = items.CurrentItem()->value;
    int32_t last = first;
    int32_t next = first;  // stays first when no item has the current value
    int32_t prev = 0;
    bool found = false;
    bool after_current = false;
    int32_t before = first;
    for (bool at_first = true; !items.IsDone(); items.Next(), at_first = false) {
        const int32_t value = items.CurrentItem()->value;
        if (after_current) next = value;
        after_current = value == c;
        // Each match resets next to the current value, so the item after the last match wins; prev
        // is taken at the first match only.
        if (after_current) {
            next = c;
            if (!found) prev = at_first ? first : before;
            found = true;
        }
        before = value;
        last = value;
    }
    // A current value that is not in the list steps down to the last item and up to the first,
    // whether or not wrap is set.
    if (!found) prev = last;
    int32_t result = 0;
    if (up)
        result = c == last && wrap ? first : next;
    else
        result = c == first && wrap ? last : prev;
    return static_cast<int16_t>(result);
}

// ---- ui_incrementor ----

void ui_incrementor::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    switch (pin_id) {
        case PN_VALUE:
            binding->SetControl(&value_);
            break;
        case PN_INCREMENT:
            binding->SetControl(&increment_);
            break;
        case PN_DECREMENT:
            binding->SetControl(&decrement_);
            break;
        case PN_WRAP:
            binding->SetVariable(&wrap_);
            break;
        default:
            break;
    }
}

void ui_incrementor::Step(bool up) {
    if (auto value = StepEnumValue(value_.GetMetaData().GetEnumList(), value_.GetValue(), up, wrap_.GetValue()))
        value_.SetValue(*value);
}

void ui_incrementor::OnControlValueChanged(generic_control* control) {
    // A button acts when it is released (told false).
    if (control == &increment_ && !increment_.GetValue()) Step(true);
    if (control == &decrement_ && !decrement_.GetValue()) Step(false);
}

// ---- ui_incrementor2 ----

void ui_incrementor2::GetModuleFeature(int32_t pin_id, Plug_decorator_sdk2* binding) {
    switch (pin_id) {
        case PN_VALUE:
            binding->SetControl(&value_);
            break;
        case PN_INCREMENT:
            binding->SetVariable(&increment_);
            break;
        case PN_DECREMENT:
            binding->SetVariable(&decrement_);
            break;
        case PN_WRAP:
            binding->SetVariable(&wrap_);
            break;
        default:
            break;
    }
}

void ui_incrementor2::Step(bool up) {
    if (auto value = StepEnumValue(value_.GetMetaData().GetEnumList(), value_.GetValue(), up, wrap_.GetValue()))
        value_.SetValue(*value);
}

// Both inputs are tested before the base class is told, so the step is already done when the base
// handles the change.
void ui_incrementor2::OnVariableChanged(generic_variable* variable) {
    if (variable == &increment_ && !increment_.GetValue()) Step(true);
    if (variable == &decrement_ && !decrement_.GetValue()) Step(false);
    CUG::OnVariableChanged(variable);
}
