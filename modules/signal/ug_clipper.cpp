#include "modules/signal/ug_clipper.h"

#include <algorithm>
#include <new>

#include "engine/UPlug.h"
#include "platform/VectorClones.h"
#include "registry/pin_list_helpers.h"

ug_base* ug_clipper::CreateInstance() {
    return new (std::nothrow) ug_clipper();
}

void ug_clipper::ListInterface(std::vector<InterfaceObject*>& d) {
    using module_pins::audio;
    audio(d, &input, u"Signal In", DR_IN, u"0", u"", 0x1);
    audio(d, &hi_limit, u"Hi Limit", DR_IN, u"5", u"", 0x1, u"Clips any input signal above this voltage");
    audio(d, &lo_limit, u"Lo Limit", DR_IN, u"-2", u"-100, 0, 0, -10", 0x1,
          u"Clips any input signal below this voltage");
    audio(d, &output, u"Signal Out", DR_OUT, u"", u"", 0x0);
}

void ug_clipper::Open() {
    ug_base::Open();
    SetProcessRoutine(&ug_clipper::ProcessClip);
}

void ug_clipper::OnPlugStateChange(int64_t time, UPlug* /*plug*/, int32_t /*state*/) {
    const int32_t highest = std::max({GetPlug(PN_IN)->state, GetPlug(PN_HI)->state, GetPlug(PN_LO)->state});
    if (highest == ST_RUN) {
        SetProcessRoutine(&ug_clipper::ProcessClip);
    } else {
        SetProcessRoutine(&ug_clipper::ProcessStatic);
        ResetSleepCountdown();
    }
    GetPlug(PN_OUT)->SetState(time, highest);
}

namespace {

// The loops take their blocks as restrict-qualified parameters: GCC ignores restrict on local
// pointers, and without it every loop is versioned on a run-time overlap test. An output
// block never overlaps an input block (each output plug owns its buffer).
TL_VECTOR_CLONES void ClipBlock(const float* __restrict in, const float* __restrict hi, const float* __restrict lo,
                      float* __restrict out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = ug_clipper::Clip(in[i], hi[i], lo[i]);
}

}  // namespace

void ug_clipper::ProcessClip(int32_t start, int32_t count) {
    ClipBlock(input + start, hi_limit + start, lo_limit + start, output + start, count);
}

void ug_clipper::ProcessStatic(int32_t start, int32_t count) {
    const float value = Clip(input[start], hi_limit[start], lo_limit[start]);
    float* __restrict out = output + start;
    for (int32_t i = 0; i < count; ++i) out[i] = value;
    sleep_countdown -= count;
    if (sleep_countdown <= 0) SetProcessRoutine(&ug_base::SleepWhenIdle);
}
