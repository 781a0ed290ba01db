#pragma once
// Sound-card input modules. ug_soundcard_in_base is the common shape of the modules that
// bring audio into the patch (the wave players derive from it); "Sound In" stands for a
// sound card's 12 inputs. Inside a plug-in host there is no sound card of our own: "Sound In"
// keeps its pins so that projects load and connect, and its outputs stay silent.
//
// GUI thread: construction, ListInterface, Open. Audio thread: nothing runs (ProcessNothing).

#include <vector>

#include "engine/ug_base.h"

class ug_soundcard_in_base : public ug_base {
public:
    // Called by the audio device layer with new input; no module of this system has one.
    virtual void InputHook(int32_t argument) = 0;
};

class ug_soundcard_in : public ug_soundcard_in_base {
public:
    static constexpr int32_t kChannels = 12;

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void InputHook(int32_t) override {}

private:
    float* outputs_[kChannels] = {};
};
