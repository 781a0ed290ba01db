/*
 * Passes the stream state from input to output and picks the routine to match: the derived Process
 * while the input runs, ProcessStatic otherwise. The latter still calls Process, so the output is
 * computed from the steady input until the countdown ends.
 */
#include "modules/signal/ug_generic_1_1.h"

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

void ug_generic_1_1::ListInterface(std::vector<InterfaceObject*>& d) {
    // The input's name has a lower-case "in": projects refer to the pin by this text.
    module_pins::audio(d, &input, u"Signal in", DR_IN, u"0", u"", 0x1);
    module_pins::audio(d, &output, u"Signal Out", DR_OUT, u"", u"", 0x0);
}

void ug_generic_1_1::Open() {
    SetProcessRoutine(&ug_generic_1_1::Process);
    ug_base::Open();
}

void ug_generic_1_1::OnPlugStateChange(int64_t time, UPlug* /*plug*/, int32_t state) {
    GetPlug(PN_OUT)->SetState(time, state);
    if (state == ST_RUN) {
        SetProcessRoutine(&ug_generic_1_1::Process);
    } else {
        // Restarted at each non-running state, so a second static value arriving mid-countdown
        // gets the full count.
        ResetSleepCountdown();
        SetProcessRoutine(&ug_generic_1_1::ProcessStatic);
    }
}

void ug_generic_1_1::ProcessStatic(int32_t start, int32_t count) {
    Process(start, count);
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
