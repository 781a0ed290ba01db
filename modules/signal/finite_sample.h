#pragma once
// Non-finite control values count as 0: a NaN or an infinity read from a pin (a "Divide" by
// 0 V upstream, a float WAV holding one) acts as 0 V rather than spreading into a module's
// state or output. A select, no branch: the loops that use it stay vectorised.

#include <cfloat>
#include <cmath>

namespace finite_sample {

inline float OrZero(float v) {
    return std::fabs(v) <= FLT_MAX ? v : 0.0f;
}

}  // namespace finite_sample
