/*
 * Draws a random level at each true trigger notice and lets a smart_output write it.
 * OnPlugStateChange sets the target and installs ProcessOutput, which puts the module back to
 * sleep when the writer allows it.
 */
#include "modules/control/ug_random.h"

#include <new>

#include "engine/ProcessRandom.h"
#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_random::ug_random() {
    writer.Init(smart_output::kLinear, 4);
}

ug_base* ug_random::CreateInstance() {
    return new (std::nothrow) ug_random();
}

void ug_random::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::value(d, &trigger, u"Trigger in", DR_IN, DT_BOOL, u"1", u"", 0x1);
    module_pins::audio(d, nullptr, u"Output", DR_OUT, u"", u"", 0x0);
}

void ug_random::Open() {
    ug_base::Open();
    writer.Attach(GetPlug(PN_OUT));
}

void ug_random::Resume() {
    ug_base::Resume();
    writer.RestartFill();
}

float ug_random::DrawToSample(int32_t r) {
    // The factor is 1/32767, so 32767 gives 1.0 and 16384 about 0.5.
    return static_cast<float>(static_cast<double>(r) * static_cast<double>(3.0518509e-05f));
}

void ug_random::OnPlugStateChange(int64_t, UPlug* plug, int32_t) {
    // There is no edge test: true after true draws again, while false leaves the held value alone.
    if (plug->index != PN_TRIGGER || !trigger) return;
    writer.SetTarget(clock, DrawToSample(process_random::Next()), 1);
    SetProcessRoutine(&ug_random::ProcessOutput);
}

void ug_random::ProcessOutput(int32_t start, int32_t count) {
    bool may_sleep = true;
    writer.Process(start, count, &may_sleep);
    if (may_sleep) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
