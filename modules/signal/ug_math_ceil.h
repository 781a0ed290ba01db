#pragma once
// "Ceil" and "Floor": the input in volts rounded up or down to a whole volt. A tolerance of
// 6e-7 V lets single-precision inputs that lie a hair beside a whole volt round to it
// ("Ceil" of 3 V stays 3 V although 0.3f is slightly above 0.3).

#include "modules/signal/ug_generic_1_1.h"

class ug_math_ceil : public ug_generic_1_1 {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void Process(int32_t start, int32_t count) override;
};
