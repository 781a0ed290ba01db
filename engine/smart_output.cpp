/*
 * Produces an output's samples as a ramp from the current value to a target, computed by repeated
 * addition. SetTarget works out the increments and announces a running state for ramps of two or
 * more samples; Process writes the ramp, announces the static state at the sample where it lands,
 * then fills one more sub-block with the held value before it stops writing. Init clears the plug,
 * so Attach must follow it.
 */
#include "engine/smart_output.h"

#include <algorithm>

#include "engine/TlAudioMaster.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"

int32_t smart_output::SubBlockSize() const {
    return plug != nullptr && plug->owner != nullptr ? plug->owner->SubBlockSize() : 1;
}

void smart_output::Init(int32_t curve_kind, int32_t default_ramp_length) {
    curve = curve_kind;
    default_ramp = default_ramp_length;
    current = target = next = 0.0f;
    step = second = third = 0.0f;
    samples_left = 0;
    settle_countdown = 0;
    settled = true;
    plug = nullptr;
    samples = nullptr;
}

void smart_output::Attach(UPlug* p) {
    plug = p;
    samples = p != nullptr ? p->GetSamples() : nullptr;
    settle_countdown = SubBlockSize();
    target = 1.0f;  // so that the jump to 0 is not skipped as unchanged
    const int64_t time = p != nullptr && p->owner != nullptr ? p->owner->clock : 0;
    SetTarget(time, 0.0f, 0);
}

void smart_output::SetTarget(int64_t time, float x, int32_t n) {
    if (x == target && settled) return;
    settled = false;
    int32_t kind = curve;
    if (n <= 0 || kind == kJump) {
        kind = kLinear;  // a jump is a linear ramp over one sample
        n = 1;
    }
    // From 0 to 1 with n = 4: step is 0.25, samples_left 3, and Process writes 0.25, 0.5, 0.75, 1.
    if (kind == kLinear) {
        step = (x - current) / static_cast<float>(n);
        second = third = 0.0f;
        samples_left = n - 1;
        target = x;
        next = current + step;
    } else if (kind == kCubic) {
        // Forward differences of delta * (3k²/n² - 2k³/n³), a curve that starts and ends flat.
        // From 0 to 1 with n = 4: next 0.15625, step 0.34375, second 0, third -0.1875, giving
        // 0.15625, 0.5, 0.84375, 1.
        const float c = static_cast<float>(n);
        const float d = c * c * c;
        const float delta = x - current;
        third = -12.0f * delta / d;
        const float f = (3.0f * c - 2.0f) * delta / d;
        const float g = 6.0f * (c - 2.0f) * delta / d;
        next = current + f;
        step = f + g;
        second = third + g;
        samples_left = n - 1;
        target = x;
    } else {
        return;
    }
    if (n >= 2 && plug != nullptr) plug->SetState(time, ST_RUN);
}

void smart_output::Process(int32_t start, int32_t count, bool* may_sleep) {
    if (samples == nullptr || count <= 0) return;
    if (settled) {
        // Places before the landing sample still hold ramp values, so the held value is written
        // over a whole sub-block.
        if (settle_countdown > 0) {
            const int32_t n = std::min(settle_countdown, count);
            float* out = samples + start;
            const float v = current;
            for (int32_t i = 0; i < n; ++i) out[i] = v;
            settle_countdown -= count;
            if (may_sleep != nullptr) *may_sleep = false;
        }
        return;
    }
    if (may_sleep != nullptr) *may_sleep = false;
    float* out = samples + start;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = next;
        if (--samples_left < 0) {
            // The exact target replaces the summed value, so rounding in the additions does not
            // stay in the output.
            const float v = target;
            for (int32_t j = i; j < count; ++j) out[j] = v;
            current = target;
            if (plug != nullptr) {
                const int64_t grid = plug->owner != nullptr && plug->owner->master != nullptr
                                         ? plug->owner->master->GridStart()
                                         : 0;
                plug->SetState(grid + start + i, ST_STATIC);
            }
            settled = true;
            settle_countdown = SubBlockSize();
            return;
        }
        next += step;
        step += second;
        second += third;
    }
    current = next;
}

void smart_output::RestartFill() {
    // A fill that has already finished is not started again.
    if (settle_countdown > 0) settle_countdown = SubBlockSize();
}
