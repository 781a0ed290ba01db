/*
 * Scans all inputs sample by sample, keeps one logic level per input, and asks the derived gate's
 * TruthValue for a new result when a level changes. The derived gates differ only in how they
 * judge the number of high inputs. UpdateOutput is the one place that changes and announces the
 * output value, while Process writes it to the buffer and decides when to sleep. SetupAudioBuffers
 * must have sized the per-input vectors before notices or samples arrive, as both index them by
 * input.
 */
#include "modules/control/ug_logic_gate.h"

#include <algorithm>
#include <new>

#include "engine/LogicLevel.h"
#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_logic_gate::ug_logic_gate() {
    SetProcessRoutine(&ug_logic_gate::Process);
}

void ug_logic_gate::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &output, u"Output", DR_OUT, u"", u"", 0x0);
    audio(d, nullptr, u"Input", DR_IN, u"", u"", 0x49);
}

void ug_logic_gate::SetupAudioBuffers() {
    ug_base::SetupAudioBuffers();
    input_count = std::max(0, PlugCount() - PN_FIRST_IN);
    input_levels.assign(static_cast<size_t>(input_count), 0);
    input_states.assign(static_cast<size_t>(input_count), ST_STOP);
    cursors.assign(static_cast<size_t>(input_count), nullptr);
}

void ug_logic_gate::Open() {
    ug_base::Open();
    // The first evaluation is queued as an event rather than done here. It announces a level even
    // if no input ever changes, because output_value starts at a value no gate produces.
    AddCallEvent(clock, static_cast<call_routine>(&ug_logic_gate::UpdateOutputAtOpen));
}

void ug_logic_gate::UpdateOutputAtOpen() {
    UpdateOutput(clock);
}

void ug_logic_gate::OnPlugStateChange(int64_t, UPlug* plug, int32_t state) {
    const int32_t k = plug->index - PN_FIRST_IN;
    // Notices for a plug that is not an input are ignored, which also keeps k inside input_states.
    if (k < 0 || k >= input_count) return;
    highest_input_state = 0;
    input_states[static_cast<size_t>(k)] = state;
    // An earlier static notice only marked a new constant value; once another input has a
    // notice it counts as stopped, so the highest state is 2 exactly while something streams.
    for (int32_t j = input_count - 1; j >= 0; --j) {
        int32_t& s = input_states[static_cast<size_t>(j)];
        if (j != k && s == ST_STATIC) s = ST_STOP;
        highest_input_state = std::max(highest_input_state, s);
    }
    // Sleeping replaced the process routine, so it is installed again to let the new input values
    // be scanned.
    SetProcessRoutine(&ug_logic_gate::Process);
}

void ug_logic_gate::UpdateOutput(int64_t time) {
    const float v = TruthValue() != 0 ? 0.5f : 0.0f;
    // An input change that leaves the result alone, such as a second high input on an OR gate, is
    // not announced and does not restart the countdown.
    if (v == output_value) return;
    output_value = v;
    GetPlug(PN_OUT)->SetState(time, ST_STATIC);
    ResetSleepCountdown();
    SetProcessRoutine(&ug_logic_gate::Process);
}

void ug_logic_gate::Process(int32_t start, int32_t count) {
    for (int32_t k = 0; k < input_count; ++k) {
        const float* s = GetPlug(k + PN_FIRST_IN)->GetSamples();
        cursors[static_cast<size_t>(k)] = s != nullptr ? s + start : nullptr;
    }
    const int64_t first = clock;
    int32_t remaining = count;
    float* out = output + start;
    for (int32_t j = 0; j < count; ++j) {
        bool changed = false;
        for (int32_t k = 0; k < input_count; ++k) {
            const float* c = cursors[static_cast<size_t>(k)];
            if (c == nullptr) continue;
            bool level = input_levels[static_cast<size_t>(k)] != 0;
            if (FloatToBoolWithHysteresis(c[j], level)) {
                input_levels[static_cast<size_t>(k)] = level ? 1 : 0;
                changed = true;
            }
        }
        if (changed) {
            // Runs before out[j] is written, so the new value lands on the very sample of the
            // change.
            UpdateOutput(first + j);
            // Only samples from the last level change on count towards sleep: with count 64 and a
            // change at j = 40, 24 are taken off the countdown.
            remaining = count - j;
        }
        out[j] = output_value;
    }
    if (highest_input_state < ST_RUN) {
        sleep_countdown -= remaining;
        if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
}

int32_t ug_logic_gate::CountHigh() const {
    int32_t n = 0;
    // Levels are stored as exactly 0 or 1, so their sum is the number of high inputs.
    for (uint8_t l : input_levels) n += l;
    return n;
}

ug_base* ug_logic_AND::CreateInstance() {
    return new (std::nothrow) ug_logic_AND();
}
uint8_t ug_logic_AND::TruthValue() const {
    // With no inputs 0 equals 0, so AND is true and NAND false; likewise NOR is true, OR and XOR
    // false.
    return CountHigh() == input_count ? 1 : 0;
}

ug_base* ug_logic_NAND::CreateInstance() {
    return new (std::nothrow) ug_logic_NAND();
}
uint8_t ug_logic_NAND::TruthValue() const {
    return CountHigh() != input_count ? 1 : 0;
}

ug_base* ug_logic_OR::CreateInstance() {
    return new (std::nothrow) ug_logic_OR();
}
uint8_t ug_logic_OR::TruthValue() const {
    return CountHigh() > 0 ? 1 : 0;
}

ug_base* ug_logic_NOR::CreateInstance() {
    return new (std::nothrow) ug_logic_NOR();
}
uint8_t ug_logic_NOR::TruthValue() const {
    return CountHigh() == 0 ? 1 : 0;
}

ug_base* ug_logic_XOR::CreateInstance() {
    return new (std::nothrow) ug_logic_XOR();
}
uint8_t ug_logic_XOR::TruthValue() const {
    // Odd parity: with three inputs, one or three high give true and two give false.
    return (CountHigh() & 1) != 0 ? 1 : 0;
}
