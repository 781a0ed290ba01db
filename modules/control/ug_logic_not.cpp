#include "modules/control/ug_logic_not.h"

#include <new>

#include "engine/LogicLevel.h"
#include "engine/UPlug.h"

namespace {

// Samples from `p` up to `end` that keep `high` (a NaN keeps it too); answers the index of the
// first crossing sample, or `end`.
inline int32_t RunLength(const float* __restrict in, int32_t p, int32_t end, bool high) {
    if (high) {
        while (p < end && !(in[p] < kLogicLowThreshold)) ++p;
    } else {
        while (p < end && !(in[p] > kLogicHighThreshold)) ++p;
    }
    return p;
}

}  // namespace

ug_base* ug_logic_not::CreateInstance() {
    return new (std::nothrow) ug_logic_not();
}

void ug_logic_not::Open() {
    AddCallEvent(clock, static_cast<call_routine>(&ug_logic_not::AnnounceOutput));
    ug_generic_1_1::Open();
}

void ug_logic_not::AnnounceOutput() {
    GetPlug(PN_OUT)->SetState(clock, ST_STATIC);
}

void ug_logic_not::OnPlugStateChange(int64_t, UPlug*, int32_t state) {
    input_state = state;
    if (state == ST_RUN) {
        SetProcessRoutine(&ug_generic_1_1::Process);
        ResetSleepCountdown();
    } else {
        Evaluate();
    }
}

void ug_logic_not::Evaluate() {
    if (!FloatToBoolWithHysteresis(GetPlug(PN_IN)->GetCurrentSample(), input_level)) return;
    output_value = input_level ? 0.0f : 0.5f;
    SetProcessRoutine(&ug_generic_1_1::Process);
    ResetSleepCountdown();
    GetPlug(PN_OUT)->SetState(clock, ST_STATIC);
}

void ug_logic_not::Process(int32_t start, int32_t count) {
    const int64_t after = clock + count;
    const int32_t end = start + count;
    int32_t p = start;
    int32_t unchanged = count;  // samples written since the last output change
    for (;;) {
        const int32_t q = RunLength(input, p, end, input_level);
        const float v = output_value;
        for (int32_t i = p; i < q; ++i) output[i] = v;
        p = q;
        const int32_t rest = end - p;
        if (rest <= 0) break;
        clock = after - rest;
        Evaluate();
        unchanged = rest;
    }
    // A non-streaming input sleeps the module once the output has stood for a sub-block,
    // whether or not a crossing was seen in this call.
    if (input_state != ST_RUN) {
        sleep_countdown -= unchanged;
        if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
    }
}
