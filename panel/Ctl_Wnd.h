#pragma once
// Ctl_Wnd: a module's frame in the structure view: a border round the module's title group,
// at the module's rectangle for the view's kind. Moving or sizing it stores the rectangle in
// the module; the module's rectangle notice (code 35 for this view's kind) moves it back. A
// double click opens the module (a container opens its structure view).
//
// GUI thread only.

#include "panel/CBorder.h"

class CUG;

class Ctl_Wnd : public CBorder {
public:
    Ctl_Wnd(CUG* owner, const RECT& rect);

    void OnNotify(Notifier* sender, int32_t code, int32_t argument) override;
    RECT GetRect() override;
    void SetRect(const RECT& rect) override;
    void Draw(platform::gfx::Canvas& dc) override;
    void DoLButtonDblClk(std::uint32_t flags, int x, int y) override;
    std::u16string GetToolTipText() override { return {}; }

private:
    CUG* module_;  // not owned
};
