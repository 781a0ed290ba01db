#pragma once
// "Floor": the input in volts rounded down to a whole volt, with the same 6e-7 V tolerance
// as "Ceil" (see ug_math_ceil.h).

#include "modules/signal/ug_generic_1_1.h"

class ug_math_floor : public ug_generic_1_1 {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void Process(int32_t start, int32_t count) override;
};
