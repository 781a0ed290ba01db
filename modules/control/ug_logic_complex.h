#pragma once
// Base of the clocked logic modules (counters, shift register). It reads every audio input
// as a logic level, finds the samples at which any level changes, and at each one calls the
// member's ClockStep with the module clock on that sample. Outputs are logic levels (0.5 =
// 5 V high, 0.0 low) written by smart_output writers as jumps at the sample of the change,
// each announced static there; with every input static the writers stop after one
// sub-block and the module sleeps.
//
// Audio thread except construction, SetupAudioBuffers and Open (GUI thread, audio stopped).

#include <cstdint>
#include <vector>

#include "engine/smart_output.h"
#include "engine/ug_base.h"

class ug_logic_complex : public ug_base {
public:
    static constexpr float kHigh = 0.5f;  // 5 V
    static constexpr float kLow = 0.0f;

    ug_logic_complex();

    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void SetupAudioBuffers() override;
    // Looks at the inputs at the module clock and sets the outputs that change.
    virtual void ClockStep() = 0;

    void ProcessStatic(int32_t start, int32_t count);
    void ProcessStreaming(int32_t start, int32_t count);

    int32_t OutputCount() const { return static_cast<int32_t>(outputs.size()); }

protected:
    // Applies the current sample of plug `pin` to `level`; true on a change to high.
    bool Rises(int32_t pin, bool& level) const;
    // Output `k` (0-based among the output plugs) jumps to high or low at the module clock.
    void SetOutput(int32_t k, bool high);

private:
    void ProcessOutputs(int32_t start, int32_t count, bool* may_sleep);

    std::vector<smart_output> outputs;
    std::vector<uint8_t> input_levels;  // 0 low, 1 high
    std::vector<const float*> cursors;
    std::vector<int32_t> audio_inputs;  // plug indexes of the audio inputs, in plug order
    bool streaming = false;
};
