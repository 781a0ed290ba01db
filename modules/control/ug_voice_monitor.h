#pragma once
// "VoiceMonitor": never placed by the user. The voice allocator inserts one into voice 0 of a
// polyphonic container (the engine copies it into every voice) and connects to its "In" every
// audio output that leads out of the voice. Once the voice's key is released and all that
// audio has stopped streaming, it has the voice deactivated and, one sub-block later,
// suspended: this hand-over is what makes a finished voice free for a new note.
//
// The test runs once per sub-block, on the stretch that ends on the engine's sub-block grid;
// the process routine does no per-sample work. Both events go to the voice's controller,
// whose base event handling passes them to the voice.
//
// Where a watched line comes from a voice mute, the monitor watches the mute's input instead:
// the mute streams for as long as its voice is not suspended, so its output would never let
// the voice go. The stream states are read at each sub-block end.
//
// Threads: construction, CloneForVoice on the GUI thread (graph build); the rest on the audio
// thread (no allocation).

#include <cstdint>
#include <vector>

#include "modules/signal/ug_adder2.h"

class Voice;

class ug_voice_monitor : public ug_adder2 {
public:
    ug_voice_monitor();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    ug_base* CloneForVoice(CUGLookupList* clones) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    // The monitor watches `voice` (the allocator sets voice 0's; clones take their own).
    void SetVoice(Voice* v) { voice_ = v; }
    Voice* WatchedVoice() const { return voice_; }
    bool InputsStreaming() const { return input_state_ != 0; }

    void Watch(int32_t start, int32_t count);

private:
    void UpdateInputState();

    // The plugs whose stream state counts (one per connected "In"), found at Open.
    std::vector<const UPlug*> watched_;
    int32_t hold_countdown_ = 0;
    Voice* voice_ = nullptr;
    int32_t input_state_ = 0;
    bool deactivated_ = false;
};
