#pragma once
// "Feedback Delay": lets a patch contain a loop. The module is two engine objects that no
// line joins: the input half takes the signal coming back around the loop and, running after
// every module of the loop, copies it into the output half's "Audio Out" block; the modules
// fed by the output half (which has no connected input, so it runs early) read it in the
// next sub-block. The delay is exactly one sub-block, reported on "Delay Time Out" in volts
// per millisecond. Stream states follow one sub-block later through a private event.
//
// The document object (CFeedbackDelay) makes both halves and joins them with
// JoinFeedbackDelayHalves.
//
// Audio thread: process routines, OnPlugStateChange, HandleEvent. GUI thread: construction,
// ListInterface, Open, cloning and the polyphony marking of the graph build.

#include <cstdint>
#include <vector>

#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "modules/control/ug_midi_device.h"

class ug_feedback_delay_out;

// The input half.
class ug_feedback_delay : public ug_midi_device {
public:
    enum pin : int32_t { PN_IN = 0, PN_OUT = 1, PN_DELAY_TIME = 2 };
    // The private event that carries "Audio In"'s state to the output half (parm1).
    static constexpr int32_t kStateEvent = 19;

    ug_feedback_delay() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    ug_base* CloneForVoice(CUGLookupList* clones) override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void MarkPolyphonicDownstream() override;
    void SetVoiceIdDownstream(int32_t id) override;

    void ProcessCopy(int32_t start, int32_t count);
    void ProcessCopyThenSleep(int32_t start, int32_t count);

    ug_feedback_delay_out* partner = nullptr;

private:
    float* in_ = nullptr;
    float* out_ = nullptr;         // redirected to the output half; never read
    float* delay_time_ = nullptr;  // likewise
    float last_static_value_ = -123456.0f;
    int32_t last_state_ = ST_STOP;
};

// The output half.
class ug_feedback_delay_out : public ug_base {
public:
    enum pin : int32_t { PN_PLACEHOLDER = 0, PN_OUT = 1, PN_DELAY_TIME = 2 };

    ug_feedback_delay_out();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    ug_base* CloneForVoice(CUGLookupList* clones) override;
    void HandleEvent(TessaLoomEvent* e) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void MarkPolyphonicUpstream() override;
    void SetVoiceIdUpstream(int32_t id) override;

    void ProcessDelayTime(int32_t start, int32_t count);
    // The block the input half writes and the downstream modules read.
    float* OutputBlock() const { return out_; }

    ug_feedback_delay* partner = nullptr;

private:
    float* out_ = nullptr;
    float* delay_time_ = nullptr;
    int16_t placeholder_ = 0;
};

// Each half records the other, and the input half's "Audio Out" and "Delay Time Out" plugs
// redirect to the output half's, so lines drawn from those pins reach the output half.
void JoinFeedbackDelayHalves(ug_base* input_half, ug_base* output_half);
