/*
 * Events decide and process routines move samples. A state event picks the output, passes the
 * input's state to it and installs a routine, which copies the input, zeroes deselected outputs
 * and gives way to a cheaper routine when done. Both sides share one countdown per output, sized
 * in Open, so Open has to come before the events.
 */
#include "modules/control/ug_switch.h"

#include <algorithm>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

namespace {

inline void CopyBlock(const float* __restrict in, float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = in[i];
}

inline void ZeroBlock(float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
}

}  // namespace

ug_switch::ug_switch() {
    SetProcessRoutine(&ug_switch::ProcessCopy);
}

ug_base* ug_switch::CreateInstance() {
    return new (std::nothrow) ug_switch();
}

void ug_switch::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &choice_, u"Choice", DR_IN, DT_ENUM, u"0", u"{AUTO}", 0,
                       u"Chooses which output to route the input signal to.  Connect to a 'List Entry' module.");
    module_pins::audio(d, &input_, u"Input", DR_IN, u"0", u"", 0x200);
    module_pins::audio(d, nullptr, u"Spare Output", DR_OUT, u"", u"", 0x4C);
}

void ug_switch::Open() {
    ug_base::Open();
    // The spare counts as an output: 5 plugs give 5 - 2 = 3.
    output_count_ = std::max(0, PlugCount() - PN_FIRST_OUTPUT);
    // A positive entry is the number of samples still to be zeroed; zero or less means done.
    clear_countdowns_.assign(static_cast<std::size_t>(output_count_), SubBlockSize());
}

void ug_switch::Resume() {
    ug_base::Resume();
    for (int32_t& c : clear_countdowns_)
        if (c > 0) c = SubBlockSize();
}

void ug_switch::SelectOutput() {
    if (output_count_ < 1) return;
    // The output being left owes a full sub-block of zeros. If the same one is chosen again,
    // OnPlugStateChange overwrites this entry.
    if (selected_output_ != nullptr) {
        clear_countdowns_[static_cast<std::size_t>(selected_plug_index_ - PN_FIRST_OUTPUT)] = SubBlockSize();
        selected_output_->SetState(clock, ST_STATIC);
    }
    // With 3 outputs, a choice of 7 becomes 2 (plug 4) and -1 becomes 0 (plug 2).
    const int32_t n = std::clamp<int32_t>(choice_, 0, output_count_ - 1);
    selected_plug_index_ = n + PN_FIRST_OUTPUT;
    selected_output_ = GetPlug(selected_plug_index_);
    output_ = selected_output_->GetSamples();
    selected_output_->SetState(clock, input_state_ == 0 ? ST_STATIC : input_state_);
    ResetSleepCountdown();
}

void ug_switch::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    const bool none_yet = selected_output_ == nullptr;
    // The first event, whichever plug it is for, turns the outputs not chosen static; SelectOutput
    // then sets up the chosen one.
    if (none_yet) {
        const int32_t chosen = output_count_ > 0 ? std::clamp<int32_t>(choice_, 0, output_count_ - 1) : -1;
        for (int32_t i = 0; i < output_count_; ++i)
            if (i != chosen) GetPlug(i + PN_FIRST_OUTPUT)->SetState(clock, ST_STATIC);
    }
    if (plug->index == PN_CHOICE || none_yet) SelectOutput();
    if (plug->index == PN_INPUT) {
        input_state_ = state;
        if (selected_output_ != nullptr) selected_output_->SetState(clock, state);
    }
    if (output_count_ < 1) {
        SetProcessRoutine(&ug_base::SleepWhenIdle);
        return;
    }
    auto& mine = clear_countdowns_[static_cast<std::size_t>(selected_plug_index_ - PN_FIRST_OUTPUT)];
    if (input_state_ == ST_RUN) {
        // Set before the search below, so that the output being copied to does not count as one to
        // clear.
        mine = -1;
        const bool clearing = std::any_of(clear_countdowns_.begin(), clear_countdowns_.end(), [](int32_t c) { return c > 0; });
        if (clearing) {
            SetProcessRoutine(&ug_switch::ProcessClearAndCopy);
        } else {
            SetProcessRoutine(&ug_switch::ProcessCopy);
        }
    } else {
        mine = SubBlockSize();
        // A static value is still copied until the sleep countdown ends, so it reaches the output
        // block before the module sleeps.
        SetProcessRoutine(&ug_switch::ProcessClearAndCopyStatic);
        ResetSleepCountdown();
    }
}

void ug_switch::ProcessCopy(int32_t start, int32_t count) {
    if (output_ == nullptr || input_ == nullptr) return;
    CopyBlock(input_ + start, output_ + start, count);
}

void ug_switch::ProcessClearAndCopy(int32_t start, int32_t count) {
    bool any_left = false;
    for (int32_t i = 0; i < output_count_; ++i) {
        int32_t& c = clear_countdowns_[static_cast<std::size_t>(i)];
        if (i + PN_FIRST_OUTPUT == selected_plug_index_ || c <= 0) continue;
        if (float* out = plugs[static_cast<std::size_t>(i + PN_FIRST_OUTPUT)]->GetSamples()) ZeroBlock(out + start, count);
        // Calls may cover part of a sub-block: with 64 owed, counts of 40 and 24 leave 24, then 0.
        c -= count;
        any_left |= c > 0;
    }
    // ProcessClearAndCopyStatic also comes through here; the test leaves its routine installed so
    // that its sleep countdown goes on.
    if (!any_left && process_function == static_cast<process_routine>(&ug_switch::ProcessClearAndCopy))
        SetProcessRoutine(&ug_switch::ProcessCopy);
    ProcessCopy(start, count);
}

void ug_switch::ProcessClearAndCopyStatic(int32_t start, int32_t count) {
    ProcessClearAndCopy(start, count);
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
