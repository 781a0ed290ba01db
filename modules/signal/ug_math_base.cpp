#include "modules/signal/ug_math_base.h"

#include <algorithm>

#include "engine/UPlug.h"
#include "engine/USampBlock.h"
#include "registry/pin_list_helpers.h"

void ug_math_base::ListMathPins(std::vector<InterfaceObject*>& d, uint32_t in1_flags, uint32_t in2_flags,
                                std::u16string_view notes) {
    module_pins::audio(d, &input1, u"Input 1", DR_IN, u"8", u"", in1_flags, notes);
    module_pins::audio(d, &input2, u"Input 2", DR_IN, u"8", u"", in2_flags);
    module_pins::audio(d, &output, u"Output", DR_OUT, u"0", u"", 0x0);
}

bool ug_math_base::HasPolyphonicInput() {
    return (GetPlug(PN_IN1)->flags & UPlug::kPolyArrives) != 0 &&
           (GetPlug(PN_IN2)->flags & UPlug::kPolyArrives) != 0;
}

void ug_math_base::OnPlugStateChange(int64_t time, UPlug* plug, int32_t /*state*/) {
    UPlug* in1 = GetPlug(PN_IN1);
    UPlug* in2 = GetPlug(PN_IN2);
    // A source with no block of its own holds its value in a shared block only in the pass
    // of its state change: the other input keeps the value it took then.
    if (plug == in1 || !in1->SourceHasNoOwnBlock()) static1 = in1->GetCurrentSample();
    if (plug == in2 || !in2->SourceHasNoOwnBlock()) static2 = in2->GetCurrentSample();
    const int32_t a = in1->state;
    const int32_t b = in2->state;
    int32_t s = std::max(a, b);

    if (zero_makes_static) {
        if (a < ST_RUN && static1 == 0.0f) s = ST_STATIC;
        if (b < ST_RUN && static2 == 0.0f) {
            UseSharedOutputBlocks(false);  // the held value must stay in the output's own block
            SetProcessRoutine(&ug_math_base::ProcessStaticOnce);
            ResetSleepCountdown();
            GetPlug(PN_OUT)->SetState(time, ST_STATIC);
            return;
        }
    }

    UseSharedOutputBlocks(s == ST_RUN);
    if (s == ST_RUN) {
        if (a <= ST_STATIC)
            process_function = loop_second
                                   ? loop_second
                                   : static_cast<process_routine>(&ug_math_base::ProcessSecondStreaming);
        else if (b == ST_RUN)
            process_function =
                loop_both ? loop_both : static_cast<process_routine>(&ug_math_base::ProcessBoth);
        else
            process_function =
                loop_first ? loop_first : static_cast<process_routine>(&ug_math_base::ProcessFirstStreaming);
    } else {
        SetProcessRoutine(&ug_math_base::ProcessStaticOnce);
        ResetSleepCountdown();
    }
    GetPlug(PN_OUT)->SetState(time, s);
}

void ug_math_base::FillHeld(int32_t start, int32_t count) {
    const float v = held_value;
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = v;
}

void ug_math_base::ProcessStaticOnce(int32_t start, int32_t count) {
    // Exactly one sample is computed; the rest of this stretch and the following ones repeat it.
    if (plugs[PN_IN1]->state == ST_RUN) {
        ProcessFirstStreaming(start, 1);  // "Input 2" holds 0 (zero_makes_static)
        held_value = output[start];
    } else {
        // From the value "Input 1" took at its last state change, which its block may no longer
        // hold (SourceHasNoOwnBlock). Room for the slack the loops may run into.
        alignas(64) float in[1 + USampBlock::kSlack];
        alignas(64) float out[1 + USampBlock::kSlack];
        for (float& x : in) x = static1;
        float* const saved_in = input1;
        float* const saved_out = output;
        input1 = in;
        output = out;
        ProcessFirstStreaming(0, 1);
        input1 = saved_in;
        output = saved_out;
        held_value = out[0];
        output[start] = held_value;
    }
    SetProcessRoutine(&ug_math_base::ProcessHold);
    FillHeld(start + 1, count - 1);
    // The whole stretch now holds the value, so all of it counts toward the countdown.
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}

void ug_math_base::ProcessHold(int32_t start, int32_t count) {
    FillHeld(start, count);
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
