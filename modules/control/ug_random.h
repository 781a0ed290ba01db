#pragma once
// "random": each value notice of "Trigger in" that carries true draws a new value from the
// process-wide generator, 0 V to 10 V, and holds it until the next such notice. The output
// jumps at the notice's sample, is announced static there, and the module sleeps after the
// writer has filled a sub-block.
//
// Audio thread except construction, ListInterface and Open (GUI thread).

#include <vector>

#include "engine/smart_output.h"
#include "engine/ug_base.h"

class ug_random : public ug_base {
public:
    enum pin : int32_t { PN_TRIGGER = 0, PN_OUT = 1 };

    ug_random();
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void Resume() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;

    void ProcessOutput(int32_t start, int32_t count);

    // A draw of the generator (0 to 32767) as a sample value, 0.0 to 1.0.
    static float DrawToSample(int32_t r);

private:
    bool trigger = false;
    smart_output writer;
};
