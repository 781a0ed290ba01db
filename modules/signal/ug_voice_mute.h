#pragma once
// "TL Voice Mute": sits where a per-voice signal leaves its voice (the graph build inserts it
// in front of the adder that sums the voices). It passes "Signal In" to "Signal Out" while its
// voice plays and silences it otherwise, so a voice that is suspended or stolen adds nothing to
// the shared module it feeds.
//
// Plugs (the build relies on their positions): 0 "Signal In" (audio), 1 "Force Mute" (bool),
// 2 "Signal Out" (audio), 3 "Mute On Steal" (bool; the build sets it to "1" when the voice
// controller asks for it with flag 0x400): silence as soon as the voice is released by stealing
// or deactivation instead of when the voice is suspended.
//
// Audio thread: process routine, Suspend, Resume (no allocation).

#include "engine/ug_base.h"

class ug_voice_mute : public ug_base {
public:
    enum pin : int32_t { PN_IN = 0, PN_FORCE_MUTE = 1, PN_OUT = 2, PN_MUTE_ON_STEAL = 3 };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void Suspend() override;
    void Resume() override;
    void Process(int32_t start, int32_t count);
    // True while the signal passes (the voice plays and nothing forces a mute).
    bool Passing() const;

private:
    float* in_ = nullptr;
    float* out_ = nullptr;
    bool force_mute_ = false;
    bool mute_on_steal_ = false;
};
