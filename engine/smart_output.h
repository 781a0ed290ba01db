#pragma once
// An output that moves smoothly to new values and then settles, so its module can sleep.
// Audio thread only. Values are sample values (1.0 = 10 V); lengths are samples.

#include <cstdint>

class UPlug;

class smart_output {
public:
    enum curve_kind : int32_t { kJump = 0, kLinear = 1, kCubic = 2 };

    void Init(int32_t curve_kind, int32_t default_ramp_length);
    void Attach(UPlug* plug);
    void SetTarget(int64_t time, float value, int32_t n);
    void SetValue(int64_t time, float value) { SetTarget(time, value, default_ramp); }
    // Writes the output for [start, start + count) of the sub-block. Clears *may_sleep whenever
    // it writes.
    void Process(int32_t start, int32_t count, bool* may_sleep);
    void RestartFill();

    bool IsSettled() const { return settled; }

    float current = 0.0f;
    UPlug* plug = nullptr;
    int32_t default_ramp = 0;
    int32_t curve = kJump;
    int32_t settle_countdown = 0;
    float* samples = nullptr;
    bool settled = true;
    float step = 0.0f, second = 0.0f, third = 0.0f;
    float next = 0.0f;
    int32_t samples_left = 0;
    float target = 0.0f;

private:
    int32_t SubBlockSize() const;
};
