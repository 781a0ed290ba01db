#pragma once
// "Rectifier": full-wave rectification, the input's absolute value (the sign bit cleared, so
// -0 gives +0).

#include "modules/signal/ug_generic_1_1.h"

class ug_rectifier : public ug_generic_1_1 {
public:
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void Process(int32_t start, int32_t count) override;
};
