#pragma once
// control_frame_grab: the frame around one module's controls on the panel. It holds one child
// (the module's title group or its widgets) with a margin of 8 pixels on every side, is never
// hit itself (a point in its margin falls through to what lies behind), and follows its
// child's size.

#include "panel/CPaintObject.h"

class control_frame_grab : public CPaintObject {
public:
    static constexpr int kMargin = 8;

    // `rect` is the module's panel rectangle; the frame is that rectangle grown by the margin.
    control_frame_grab(CDocOb* owner, const RECT& rect);
    ~control_frame_grab() override;

    it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
    bool WantsMouse() override { return false; }
    bool ContainsPoint(POINT) override { return false; }
    void SetSelected(bool on) override;
    void SetRect(const RECT& rect) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void OnChildRectChanged(CVisualOb* child) override;

    CVisualOb* GetChild() const { return child_; }

private:
    CVisualOb* child_ = nullptr;
};
