#pragma once
// CBorder: a thin sunken border round one child: 3 pixels wide when the border keeps its width
// or height (VF_KEEP_WIDTH, VF_KEEP_HEIGHT), else 1.

#include "panel/CPaintObject.h"

class CBorder : public CPaintObject {
public:
    explicit CBorder(CDocOb* owner) : CPaintObject(owner) {}
    ~CBorder() override { DeleteOwnedChildren(); }

    it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
    void SetRect(const RECT& rect) override;
    SIZE CalcLayout(int max_width, int max_height) override;
    void OnChildRectChanged(CVisualOb* child) override;
    void Draw(platform::gfx::Canvas& dc) override;

    int BorderWidth() const { return TestFlag(VF_KEEP_WIDTH | VF_KEEP_HEIGHT) ? 3 : 1; }
    CVisualOb* GetChild() const { return child_; }

private:
    CVisualOb* child_ = nullptr;
};
