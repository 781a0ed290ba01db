#pragma once
// Sound-card output modules. ug_soundcard_out_base is the common shape of the modules that
// take audio out of the patch (the wave recorders derive from it): elapsed time, a stop that
// silences the output, and a hook for the device layer. "Sound Out" stands for a sound card's
// 12 outputs; inside a plug-in host it accepts lines and produces nothing, and no routine of
// this system sends samples to a device (the gain, channel table and device fields are kept
// for the derived modules' use).
//
// GUI thread: construction, ListInterface, Open. Audio thread: nothing runs (ProcessNothing).

#include <vector>

#include "engine/ug_base.h"

class ug_soundcard_out_base : public ug_base {
public:
    static constexpr int32_t kChannels = 12;

    virtual float GetElapsedSeconds() { return 0.0f; }
    virtual void StopOutput() {}
    virtual void OutputHook(int32_t) {}

protected:
    float gain = 0.0f;
    float gain_step = 0.0f;
    int32_t device_state = 0;
    float* channel_buffers[kChannels] = {};
    void* device = nullptr;
    float* inputs[kChannels] = {};  // input pin i binds inputs[i]
    int16_t channel_count = 0;      // set by the derived module's Open
};

class ug_soundcard_out : public ug_soundcard_out_base {
public:
    ug_soundcard_out() { flags |= kPolyphonyBarrier; }
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
};
