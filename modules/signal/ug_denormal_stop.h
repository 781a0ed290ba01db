#pragma once
// "Denormal Cleaner": passes the input when its exponent field (bits 23..30) is not zero, else
// writes +0.0, so no subnormal gets through and -0.0 becomes +0.0.

#include "modules/signal/ug_generic_1_1.h"

class ug_denormal_stop : public ug_generic_1_1 {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void Process(int32_t start, int32_t count) override;
};
