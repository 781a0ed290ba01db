#pragma once
// "Clipper": limits a signal to a window whose edges are themselves signals. The upper limit
// is tested first, so crossed limits give the upper limit above it and the lower one
// elsewhere; a NaN input fails both tests and passes through.
//
// Audio thread: the process routines and OnPlugStateChange. GUI thread: construction,
// ListInterface, Open (graph build and start).

#include <vector>

#include "engine/ug_base.h"

class ug_clipper : public ug_base {
public:
    enum pin : int32_t { PN_IN = 0, PN_HI = 1, PN_LO = 2, PN_OUT = 3 };

    ug_clipper() = default;
    static ug_base* CreateInstance();
    ug_base* Create() override { return CreateInstance(); }
    void ListInterface(std::vector<InterfaceObject*>& descriptions) override;
    void Open() override;
    void OnPlugStateChange(int64_t time, UPlug* plug, int32_t state) override;

    void ProcessClip(int32_t start, int32_t count);
    void ProcessStatic(int32_t start, int32_t count);

    // One clipped sample: the rule both routines share.
    static float Clip(float x, float hi, float lo) { return x > hi ? hi : (x < lo ? lo : x); }

private:
    float* input = nullptr;
    float* output = nullptr;
    float* hi_limit = nullptr;
    float* lo_limit = nullptr;
};
