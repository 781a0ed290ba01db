/*
 * Copies the block of one selected input to the output. The last reported state of each input is
 * kept, so a change of choice can give the output its new state and pick a routine without waiting
 * for an event from that input. Running inputs are copied without end; otherwise the routine
 * counts down and the module goes to sleep.
 */
#include "modules/control/ug_switch2.h"

#include <algorithm>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_switch2::ug_switch2() {
    SetProcessRoutine(&ug_switch2::ProcessCopy);
}

ug_base* ug_switch2::CreateInstance() {
    return new (std::nothrow) ug_switch2();
}

void ug_switch2::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &choice_, u"Choice", DR_IN, DT_ENUM, u"0", u"{AUTO}", 0,
                       u"Chooses which output to route the input signal to.  Connect to a 'List Entry' module.");
    module_pins::audio(d, &output_, u"Output", DR_OUT, u"", u"", 0);
    module_pins::audio(d, nullptr, u"Spare Input", DR_IN, u"", u"", 0x24C);
}

void ug_switch2::Open() {
    ug_base::Open();
    // The spare counts as an input: 4 plugs give 4 - 2 = 2.
    input_count_ = std::max(0, PlugCount() - PN_FIRST_INPUT);
    input_states_.assign(static_cast<std::size_t>(input_count_), 0);
    SelectInput();
}

void ug_switch2::SelectInput() {
    // With 2 inputs a choice of 5 becomes 1 (plug 3); with no inputs the selection is -1 and must
    // not be used as an index.
    selected_input_ = static_cast<int16_t>(input_count_ > 0 ? std::clamp<int32_t>(choice_, 0, input_count_ - 1) : -1);
    int32_t s = ST_STATIC;
    if (selected_input_ >= 0) {
        input_ = GetPlug(selected_input_ + PN_FIRST_INPUT)->GetSamples();
        // An input that has not reported yet holds 0 and is passed on as static.
        s = std::max<int32_t>(input_states_[static_cast<std::size_t>(selected_input_)], ST_STATIC);
    }
    GetPlug(PN_OUTPUT)->SetState(clock, s);
}

void ug_switch2::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    if (plug->index == PN_CHOICE) {
        if (input_count_ > 0) SelectInput();
        ChooseRoutine();
        return;
    }
    const int32_t n = plug->index - PN_FIRST_INPUT;
    if (n < 0 || n >= input_count_) return;
    // Stored for deselected inputs too, because SelectInput and ChooseRoutine read it when the
    // choice moves there.
    input_states_[static_cast<std::size_t>(n)] = state;
    if (n != selected_input_) return;
    GetPlug(PN_OUTPUT)->SetState(clock, state);
    ChooseRoutine();
}

void ug_switch2::ChooseRoutine() {
    if (input_count_ < 1) {
        SetProcessRoutine(&ug_switch2::ProcessZeroStatic);
    } else if (input_states_[static_cast<std::size_t>(selected_input_)] == ST_RUN) {
        SetProcessRoutine(&ug_switch2::ProcessCopy);
        return;
    } else {
        SetProcessRoutine(&ug_switch2::ProcessCopyStatic);
    }
    // Reached for steady output only; the restarted countdown lets the value or the zeros be
    // written before sleep.
    ResetSleepCountdown();
}

void ug_switch2::ProcessCopy(int32_t start, int32_t count) {
    if (output_ == nullptr) return;
    if (input_ == nullptr) {  // an input with no block of its own reads as silence
        float* __restrict out = output_ + start;
        for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
        return;
    }
    const float* __restrict in = input_ + start;
    float* __restrict out = output_ + start;
    for (int32_t i = 0; i < count; ++i) out[i] = in[i];
}

void ug_switch2::ProcessCopyStatic(int32_t start, int32_t count) {
    ProcessCopy(start, count);
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_switch2::ProcessZeroStatic(int32_t start, int32_t count) {
    if (output_ != nullptr) {
        float* __restrict out = output_ + start;
        for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
    }
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
