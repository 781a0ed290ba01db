#pragma once
// NonVisualOb: a visual object that is never seen. It takes part in the visual tree (so
// that it lives and dies with a panel view, finds its document and its automator) but has no
// area: invalidating and painting do nothing, placing it is ignored, its rectangles are empty
// and its minimum size is 0 by 0.
// GUI thread only.

#include "panel/CVisualOb.h"

class NonVisualOb : public CVisualOb {
public:
    explicit NonVisualOb(CDocOb* owner = nullptr) : CVisualOb(owner) {}

    void Invalidate(bool) override {}
    void Paint(platform::gfx::Canvas&) override {}
    void SetRect(const RECT&) override {}
    RECT GetRect() override { return RECT{}; }
    RECT GetClientRect() override { return RECT{}; }
    SIZE GetMinimumSize() override { return SIZE{0, 0}; }
    SIZE CalcLayout(int, int) override { return SIZE{0, 0}; }
    bool ContainsPoint(POINT) override { return false; }
};
