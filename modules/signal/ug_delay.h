#pragma once
// "Delay" and "Delay2": a circular line of up to 10 seconds with a modulated read tap,
// optional linear interpolation of the tap and a feedback input that mixes the previous
// output back into the line. The two differ only in the modulation voltage that gives no
// delay (centre 0.5 for "Delay", 1.0 for "Delay2") and in their pin defaults.
//
// Memory: Open reserves the 10-second maximum for the module's sample rate as zero pages
// (calloc) and clears (so touches) the slots of the delay time the module will start with,
// so the first block finds them in memory; a new "Delay Time (secs)" on the audio thread only
// sets the length and clears the slots in use (none when they are still clean); nothing is
// allocated in the audio callback. A non-finite sample never enters the line.
//
// Audio thread: process routines, OnPlugStateChange. GUI thread: construction,
// ListInterface, Open, destruction.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/ug_base.h"

class ug_delay : public ug_base {
public:
    enum pin : int32_t { PN_IN = 0, PN_MOD = 1, PN_OUT = 2, PN_TIME = 3, PN_INTERPOLATE = 4, PN_FEEDBACK = 5 };
    static constexpr float kMaxSeconds = 10.0f;

    ug_delay() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    template <bool kInterpolate, bool kModulated, bool kFeedbackStreams>
    void ProcessLine(int32_t start, int32_t count);
    void ProcessTailWatch(int32_t start, int32_t count);

    // The line length of a delay time at a sample rate: at least 1, at most 10 seconds.
    static int32_t LineLength(float seconds, float sample_rate);
    int32_t Length() const { return length_; }
    int32_t TapOffset() const { return tap_; }
    float Fraction() const { return fraction_; }
    const float* Line() const { return line_.get(); }

protected:
    // The pin table; `second` gives the "Delay2" modulation range and defaults.
    void ListPins(std::vector<InterfaceObject*>& descriptions, bool second);

    float tap_centre = 0.5f;

private:
    struct free_deleter {
        void operator()(float* p) const { std::free(p); }
    };

    void AllocateLine();
    float DelayTimeAtOpen();
    void SetDelayFromModulation(float m);
    void ChooseRoutine();

    float delay_time = 0.0f;
    bool interpolate = false;
    float fraction_ = 0.0f;
    int32_t write_ = 0;
    int32_t length_ = 1;
    int32_t capacity_ = 0;
    int32_t clean_ = 0;  // leading slots known to be 0 (nothing written since they were cleared)
    std::unique_ptr<float[], free_deleter> line_;
    float* input = nullptr;
    float* output = nullptr;
    float* modulation = nullptr;
    float* feedback = nullptr;
    int32_t tap_ = 1;
    float feedback_value = 0.0f;
    process_routine saved_routine = &ug_base::ProcessNothing;
    float last_output = 0.0f;
};

class ug_delay2 : public ug_delay {
public:
    ug_delay2() { tap_centre = 1.0f; }
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
};
