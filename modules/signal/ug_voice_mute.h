#pragma once
// "TL Voice Mute": sits where a per-voice signal leaves its voice (the graph build inserts it
// in front of the adder that sums the voices). It passes "Signal In" to "Signal Out" while its
// voice plays and silences it otherwise, so a voice that is suspended or stolen adds nothing to
// the shared module it feeds.
//
// Plugs (the build relies on their positions): 0 "Signal In" (audio), 1 "Force Mute" (bool),
// 2 "Signal Out" (audio), 3 "Mute On Steal" (bool; the build sets it to "1" when the voice
// controller asks for it with flag 0x400): silence as soon as the voice is released by stealing
// or deactivation instead of when the voice is suspended. The signal passes up to the sample of
// the release and fades out over a few milliseconds from there (no click); once it is silent
// and a key waits for a voice, the mute asks for its voice to be suspended, so the waiting key
// takes it at once instead of after the muted voice's own release.
//
// Audio thread: process routine, Suspend, Resume (no allocation).

#include "engine/ug_base.h"

class Voice;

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

    // Samples over which a stolen voice fades out.
    int32_t StealFadeLength() const { return fade_length_; }

private:
    // Streams the stolen voice `v` up to its release, then fades it out.
    void ProcessStolen(const Voice& v, int32_t start, int32_t count);

    float* in_ = nullptr;
    float* out_ = nullptr;
    bool force_mute_ = false;
    bool mute_on_steal_ = false;
    int32_t fade_length_ = 1;
    // The release of the voice for which the suspend was asked (a voice asks once per release).
    int64_t suspend_asked_for_ = -1;
};
