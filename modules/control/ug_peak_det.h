#pragma once
// "Peak Follower": a level that follows the magnitude of "Signal in", rising at the "Attack"
// rate and falling at the "Decay" rate. Each rate is a one-pole approach whose time constant
// is the rate input's voltage in milliseconds (1 V = 1 ms, at least 0.01 ms). Static rates
// give coefficients computed at their notices; a streaming rate makes both coefficients be
// computed every sample. The output streams and the module never sleeps.
//
// Audio thread except construction, ListInterface and Open (GUI thread).

#include <vector>

#include "engine/ug_base.h"

class ug_peak_det : public ug_base {
public:
    enum pin : int32_t { PN_IN = 0, PN_ATTACK = 1, PN_DECAY = 2, PN_OUT = 3 };

    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    void ProcessFixedRates(int32_t start, int32_t count);
    void ProcessStreamingRates(int32_t start, int32_t count);

    // The per-sample factor of a rate sample `v` (1.0 = 10 ms time constant).
    float RateCoefficient(float v) const;

private:
    float level = 0.0f;
    float* input = nullptr;
    float* attack = nullptr;
    float* decay = nullptr;
    float* output = nullptr;
    float attack_coefficient = 0.0f;
    float decay_coefficient = 0.0f;
};
