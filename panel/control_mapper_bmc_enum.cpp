/*
 * Translates between a parameter's enum value and a control's position, in a way chosen by
 * get_kind. The user's position goes through SetNormalized to the parameter, and a changed value
 * comes back through OnParamValueChanged, which hands the target the result of GetNormalized. The
 * step kinds show no value, so they take no part in that second path.
 */
#include "panel/control_mapper_bmc_enum.h"

#include <vector>

#include "document/values/generic_parameter.h"
#include "engine/it_enum_list.h"
#include "panel/CMyBmpCtrl.h"
#include "platform/conversion.h"

control_mapper_bmc_enum::control_mapper_bmc_enum(generic_parameter* parameter, int32_t mode,
                                                 std::u16string match)
    : mode_(mode), match_(std::move(match)) {
    SetParameter(parameter);
}

control_mapper_bmc_enum::kind control_mapper_bmc_enum::get_kind() const {
    if (mode_ == kModeRotary) return kind::rotary;
    // A non-empty match_ makes every mode but rotary a select mapper; the mode picks a step
    // direction only when match_ is empty.
    if (!match_.empty()) return kind::select;
    return mode_ == kModeStepForward ? kind::step_forward : kind::step_back;
}

int32_t control_mapper_bmc_enum::value_as_int() {
    int32_t value = 0;
    const std::u16string text = GetParameter()->GetValueText();
    ParseIntFromText(text.c_str(), &value);
    return value;
}

float control_mapper_bmc_enum::GetNormalized() {
    generic_parameter* p = GetParameter();
    if (p == nullptr) return 0.0f;
    switch (get_kind()) {
        case kind::rotary:
            // While a position is being set, it is answered unchanged, since the place computed
            // from the enum value may differ from it.
            if (held_ >= 0.0f) return held_;
            return EnumValueToNormalized(p->GetEnumListText(), value_as_int());
        case kind::select:
            return p->GetValueText() == match_ ? 1.0f : 0.0f;
        default:
            return 0.0f;
    }
}

void control_mapper_bmc_enum::SetNormalized(float x) {
    generic_parameter* p = GetParameter();
    if (p == nullptr) return;
    switch (get_kind()) {
        case kind::rotary:
            // While the parameter tells its watchers, the control is shown exactly at x.
            held_ = x;
            p->SetNormalized(x);
            held_ = -1.0f;
            return;
        case kind::select:
            // Position 0 writes nothing, as switching one item off does not say which other item
            // to take.
            if (x > 0.0f) p->SetValueFromText(match_);
            return;
        case kind::step_forward:
        case kind::step_back:
            break;
    }
    // The target is told directly, because OnParamValueChanged skips the step kinds.
    if (target_ != nullptr) target_->SetNormalized(x);
    // Position 0 goes no further than the target; written this way, the test also stops a NaN.
    if (!(x > 0.0f)) return;
    const int32_t a = value_as_int();
    std::vector<int32_t> values;
    it_enum_list it(p->GetEnumListText());
    for (it.First(); !it.IsDone(); it.Next()) values.push_back(it.CurrentItem()->value);
    if (values.empty()) return;
    int32_t next;
    if (get_kind() == kind::step_forward) {
        // After the first item whose value is a; the first item when a is the last or in none.
        next = values.front();
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] == a) {
                if (i + 1 < values.size()) next = values[i + 1];
                break;
            }
        }
    } else {
        // Before the first item from the second on whose value is a; the last item when a is
        // the first item or in none.
        next = values.back();
        for (size_t i = 1; i < values.size(); ++i) {
            if (values[i] == a) {
                next = values[i - 1];
                break;
            }
        }
        // The first item counts even if its value occurs again: in 3, 5, 3, 8 the loop finds 5 for
        // the value 3, and this line makes it 8.
        if (values.front() == a) next = values.back();
    }
    p->SetValueFromText(IntToText(next));
}

void control_mapper_bmc_enum::OnParamValueChanged() {
    if (target_ == nullptr || GetParameter() == nullptr) return;
    switch (get_kind()) {
        case kind::rotary:
        case kind::select:
            target_->SetNormalized(GetNormalized());
            return;
        default:
            return;
    }
}

std::u16string control_mapper_bmc_enum::GetToolTipText() {
    generic_parameter* p = GetParameter();
    return p != nullptr ? p->GetHint() : std::u16string{};
}
