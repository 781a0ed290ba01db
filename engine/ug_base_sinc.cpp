// The sample players' interpolation kernel (ug_base::GetSincInterpolationTable).

#include <cmath>
#include <numbers>

#include "engine/ug_base.h"

namespace {

constexpr int kRows = 33;
constexpr int kTaps = 8;
constexpr int kSize = 320;  // room as the shared table is sized; 265 values are used

struct sinc_table {
    float values[kSize] = {};

    sinc_table() {
        const double pi = std::numbers::pi;
        for (int k = 0; k < 32; ++k) {
            for (int j = 0; j < kTaps; ++j) {
                const int x = k - 128 + 32 * j;
                double v = 1.0;
                if (x != 0) {
                    const double window = std::cos(x * pi / 256.0);
                    const double arg = pi * x / 32.0;
                    v = window * window * std::sin(arg) / arg;
                }
                values[k * kTaps + (7 - j)] = static_cast<float>(v);
            }
        }
        values[32 * kTaps] = 0.0f;
        for (int i = 0; i < 7; ++i) values[32 * kTaps + 1 + i] = values[i];
        values[kRows * kTaps] = values[7];
        for (int r = 0; r < kRows; ++r) {
            float sum = 0.0f;
            for (int i = 0; i < kTaps; ++i) sum += values[r * kTaps + i];
            for (int i = 0; i < kTaps; ++i) {
                const float q = values[r * kTaps + i] / sum;
                values[r * kTaps + i] = std::fpclassify(q) == FP_SUBNORMAL ? 0.0f : q;
            }
        }
    }
};

}  // namespace

const float* ug_base::GetSincInterpolationTable() {
    static const sinc_table table;
    return table.values;
}
