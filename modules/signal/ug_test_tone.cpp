#include "modules/signal/ug_test_tone.h"

#include <cmath>
#include <new>

#include "engine/UPlug.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_test_tone::CreateInstance() {
    return new (std::nothrow) ug_test_tone();
}

void ug_test_tone::ListInterface(std::vector<InterfaceObject*>& d) {
    module_pins::audio(d, &output, u"Signal Out", DR_OUT, u"0", u"", 0x0, u"Output Signal");
}

void ug_test_tone::Open() {
    ug_base::Open();
    GetPlug(PN_OUT)->SetState(clock, ST_RUN);
    phase = 0.0f;
    step = static_cast<float>(6283.185546875 / GetSampleRate());  // 2 pi x 1000 Hz, single precision
    SetProcessRoutine(&ug_test_tone::ProcessSine);
}

void ug_test_tone::ProcessSine(int32_t start, int32_t count) {
    // A library sine per sample: this is a test signal, not a hot path. The phase advances
    // before the first sample and is kept within one cycle.
    float* out = output + start;
    for (int32_t i = 0; i < count; ++i) {
        phase = phase + step;
        out[i] = static_cast<float>(std::sin(static_cast<double>(phase))) * 0.5f;
        if (phase > 6.283185307179586) phase = static_cast<float>(phase - 6.2831854820251465);
    }
}
