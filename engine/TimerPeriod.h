#pragma once
// The period of a module's periodic timer, in samples.
//
// A timer re-queues itself at clock + period each time it fires; a period of 0 would queue
// it at the instant it is running, and the audio thread would never leave that instant. So
// every period is at least one sample, however high the rate asked for (or however low the
// sample rate), and at most what the 32-bit period holds. A tick rate that is not a positive
// number (0, negative, NaN) means one tick a second; a sample rate that is not one gives
// periods of one sample.

#include <cmath>
#include <cstdint>

inline int32_t TimerPeriod(float sample_rate, double ticks_per_second) {
    const double rate = sample_rate > 0.0f && std::isfinite(sample_rate) ? sample_rate : 1.0;
    const double per_second =
        ticks_per_second > 0.0 && std::isfinite(ticks_per_second) ? ticks_per_second : 1.0;
    const double period = std::floor(rate / per_second);
    if (!(period >= 1.0)) return 1;
    return period < 2147483647.0 ? static_cast<int32_t>(period) : 2147483647;
}
