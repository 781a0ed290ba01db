#pragma once
// The mappers between a bitmap control (CMyBmpCtrl) and the value it shows. A control holds
// no value of its own: its mapper turns the value into a position from 0 to 1 for drawing,
// and a position set by the user back into the value.
//   control_mapper            the interface;
//   control_mapper_bmc        adds the control it drives (not owned);
//   control_mapper_bmc_enum   drives one generic_parameter with an enum list, in one of four
//                             modes: rotary (the place in the list), select (one item: on or
//                             off), step forward and step back (a press moves to the next or
//                             previous item, wrapping).
// GUI thread only.

#include <cstdint>
#include <string>

#include "document/values/ParamWatcher.h"

class CMyBmpCtrl;
class generic_parameter;

class control_mapper {
public:
    virtual ~control_mapper() = default;
    // A position from 0 to 1 set by the user.
    virtual void SetNormalized(float position) = 0;
    virtual float GetNormalized() { return 0.0f; }
    virtual void OnMenuCommand(int command) { (void)command; }
    virtual std::u16string GetToolTipText() { return {}; }
};

class control_mapper_bmc : public control_mapper {
public:
    void SetTarget(CMyBmpCtrl* target) { target_ = target; }
    CMyBmpCtrl* GetTarget() const { return target_; }

protected:
    CMyBmpCtrl* target_ = nullptr;  // not owned
};

class control_mapper_bmc_enum : public control_mapper_bmc, public ParamWatcher {
public:
    static constexpr int32_t kModeSelect = 0;
    static constexpr int32_t kModeStepForward = 1;
    static constexpr int32_t kModeStepBack = -1;
    static constexpr int32_t kModeRotary = 3;

    // Starts watching `parameter` (null: none). `match` is the item value a select-mode
    // mapper stands for; it is ignored in rotary mode and empty for the step modes.
    control_mapper_bmc_enum(generic_parameter* parameter, int32_t mode, std::u16string match);

    void SetNormalized(float position) override;
    float GetNormalized() override;
    std::u16string GetToolTipText() override;

    void OnParamValueChanged() override;

private:
    enum class kind { rotary, select, step_forward, step_back };
    kind get_kind() const;
    // The value text read as a decimal integer (0 when it starts with no number).
    int32_t value_as_int();

    int32_t mode_;
    std::u16string match_;
    float held_ = -1.0f;  // the rotary position being set, -1 when none
};
