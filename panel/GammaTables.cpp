#include "panel/GammaTables.h"

#include <cmath>
#include <mutex>

std::int32_t GammaTable[256];
std::int32_t GammaMidpoints[256];

void BuildGammaTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Base and power in single precision, the exponent 2.2f, as the stored panels expect.
        for (int i = 0; i < 256; ++i) {
            const float base = static_cast<float>(i) / 255.0f;
            const float power = std::pow(base, 2.2f);
            GammaTable[i] = static_cast<std::int32_t>(power * 16384.0f + 0.5f);
        }
        GammaMidpoints[0] = 0;
        for (int k = 1; k < 256; ++k) GammaMidpoints[k] = (GammaTable[k - 1] + GammaTable[k]) / 2;
    });
}
