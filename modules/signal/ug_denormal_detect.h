#pragma once
// "Denormal Detector": 5.0 where the input's bits 20..30 are all clear and any of bits
// 0..19 is set, else 0.0. The mask is deliberately 0x7FF00000 / 0x000FFFFF (the double
// exponent field's position), not the float exponent field: projects rely on this exact test.

#include "modules/signal/ug_generic_1_1.h"

class ug_denormal_detect : public ug_generic_1_1 {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void Process(int32_t start, int32_t count) override;
};
