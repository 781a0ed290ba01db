#pragma once
// "Control Plugs": the DSP side of a module whose document object carries plugs that show
// values of the patch on the panel. Its plugs are those of the document object (plug 0, an
// output, is never watched). It keeps a one-pole running average (about 1000 samples) of each
// audio input and checks the averages ten times a second, asking the panel to redraw ("refr")
// when one has moved by 0.00001 or more; a new text on a text input goes to the panel at once
// in an "updt" message; a new value on any other input asks for a redraw. Once every watched
// audio input is static, one more check runs and the module sleeps until a plug changes state.
//
// "updt" payload (int32 little-endian; the frame's length field is 2n + 8): plug index, the
// text's length n in UTF-16 units, then the n units.
//
// Threads: construction and Open on the GUI thread (audio stopped); the rest on the audio
// thread, with no allocation (the watched-input list is made in Open).

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"

class ug_control_plugs : public ug_base {
public:
    static constexpr int16_t kUpdatesPerSecond = 10;
    static constexpr float kReportStep = 0.00001f;

    struct watched_input {
        const float* samples = nullptr;
        float average = 0.0f;
        float last_reported = 0.0f;
        bool changed = false;
        int32_t plug_index = 0;
    };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    // Every plug made from the document gets value storage, text and other plugs included.
    void SetupAudioBuffers() override;

    void AverageInputs(int32_t start, int32_t count);
    void OnUpdateTimer();
    void RecheckInputs();

    const std::vector<watched_input>& WatchedInputs() const { return watched; }
    int32_t Period() const { return period; }
    bool TimerArmed() const { return timer_armed; }

private:
    void SendTextUpdate(UPlug* plug);

    int16_t updates_per_second = kUpdatesPerSecond;
    bool all_static = true;
    bool stop_pending = false;
    bool timer_armed = false;
    int32_t period = 0;
    std::vector<watched_input> watched;
};
