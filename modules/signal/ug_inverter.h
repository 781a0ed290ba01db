#pragma once
// "Inverter": the input with its sign bit flipped (0.0 gives -0.0, NaN keeps its payload).

#include "modules/signal/ug_generic_1_1.h"

class ug_inverter : public ug_generic_1_1 {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void Process(int32_t start, int32_t count) override;
};
